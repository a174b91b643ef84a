#!/usr/bin/env node
// Prints the body of a graph update with a plausible small infrastructure: hosts, their
// addresses and software, the users who log in, and the vulnerabilities of the software.
//   node sample-graph.mjs [HOSTS]      (default 40 hosts; the same graph every time)

const hosts = Number(process.argv[2] ?? 40);
if (!Number.isInteger(hosts) || hosts < 1) {
  console.error("usage: sample-graph.mjs [HOSTS]");
  process.exit(2);
}

// A small fixed-seed generator, so that every run posts the same graph.
let seed = 20240611;
function random() {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed / 2147483648;
}
const pick = (list) => list[Math.floor(random() * list.length)];

const software = [
  "nginx 1.22", "openssh 9.2", "postgresql 15", "mariadb 10.11", "redis 7.0", "docker 24.0",
  "python 3.11", "openjdk 17", "node 20", "bind 9.18", "postfix 3.7", "haproxy 2.6",
  "grafana 10.1", "prometheus 2.45", "kafka 3.5", "elasticsearch 8.9",
];
const roles = ["web", "db", "cache", "mail", "build", "proxy", "monitor", "queue"];
const people = [
  "alice", "bob", "carol", "dave", "erin", "frank", "grace", "heidi", "ivan", "judy",
  "mallory", "niaj", "olivia", "peggy", "rupert", "sybil", "trent", "victor", "walter", "yasmin",
];

const assets = new Map();
const relations = new Map();
const asset = (type, key) => {
  const value = { type, key };
  assets.set(`${type}\u0000${key}`, value);
  return value;
};
const relate = (from, type, to) => relations.set(`${from.type}\u0000${from.key}\u0000${type}\u0000${to.type}\u0000${to.key}`, { type, from, to });

const networks = Array.from({ length: Math.max(1, Math.ceil(hosts / 20)) }, (_, i) => asset("network", `10.${i}.0.0/16`));
const users = people.slice(0, Math.min(people.length, Math.max(3, Math.ceil(hosts / 2)))).map((name) => asset("user", name));
const packages = software.map((name) => asset("software", name));
const cves = Array.from({ length: Math.max(4, Math.ceil(hosts / 3)) }, (_, i) => asset("vulnerability", `CVE-2023-${String(1000 + i * 37)}`));
for (const cve of cves) relate(cve, "affects", pick(packages));

for (let i = 0; i < hosts; i++) {
  const role = roles[i % roles.length];
  const host = asset("host", `${role}-${String(Math.floor(i / roles.length) + 1).padStart(2, "0")}`);
  const network = networks[i % networks.length];
  const subnet = networks.indexOf(network);
  const address = asset("address", `10.${subnet}.${Math.floor(i / 250)}.${(i % 250) + 1}`);
  relate(host, "has_address", address);
  relate(address, "in_network", network);
  if (random() < 0.25) {
    const second = asset("address", `192.168.${subnet}.${(i % 250) + 1}`);
    relate(host, "has_address", second);
  }
  const installed = new Set([packages[1]]);
  while (installed.size < 2 + Math.floor(random() * 3)) installed.add(pick(packages));
  for (const item of installed) relate(host, "runs", item);
  relate(pick(users), "logs_into", host);
  if (random() < 0.5) relate(pick(users), "administers", host);
}

const body = {
  updates: { asset_upserts: [...assets.values()], relation_upserts: [...relations.values()] },
  schema: {
    vertices: ["host", "address", "network", "software", "user", "vulnerability"],
    edges: [
      { from_type: "host", relation_type: "has_address", to_type: "address" },
      { from_type: "address", relation_type: "in_network", to_type: "network" },
      { from_type: "host", relation_type: "runs", to_type: "software" },
      { from_type: "user", relation_type: "logs_into", to_type: "host" },
      { from_type: "user", relation_type: "administers", to_type: "host" },
      { from_type: "vulnerability", relation_type: "affects", to_type: "software" },
    ],
  },
};
process.stdout.write(JSON.stringify(body) + "\n");
