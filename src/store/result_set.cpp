/*
 * Reads the rows of one statement straight from the connection without buffering them all, so the
 * set holds the connection while rows remain. Start sends the statement and fixes the column
 * names; Next then fetches row by row into one reused buffer. The end of the rows, an error, Close
 * or destruction lets go of the connection.
 */
#include "store/result_set.h"

#include <optional>

#include "store/internal/handle.h"

namespace lorvex::store {

struct ResultSet::State {
  std::shared_ptr<detail::Handle> handle;
  MYSQL_RES* result = nullptr;
  std::vector<std::string> names;
  Values row;

  ~State() { Release(); }

  // For a set that may have rows pending, which mysql_free_result would first read to the end. The
  // result goes before the handle because dropping it needs the connection. A second call finds
  // nothing left to do.
  void Release() {
    if (result) {
      // Rows left unread: dropped without reading them, and the statement stopped.
      handle->DropUnreadResult(result);
      result = nullptr;
    }
    handle.reset();
  }

  void Finish() {
    if (result) mysql_free_result(result);
    result = nullptr;
    handle.reset();
  }
};

ResultSet::ResultSet(std::unique_ptr<State> state) : state_(std::move(state)) {}
ResultSet::ResultSet(ResultSet&&) noexcept = default;
ResultSet& ResultSet::operator=(ResultSet&&) noexcept = default;
ResultSet::~ResultSet() = default;

Result<ResultSet> ResultSet::Start(const std::shared_ptr<detail::Handle>& handle, const Context& context,
                                   std::string_view sql) {
  if (auto sent = handle->SendQuery(context, sql); !sent) return Fail(sent.error());
  auto state = std::make_unique<State>();
  // No rows at all: the set is over already and keeps no hold on the connection.
  if (mysql_field_count(handle->mysql) == 0) return ResultSet(std::move(state));
  state->handle = handle;
  state->result = mysql_use_result(handle->mysql);
  if (!state->result) return Fail(handle->LastError());
  unsigned columns = mysql_num_fields(state->result);
  MYSQL_FIELD* fields = mysql_fetch_fields(state->result);
  for (unsigned i = 0; i < columns; ++i) state->names.emplace_back(fields[i].name, fields[i].name_length);
  state->row.resize(columns);
  return ResultSet(std::move(state));
}

Result<bool> ResultSet::Next(const Context& context) {
  if (!state_ || !state_->result) return false;
  auto& handle = *state_->handle;
  if (auto err = context.Err()) {
    state_->Release();
    return Fail(*err);
  }
  MYSQL_ROW row = nullptr;
  MYSQL_RES* result = state_->result;
  // The fetch does not block: a status other than 0 names the events to wait for before `cont`
  // resumes it.
  int status = mysql_fetch_row_start(&row, result);
  auto cont = [&](int ready) { return mysql_fetch_row_cont(&row, result, ready); };
  if (auto waited = handle.Wait(context, true, status, cont); !waited) {
    state_->Finish();  // the exchange was cut, there is nothing left to read
    return Fail(waited.error());
  }
  // A null row means either the end or a failure, and only the error number tells them apart. The
  // error is copied before Finish gives up the handle.
  if (!row) {
    std::optional<Error> error;
    if (mysql_errno(handle.mysql) != 0) error = handle.LastError();
    state_->Finish();
    if (error) return Fail(*error);
    return false;
  }
  unsigned long* lengths = mysql_fetch_lengths(result);
  for (size_t i = 0; i < state_->row.size(); ++i) {
    // The length is passed because a value may contain zero bytes; a null pointer is SQL NULL, not
    // an empty text.
    state_->row[i] = row[i] ? Value(std::string(row[i], lengths[i])) : std::nullopt;
  }
  return true;
}

const Values& ResultSet::Row() const { return state_->row; }

std::vector<std::string> ResultSet::ColumnNames() const {
  return state_ ? state_->names : std::vector<std::string>{};
}

size_t ResultSet::ColumnCount() const { return state_ ? state_->names.size() : 0; }

Status ResultSet::Close() {
  if (state_) state_->Release();
  return {};
}

}  // namespace lorvex::store
