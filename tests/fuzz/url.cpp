// Request paths, redirects, query strings and listen addresses: canonical paths are stable,
// redirects never carry a line break, and parsing never faults.
#include <string>

#include "fuzz_target.h"
#include "server/url.h"

using namespace lorvex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto text = fuzz::Text(data, size);
  // The first line is the path, the rest the raw request target.
  auto newline = text.find('\n');
  std::string_view path = text.substr(0, newline);
  std::string_view target = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);

  std::string clean = server::CleanPath(path);
  fuzz::Check(!clean.empty() && clean.front() == '/');
  fuzz::Check(server::CleanPath(clean) == clean);
  std::string location = server::RedirectLocation(clean, target);
  fuzz::Check(location.find_first_of("\r\n") == std::string::npos);
  (void)server::EscapePath(path);
  auto values = server::ParseQuery(server::RawQuery(target));
  for (const auto& [key, list] : values) fuzz::Check(!list.empty());
  (void)server::ParseListenAddress(text, 80);
  return 0;
}
