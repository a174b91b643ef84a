#!/usr/bin/env bash
# Installs the Debian packages Lorvex needs to build, test and run (as root, or through sudo).
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  antlr4 libantlr4-runtime-dev
  mariadb-server mariadb-client libmariadb-dev
  libyaml-cpp-dev libcpp-httplib-dev nlohmann-json3-dev libcli11-dev libsimdjson-dev
  libssl-dev libcrypt-dev uuid-dev openssl
  googletest libgtest-dev libgmock-dev libbenchmark-dev wrk
  apache2-utils curl
  chromium
)
# The web console is built with Node.js and npm; a Node.js installed otherwise is used as it is.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "Installing ${missing[*]} needs root: run this script as root or install sudo." >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
# The server package must not start a system-wide MariaDB: Lorvex runs its own instance.
policy=/usr/sbin/policy-rc.d
created_policy=0
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | "${as_root[@]}" tee "$policy" >/dev/null
  "${as_root[@]}" chmod +x "$policy"
  created_policy=1
fi
trap '[ $created_policy -eq 1 ] && "${as_root[@]}" rm -f "$policy"' EXIT
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
