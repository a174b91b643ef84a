#include "store/internal/handle.h"

#include <mutex>
#include <string>

#include "store/settings.h"

namespace lorvex::store::detail {

namespace {

// Statements kept prepared on one connection.
constexpr size_t kMaxPreparedStatements = 16;
// Bound on the side connection that sends KILL QUERY.
constexpr unsigned kSideConnectionTimeoutSeconds = 2;

// Client plugins that never send the password as it is.
constexpr const char* kSafeAuthPlugins =
    "mysql_native_password,client_ed25519,caching_sha2_password,sha256_password";

// Server errors that end the connection or the statement.
constexpr unsigned kErrorQueryInterrupted = 1317;
constexpr unsigned kErrorConnectionKilled = 1927;
constexpr unsigned kErrorStatementTimeout = 1969;
constexpr unsigned kErrorClientIdleTimeout = 4031;

}  // namespace

void InitLibraryOnce() {
  static std::once_flag once;
  std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

Error ClosedConnectionError() { return Error("connection is closed"); }

bool IsConnectionLost(unsigned number) {
  return number == CR_SERVER_GONE_ERROR || number == CR_SERVER_LOST || number == CR_CONNECTION_ERROR ||
         number == CR_CONN_HOST_ERROR || number == CR_SERVER_LOST_EXTENDED ||
         number == kErrorConnectionKilled || number == kErrorClientIdleTimeout;
}

bool IsStatementStopped(unsigned number) {
  return number == kErrorQueryInterrupted || number == kErrorStatementTimeout;
}

void SetOptions(MYSQL* mysql, const ConnectionSettings& settings) {
  unsigned protocol = MYSQL_PROTOCOL_TCP;
  mysql_options(mysql, MYSQL_OPT_PROTOCOL, &protocol);
  mysql_options(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  unsigned localInfile = 0;
  mysql_options(mysql, MYSQL_OPT_LOCAL_INFILE, &localInfile);
  // The client would otherwise answer a request for the clear-text method with the password.
  std::string plugins = kSafeAuthPlugins;
  if (settings.allowCleartext) plugins += ",mysql_clear_password";
  mysql_optionsv(mysql, MARIADB_OPT_RESTRICTED_AUTH, plugins.c_str());
  // Quoted literals in the translated SQL rely on backslash escapes; a server whose sql_mode
  // turns them off would let a quote inside a value end the string.
  // An exhaustive search of join orders (the default depth) takes seconds for each SELECT of a
  // union with a dozen tables; 0 lets the server bound it by the number of tables.
  // An asset's properties are put together with GROUP_CONCAT, which the server cuts at 1 MiB by
  // default: a set may hold 256 strings of 64 KiB. The packet size bounds it anyway.
  mysql_options(mysql, MYSQL_INIT_COMMAND,
                "SET SESSION sql_mode = REPLACE(@@SESSION.sql_mode, 'NO_BACKSLASH_ESCAPES', ''), "
                "optimizer_search_depth = 0, group_concat_max_len = 1073741824");
  if (settings.connectTimeoutSeconds > 0) {
    unsigned timeout = settings.connectTimeoutSeconds;
    mysql_options(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  }
}

const char* DatabaseOrNull(const ConnectionSettings& settings) {
  return settings.database.empty() ? nullptr : settings.database.c_str();
}

void KillQuery(const ConnectionSettings& settings, unsigned long threadID) {
  InitLibraryOnce();
  MYSQL* mysql = mysql_init(nullptr);
  if (!mysql) return;
  SetOptions(mysql, settings);
  unsigned timeout = kSideConnectionTimeoutSeconds;
  mysql_options(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  mysql_options(mysql, MYSQL_OPT_READ_TIMEOUT, &timeout);
  mysql_options(mysql, MYSQL_OPT_WRITE_TIMEOUT, &timeout);
  if (mysql_real_connect(mysql, settings.host.c_str(), settings.username.c_str(), settings.password.c_str(),
                         nullptr, settings.port, nullptr, 0)) {
    std::string kill = "KILL QUERY " + std::to_string(threadID);
    mysql_real_query(mysql, kill.data(), kill.size());
  }
  mysql_close(mysql);
}

void Handle::CloseNow() {
  if (mysql && !stuck) {
    for (auto& entry : prepared) mysql_stmt_close(entry.second);
    mysql_close(mysql);
  }
  prepared.clear();
  mysql = nullptr;
  closed = true;
}

Status Handle::Usable() const {
  if (closed || !mysql) return Fail(ClosedConnectionError());
  if (broken) return Fail("connection is unusable after an abandoned statement");
  return {};
}

Error Handle::ErrorOf(unsigned number, const char* message) {
  if (IsConnectionLost(number) || IsStatementStopped(number)) broken = true;
  if (inTransaction) transactionFailed = true;
  return ServerError(number, message);
}

Error Handle::LastError() { return ErrorOf(mysql_errno(mysql), mysql_error(mysql)); }

bool Handle::Clean() const {
  if (broken || stuck || closed || !mysql || inTransaction || transactionFailed) return false;
  unsigned status = 0;
  // A transaction the server still has open (one begun by a plain statement) stays with the
  // caller that began it.
  if (mariadb_get_infov(mysql, MARIADB_CONNECTION_SERVER_STATUS, &status) != 0) return false;
  return (status & SERVER_STATUS_IN_TRANS) == 0;
}

bool Handle::LooksAlive() const {
  int fd = mysql_get_socket(mysql);
  if (fd < 0) return false;
  pollfd pfd{fd, POLLIN, 0};
  int n = ::poll(&pfd, 1, 0);
  return n == 0;
}

MYSQL_STMT* Handle::FindPrepared(std::string_view sql) {
  for (auto it = prepared.begin(); it != prepared.end(); ++it) {
    if (it->first == sql) {
      prepared.splice(prepared.begin(), prepared, it);
      return it->second;
    }
  }
  return nullptr;
}

void Handle::KeepPrepared(std::string_view sql, MYSQL_STMT* stmt) {
  prepared.emplace_front(std::string(sql), stmt);
  if (prepared.size() > kMaxPreparedStatements) {
    if (mysql && !stuck) mysql_stmt_close(prepared.back().second);
    prepared.pop_back();
  }
}

Status Handle::SendQuery(const Context& context, std::string_view sql) {
  if (auto usable = Usable(); !usable) return usable;
  if (auto err = context.Err()) return Fail(*err);
  int result = 0;
  int status = mysql_real_query_start(&result, mysql, sql.data(), sql.size());
  auto cont = [&](int ready) { return mysql_real_query_cont(&result, mysql, ready); };
  if (auto waited = Wait(context, true, status, cont); !waited) return waited;
  if (result != 0) return Fail(LastError());
  return {};
}

void Handle::DropUnreadResult(MYSQL_RES* result) {
  if (!broken) {
    KillQuery(*settings, mysql_thread_id(mysql));
    int fd = mysql_get_socket(mysql);
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    broken = true;
  }
  mysql_free_result(result);
}

Status Handle::ReadTextRows(const Context& context, const RowCallback* onRow) {
  if (mysql_field_count(mysql) == 0) return {};
  MYSQL_RES* result = mysql_use_result(mysql);
  if (!result) return Fail(LastError());
  unsigned columns = mysql_num_fields(result);
  Values values(columns);
  Status failure;
  while (true) {
    MYSQL_ROW row = nullptr;
    int status = mysql_fetch_row_start(&row, result);
    auto cont = [&](int ready) { return mysql_fetch_row_cont(&row, result, ready); };
    if (auto waited = Wait(context, true, status, cont); !waited) {
      mysql_free_result(result);
      return waited;
    }
    if (!row) break;
    if (!onRow || !failure) continue;
    unsigned long* lengths = mysql_fetch_lengths(result);
    for (unsigned i = 0; i < columns; ++i) {
      values[i] = row[i] ? Value(std::string(row[i], lengths[i])) : std::nullopt;
    }
    // After a failure of the caller the rest is still read, to leave the connection usable.
    failure = (*onRow)(values);
  }
  Status outcome = mysql_errno(mysql) != 0 ? Status(Fail(LastError())) : failure;
  mysql_free_result(result);
  return outcome;
}

Result<ExecResult> Handle::ExecText(const Context& context, std::string_view sql) {
  if (auto sent = SendQuery(context, sql); !sent) return Fail(sent.error());
  ExecResult outcome{mysql_affected_rows(mysql), mysql_insert_id(mysql)};
  if (auto drained = ReadTextRows(context, nullptr); !drained) return Fail(drained.error());
  return outcome;
}

}  // namespace lorvex::store::detail
