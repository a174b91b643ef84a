/*
 * Runs one prepared statement through the client library's start/cont calls, with the handle
 * waiting between steps under the caller's context. Prepare or Reuse builds a State that ties a
 * MYSQL_STMT to its handle. Exec and ForEach then call Execute, which binds and sends the
 * parameters, and ReadRows, which fetches the result to its end. Query collects rows through
 * ForEach. Rows arrive straight from the connection, so each execution must be read out before the
 * next command can use it.
 */
#include "store/statement.h"

#include <algorithm>

#include "common/strings.h"
#include "store/internal/handle.h"

namespace lorvex::store {

namespace {

// Cells of a row are read in one go up to this size, and re-read when longer.
constexpr unsigned long kCellBuffer = 256;

}  // namespace

struct Statement::State {
  // Shared, so the connection's handle outlives each statement prepared on it.
  std::shared_ptr<detail::Handle> handle;
  MYSQL_STMT* stmt = nullptr;
  // Kept prepared by the handle, which closes it.
  bool kept = false;

  ~State() {
    // A kept statement belongs to the handle, so closing it here too would free it twice. A handle
    // marked stuck or without a connection is left alone.
    if (!kept && stmt && handle && handle->mysql && !handle->stuck) mysql_stmt_close(stmt);
  }

  Error LastError() { return handle->ErrorOf(mysql_stmt_errno(stmt), mysql_stmt_error(stmt)); }

  Status Usable() const {
    if (!stmt || !handle) return Fail("statement is closed");
    return handle->Usable();
  }

  // Sends one execution and returns before reading rows, so a successful call must be followed by
  // ReadRows. The binds point into `params` and `lengths` without copying, and both must stay in
  // place until the wait ends.
  Status Execute(const Context& context, const Params& params) {
    if (auto usable = Usable(); !usable) return usable;
    if (auto err = context.Err()) return Fail(*err);
    // The client library takes a bare array without a size, so a count mismatch has to be caught
    // before binding.
    unsigned long expected = mysql_stmt_param_count(stmt);
    if (expected != params.size()) {
      return Fail(Sprintf("expected %lu arguments, got %zu", expected, params.size()));
    }
    // The elements start zeroed, which leaves the bind fields not set below at their defaults,
    // such as signed for integers.
    std::vector<MYSQL_BIND> binds(params.size());
    // Sized once up front: each bind keeps the address of its element, and growing the vector
    // would leave those pointers dangling.
    std::vector<unsigned long> lengths(params.size());
    for (size_t i = 0; i < params.size(); ++i) {
      MYSQL_BIND& bind = binds[i];
      if (auto* text = std::get_if<std::string>(&params[i])) {
        lengths[i] = text->size();
        bind.buffer_type = MYSQL_TYPE_STRING;
        // The cast only satisfies the C interface; parameter buffers are read, not written.
        bind.buffer = const_cast<char*>(text->data());
        bind.buffer_length = text->size();
        bind.length = &lengths[i];
      } else if (auto* number = std::get_if<int64_t>(&params[i])) {
        bind.buffer_type = MYSQL_TYPE_LONGLONG;
        bind.buffer = const_cast<int64_t*>(number);
      } else if (auto* real = std::get_if<double>(&params[i])) {
        bind.buffer_type = MYSQL_TYPE_DOUBLE;
        bind.buffer = const_cast<double*>(real);
      } else {
        // A parameter that is neither text, integer nor real is sent as SQL NULL.
        bind.buffer_type = MYSQL_TYPE_NULL;
      }
    }
    if (!binds.empty() && mysql_stmt_bind_param(stmt, binds.data())) return Fail(LastError());
    int result = 0;
    // `status` says what the call still waits for, while `result` holds its outcome and means
    // something only once the wait has succeeded.
    int status = mysql_stmt_execute_start(&result, stmt);
    auto cont = [&](int ready) { return mysql_stmt_execute_cont(&result, stmt, ready); };
    if (auto waited = handle->Wait(context, true, status, cont); !waited) return waited;
    if (result != 0) return Fail(LastError());
    return {};
  }

  // Copies the bound cells of the current row; a cell longer than its buffer is read again whole.
  Status CopyRow(unsigned columns, std::vector<std::vector<char>>& buffers,
                 const std::vector<unsigned long>& lengths, const std::vector<my_bool>& nulls,
                 Values& values) {
    for (unsigned i = 0; i < columns; ++i) {
      // Tested first, because a NULL cell has no meaningful length.
      if (nulls[i]) {
        values[i].reset();
      } else if (lengths[i] <= kCellBuffer) {
        values[i] = std::string(buffers[i].data(), lengths[i]);
      } else {
        std::string cell(lengths[i], '\0');
        MYSQL_BIND whole{};
        whole.buffer_type = MYSQL_TYPE_STRING;
        whole.buffer = cell.data();
        whole.buffer_length = cell.size();
        unsigned long length = 0;
        whole.length = &length;
        if (mysql_stmt_fetch_column(stmt, &whole, i, 0)) return Fail(LastError());
        cell.resize(std::min<unsigned long>(length, cell.size()));
        values[i] = std::move(cell);
      }
    }
    return {};
  }

