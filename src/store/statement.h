// A prepared statement on one connection.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "common/context.h"
#include "common/error.h"
#include "store/values.h"

namespace lorvex::store {

namespace detail {
struct Handle;
}

// It can run any number of times. It keeps its connection while it lives and is closed on the
// server when destroyed.
class Statement {
 public:
  Statement(Statement&&) noexcept;
  Statement& operator=(Statement&&) noexcept;
  ~Statement();

  // Runs the statement; any rows it returns are read and dropped.
  Result<ExecResult> Exec(const Context& context, const Params& params = {});
  // Runs the statement and returns every row.
  Result<std::vector<Values>> Query(const Context& context, const Params& params = {});
  // Runs the statement and hands each row to `onRow` as it arrives; an error of onRow stops
  // the reading and is returned unchanged.
  Status ForEach(const Context& context, const Params& params, const RowCallback& onRow);
  Status Close();

 private:
  friend class Connection;
  struct State;
  explicit Statement(std::unique_ptr<State> state);
  static Result<Statement> Prepare(const std::shared_ptr<detail::Handle>& handle, const Context& context,
                                   std::string_view sql);
  // Like Prepare, but the statement stays prepared on the connection for the next run of the
  // same text, and closing this object leaves it there.
  static Result<Statement> Reuse(const std::shared_ptr<detail::Handle>& handle, const Context& context,
                                 std::string_view sql);
  std::unique_ptr<State> state_;
};

}  // namespace lorvex::store
