// The importers' request body and the bulk inside it: decoding never fails badly, and whatever
// decodes writes out as JSON that decodes to the same bulk.
#include <algorithm>
#include <vector>

#include "fuzz_target.h"
#include "model/bulk.h"

using namespace lorvex;

namespace {

// The same values in any order: the bulk's lists are sets.
template <class T>
bool SameValues(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() &&
         std::all_of(a.begin(), a.end(), [&](const T& x) { return std::find(b.begin(), b.end(), x) != b.end(); });
}

bool SameBulk(const model::GraphUpdatesBulk& a, const model::GraphUpdatesBulk& b) {
  return SameValues(a.GetAssetUpserts(), b.GetAssetUpserts()) &&
         SameValues(a.GetAssetRemovals(), b.GetAssetRemovals()) &&
         SameValues(a.GetRelationUpserts(), b.GetRelationUpserts()) &&
         SameValues(a.GetRelationRemovals(), b.GetRelationRemovals());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto text = fuzz::Text(data, size);
  auto body = model::DecodeGraphUpdateRequestBody(text);
  if (body && body->Updates) {
    auto written = body->Updates->MarshalJSON();
    fuzz::Check(written.has_value());
    model::GraphUpdatesBulk again;
    fuzz::Check(again.UnmarshalJSON(*written).has_value());
    fuzz::Check(SameBulk(*body->Updates, again));
  }
  model::GraphUpdatesBulk bulk;
  (void)bulk.UnmarshalJSON(text);
  return 0;
}
