// The body of POST /api/query: the "q" member is found, or the body is refused, never worse.
#include "common/json_reader.h"
#include "fuzz_target.h"

using namespace lorvex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto query = json::DecodeStringMember(fuzz::Text(data, size), "q");
  if (!query) fuzz::Check(!query.error().Message().empty());
  return 0;
}
