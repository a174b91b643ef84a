#include "model/bulk.h"

namespace lorvex::model {

void GraphUpdatesBulk::Clear() {
  assetUpserts_.Clear();
  assetRemovals_.Clear();
  relationUpserts_.Clear();
  relationRemovals_.Clear();
}

}  // namespace lorvex::model
