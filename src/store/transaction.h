// A transaction holds one connection from Begin to Commit or Rollback.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "common/context.h"
#include "common/error.h"
#include "store/connection.h"

namespace lorvex::store {

// Destroyed while still open, it is rolled back. Its connection goes back to the pool only
// when it ended with a COMMIT or ROLLBACK that went through and no statement in it failed.
class Transaction {
 public:
  Transaction(Transaction&&) noexcept;
  Transaction& operator=(Transaction&&) noexcept;
  ~Transaction();

  Result<Statement> Prepare(const Context& context, std::string_view sql);
  Result<ExecResult> Exec(const Context& context, std::string_view sql, const Params& params = {});
  Result<std::vector<Values>> Query(const Context& context, std::string_view sql, const Params& params = {});
  Status Commit(const Context& context = Context::Background());
  Status Rollback(const Context& context = Context::Background());

 private:
  friend class Pool;
  // `connection` has just run START TRANSACTION.
  explicit Transaction(Connection connection);
  Status finish(const Context& context, std::string_view sql);
  std::optional<Connection> connection_;
  bool done_ = false;
};

}  // namespace lorvex::store
