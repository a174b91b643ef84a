// The schema reader: whatever decodes writes out as JSON that decodes to an equal schema.
#include "fuzz_target.h"
#include "model/schema.h"

using namespace lorvex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  model::SchemaGraph schema;
  if (!schema.UnmarshalJSON(fuzz::Text(data, size))) return 0;
  for (auto written : {schema.MarshalJSON(), schema.MarshalStoredJSON()}) {
    fuzz::Check(written.has_value());
    model::SchemaGraph again;
    fuzz::Check(again.UnmarshalJSON(*written).has_value());
    fuzz::Check(again.Equal(schema));
  }
  return 0;
}
