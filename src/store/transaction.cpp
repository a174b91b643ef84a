/*
 * Passes statements to the one connection a transaction holds and ends it exactly once. Commit,
 * Rollback, the destructor and move assignment all go through `finish`, which sets `done_`, sends
 * the closing statement, updates the handle's flags and lets the connection go. After that each
 * call fails with the same error.
 */
#include "store/transaction.h"

#include <chrono>

#include "store/internal/handle.h"

namespace lorvex::store {

namespace {

// Bounds the rollback nobody asked for, so a destructor or assignment does not wait on the server
// without limit.
constexpr std::chrono::seconds kDroppedTransactionRollbackTimeout{5};

Error TransactionDone() { return Error("transaction has already been committed or rolled back"); }

}  // namespace

Transaction::Transaction(Connection connection) : connection_(std::move(connection)) {
  connection_->handle_->inTransaction = true;
}
Transaction::Transaction(Transaction&& other) noexcept
    : connection_(std::move(other.connection_)), done_(other.done_) {
  // Moving from an optional leaves it engaged, so it is emptied by hand; `done_` then keeps the
  // source's destructor from sending a ROLLBACK.
  other.connection_.reset();
  other.done_ = true;
}
Transaction& Transaction::operator=(Transaction&& other) noexcept {
  if (this != &other) {
    // The transaction being overwritten must end while its own connection is still here.
    if (!done_) (void)Rollback(Context::WithTimeout(kDroppedTransactionRollbackTimeout));
    connection_ = std::move(other.connection_);
    done_ = other.done_;
    other.connection_.reset();
    other.done_ = true;
  }
  return *this;
}
Transaction::~Transaction() {
  if (!done_) (void)Rollback(Context::WithTimeout(kDroppedTransactionRollbackTimeout));
}

Result<Statement> Transaction::Prepare(const Context& context, std::string_view sql) {
  if (done_ || !connection_) return Fail(TransactionDone());
  return connection_->Prepare(context, sql);
}

Result<ExecResult> Transaction::Exec(const Context& context, std::string_view sql, const Params& params) {
  if (done_ || !connection_) return Fail(TransactionDone());
  return connection_->Exec(context, sql, params);
}

Result<std::vector<Values>> Transaction::Query(const Context& context, std::string_view sql,
                                               const Params& params) {
  if (done_ || !connection_) return Fail(TransactionDone());
  return connection_->Query(context, sql, params);
}

Status Transaction::finish(const Context& context, std::string_view sql) {
  if (done_ || !connection_) return Fail(TransactionDone());
  // Set before sending, so a failed COMMIT is not followed by a ROLLBACK from the destructor.
  done_ = true;
  auto& handle = *connection_->handle_;
  auto ended = connection_->Exec(context, sql);
  // A failure here marks the transaction failed (the handle sees the error while inside it).
  if (ended || handle.broken) handle.inTransaction = false;
  if (!ended) handle.transactionFailed = true;
  // Comes after the flags are set, because they tell whether the connection may return to the
  // pool, and `handle` is not used beyond this point.
  connection_.reset();
  if (!ended) return Fail(ended.error());
  return {};
}

Status Transaction::Commit(const Context& context) { return finish(context, "COMMIT"); }

Status Transaction::Rollback(const Context& context) { return finish(context, "ROLLBACK"); }

}  // namespace lorvex::store
