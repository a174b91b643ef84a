// The write path's batched statements on a transaction of the caller's.
#pragma once

#include <memory>

#include "common/context.h"
#include "model/contracts.h"
#include "store/transaction.h"

namespace lorvex::store {

// Takes the transaction over: it ends with the returned object's Commit or Rollback, or is
// rolled back when the object goes. Its statements and its commit run under `context`. With
// `deletePropertyRows`, removals delete their property rows themselves (no foreign key does).
std::unique_ptr<model::GraphWriteTransaction> NewWriteTransaction(Transaction tx,
                                                                  Context context = Context::Background(),
                                                                  bool deletePropertyRows = false);

}  // namespace lorvex::store
