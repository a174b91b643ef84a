// The write path's batched statements on a transaction of the caller's.
#pragma once

#include <memory>

#include "model/contracts.h"
#include "store/transaction.h"

namespace lorvex::store {

// Takes the transaction over: it ends with the returned object's Commit or Rollback, or is
// rolled back when the object goes.
std::unique_ptr<model::GraphWriteTransaction> NewWriteTransaction(Transaction tx);

}  // namespace lorvex::store