  // Reads the rows of the execution that just ran; `onRow` null drops them.
  Status ReadRows(const Context& context, const RowCallback* onRow) {
    unsigned columns = mysql_stmt_field_count(stmt);
    // No columns means no result set, as after an UPDATE, so there is nothing to fetch or free.
    if (columns == 0) return {};
    std::vector<MYSQL_BIND> binds(columns);
    std::vector<std::vector<char>> buffers(columns, std::vector<char>(kCellBuffer));
    std::vector<unsigned long> lengths(columns);
    std::vector<my_bool> nulls(columns);
    std::vector<my_bool> truncated(columns);
    for (unsigned i = 0; i < columns; ++i) {
      // Every column is requested as text, so the client library converts numbers and dates and
      // callers get strings whatever the column type.
      binds[i].buffer_type = MYSQL_TYPE_STRING;
      binds[i].buffer = buffers[i].data();
      binds[i].buffer_length = kCellBuffer;
      binds[i].length = &lengths[i];
      binds[i].is_null = &nulls[i];
      binds[i].error = &truncated[i];
    }
    if (mysql_stmt_bind_result(stmt, binds.data())) return Fail(LastError());
    // One row object is reused for the whole result: the callback must copy what it wants to keep,
    // as Query does.
    Values values(columns);
    Status failure;
    while (true) {
      int result = 0;
      int status = mysql_stmt_fetch_start(&result, stmt);
      auto cont = [&](int ready) { return mysql_stmt_fetch_cont(&result, stmt, ready); };
      if (auto waited = handle->Wait(context, true, status, cont); !waited) return waited;
      // Besides no data and 1, an error, a fetch can report truncation. That still counts as a
      // row, and CopyRow reads its long cells again.
      if (result == MYSQL_NO_DATA) break;
      if (result == 1) {
        // Copied before the result is freed, since that call can overwrite the statement's error.
        Error error = LastError();
        mysql_stmt_free_result(stmt);
        return Fail(error);
      }
      // Once `failure` holds an error, later rows are fetched but neither copied nor handed over,
      // so the first error is the one returned.
      if (!onRow || !failure) continue;
      failure = CopyRow(columns, buffers, lengths, nulls, values);
      if (!failure) continue;
      // After a failure of the caller the rest is still read, to leave the statement usable.
      failure = (*onRow)(values);
    }
    mysql_stmt_free_result(stmt);
    return failure;
  }
};

// The special members are defined here because State is incomplete in the header. A moved-from
// Statement has a null state and answers "statement is closed".
Statement::Statement(std::unique_ptr<State> state) : state_(std::move(state)) {}
Statement::Statement(Statement&&) noexcept = default;
Statement& Statement::operator=(Statement&&) noexcept = default;
Statement::~Statement() = default;

// The State owns the MYSQL_STMT before the prepare is sent, so each early return below cleans up
// through its destructor.
Result<Statement> Statement::Prepare(const std::shared_ptr<detail::Handle>& handle, const Context& context,
                                     std::string_view sql) {
  if (auto usable = handle->Usable(); !usable) return Fail(usable.error());
  if (auto err = context.Err()) return Fail(*err);
  auto state = std::make_unique<State>();
  state->handle = handle;
  state->stmt = mysql_stmt_init(handle->mysql);
  // Without a statement object there is no statement error to read, so the connection's error is
  // used.
  if (!state->stmt) return Fail(handle->LastError());
  int result = 0;
  MYSQL_STMT* stmt = state->stmt;
  // The length is passed explicitly, so `sql` needs no terminating zero.
  int status = mysql_stmt_prepare_start(&result, stmt, sql.data(), sql.size());
  auto cont = [&](int ready) { return mysql_stmt_prepare_cont(&result, stmt, ready); };
  if (auto waited = handle->Wait(context, true, status, cont); !waited) return Fail(waited.error());
  if (result != 0) return Fail(state->LastError());
  return Statement(std::move(state));
}

// A hit skips the round trip of preparing and wraps the handle's MYSQL_STMT in a new State; a miss
// prepares the text and hands it to the handle.
Result<Statement> Statement::Reuse(const std::shared_ptr<detail::Handle>& handle, const Context& context,
                                   std::string_view sql) {
  if (MYSQL_STMT* stmt = handle->FindPrepared(sql)) {
    if (auto usable = handle->Usable(); !usable) return Fail(usable.error());
    auto state = std::make_unique<State>();
    state->handle = handle;
    state->stmt = stmt;
    state->kept = true;
    return Statement(std::move(state));
  }
  auto prepared = Prepare(handle, context, sql);
  if (!prepared) return prepared;
  handle->KeepPrepared(sql, prepared->state_->stmt);
  // Marks the handover: from here the handle closes the statement, and this State's destructor
  // must not.
  prepared->state_->kept = true;
  return prepared;
}

Result<ExecResult> Statement::Exec(const Context& context, const Params& params) {
  if (!state_) return Fail("statement is closed");
  if (auto run = state_->Execute(context, params); !run) return Fail(run.error());
  // Both numbers are read right after the execution, before draining the rows can disturb them.
  ExecResult outcome{mysql_stmt_affected_rows(state_->stmt), mysql_stmt_insert_id(state_->stmt)};
  if (auto drained = state_->ReadRows(context, nullptr); !drained) return Fail(drained.error());
  return outcome;
}

Status Statement::ForEach(const Context& context, const Params& params, const RowCallback& onRow) {
  if (!state_) return Fail("statement is closed");
  if (auto run = state_->Execute(context, params); !run) return run;
  return state_->ReadRows(context, &onRow);
}

// Holds the whole result in memory; on an error the rows collected so far are discarded. ForEach
// suits large results better.
Result<std::vector<Values>> Statement::Query(const Context& context, const Params& params) {
  std::vector<Values> rows;
  auto collected = ForEach(context, params, [&](const Values& row) -> Status {
    rows.push_back(row);
    return {};
  });
  if (!collected) return Fail(collected.error());
  return rows;
}

Status Statement::Close() {
  // Runs the State's destructor, so a kept statement stays prepared. A second Close finds a null
  // pointer and does nothing.
  state_.reset();
  return {};
}

}  // namespace lorvex::store
