// The Cypher front end and the translator: any text is parsed, refused with a message, or
// translated into one SQL statement.
#include "cypher/transformer.h"
#include "engine/translator.h"
#include "fuzz_target.h"

using namespace lorvex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The service refuses longer queries before parsing.
  if (size > 65535) return 0;
  auto query = cypher::TransformCypher(fuzz::Text(data, size));
  if (!query) {
    fuzz::Check(!query.error().Message().empty());
    return 0;
  }
  auto translator = engine::NewSQLQueryTranslator();
  auto translation = translator.Translate(*query);
  if (translation) {
    fuzz::Check(!translation->Query.empty());
  } else {
    fuzz::Check(!translation.error().Message().empty());
  }
  return 0;
}
