#include "store/connection.h"

#include "store/handle.h"

namespace lorvex::store {

Connection::Connection(std::shared_ptr<detail::Handle> handle) : handle_(std::move(handle)) {}
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

Result<ExecResult> Connection::Exec(const Context& context, std::string_view sql, const Params& params) {
  if (!handle_) return Fail(detail::ClosedConnectionError());
  if (params.empty()) return handle_->ExecText(context, sql);
  auto statement = Statement::Reuse(handle_, context, sql);
  if (!statement) return Fail(statement.error());
  return statement->Exec(context, params);
}

Status Connection::ForEach(const Context& context, std::string_view sql, const Params& params,
                           const RowCallback& onRow) {
  if (!handle_) return Fail(detail::ClosedConnectionError());
  if (params.empty()) {
    if (auto sent = handle_->SendQuery(context, sql); !sent) return sent;
    return handle_->ReadTextRows(context, &onRow);
  }
  auto statement = Statement::Reuse(handle_, context, sql);
  if (!statement) return Fail(statement.error());
  return statement->ForEach(context, params, onRow);
}

Result<std::vector<Values>> Connection::Query(const Context& context, std::string_view sql,
                                              const Params& params) {
  std::vector<Values> rows;
  auto collected = ForEach(context, sql, params, [&](const Values& row) -> Status {
    rows.push_back(row);
    return {};
  });
  if (!collected) return Fail(collected.error());
  return rows;
}

Result<Statement> Connection::Prepare(const Context& context, std::string_view sql) {
  if (!handle_) return Fail(detail::ClosedConnectionError());
  return Statement::Prepare(handle_, context, sql);
}

Result<ResultSet> Connection::Stream(const Context& context, std::string_view sql) {
  if (!handle_) return Fail(detail::ClosedConnectionError());
  return ResultSet::Start(handle_, context, sql);
}

uint64_t Connection::ThreadID() const {
  return handle_ && handle_->mysql ? mysql_thread_id(handle_->mysql) : 0;
}

Status Connection::Close() {
  handle_.reset();
  return {};
}

}  // namespace lorvex::store
