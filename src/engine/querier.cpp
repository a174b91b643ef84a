#include "engine/querier.h"

#include <optional>
#include <utility>
#include <vector>

#include "common/strings.h"
#include "cypher/transformer.h"
#include "engine/sql_text.h"
#include "engine/translator.h"

namespace lorvex::engine {

namespace {

int64_t WholeMilliseconds(std::chrono::nanoseconds duration) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

// At most `bytes` bytes of `text`, never ending inside a UTF-8 sequence.
std::string CutUtf8(const std::string& text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// The server's error for a statement over max_statement_time.
constexpr int kErrorStatementTimeout = 1969;
// How long a history row of a query stopped by its limit may take to write: the query's own
// deadline has passed by then.
constexpr std::chrono::seconds kHistoryAfterLimit{5};

// Rows read in full, handed out as the store's cursor would.
class ReadRowsCursor final : public model::Cursor {
 public:
  explicit ReadRowsCursor(std::vector<model::Row> rows) : rows_(std::move(rows)) {}
  Status Close() override {
    rows_.clear();
    return {};
  }
  bool HasMore() override {
    onRow_ = next_ < rows_.size();
    if (onRow_) ++next_;
    return onRow_;
  }
  Status Read(const Context&, model::Row* destination) override {
    if (!onRow_) return Fail("No current row: HasMore must return true before Read");
    if (!destination) return Fail("Output parameter should be a pointer");
    *destination = std::move(rows_[next_ - 1]);
    return {};
  }

 private:
  std::vector<model::Row> rows_;
  size_t next_ = 0;
  bool onRow_ = false;
};

bool StoppedByLimit(const Context& context, const Error& error) {
  if (error.Code() == kErrorStatementTimeout) return true;
  auto remaining = context.Remaining();
  return !context.Cancelled() && remaining && remaining->count() <= 0;
}

Error LimitError(const Context& context, const Error& cause) {
  std::string limit = "its time limit";
  if (auto timeout = context.Timeout()) {
    limit = Sprintf("%g s", std::chrono::duration<double>(*timeout).count());
  }
  return Error(ErrorKind::TimedOut, "The query was stopped after " + limit + ": " + cause.Message(), cause.Code());
}

// Every row of the cursor, or why they could not all be read. A cursor stops early, without an
// error, once the query's context ends: those rows are not the answer.
Result<std::vector<model::Row>> ReadAllRows(const Context& context, model::Cursor& cursor) {
  std::vector<model::Row> rows;
  while (cursor.HasMore()) {
    model::Row row;
    RETURN_IF_ERROR(cursor.Read(context, &row));
    rows.push_back(std::move(row));
  }
  if (auto ended = context.Err()) return Fail(*ended);
  return rows;
}

}  // namespace

std::chrono::nanoseconds MeasureDuration(const std::function<void()>& function) {
  auto start = std::chrono::steady_clock::now();
  function();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
}

Result<std::shared_ptr<const CachedTranslation>> Querier::translate(const std::string& cypherQuery,
                                                                    const Parameters& parameters,
                                                                    Statistics& statistics) {
  // The SQL carries placeholders: one translation serves every set of values of one shape.
  // A bound of walks other than the default shapes the SQL too.
  const std::string hops = MaxHops == kDefaultMaxHops ? "" : Sprintf(" hops %lld", static_cast<long long>(MaxHops));
  const std::string key = TranslationKey(cypherQuery, ParameterShape(parameters) + hops);
  std::shared_ptr<const CachedTranslation> cached;
  std::optional<Result<cypher::Query>> parsed;
  statistics.Parsing = MeasureDuration([&] {
    if (translations_) cached = translations_->Find(key);
    if (!cached) parsed = cypher::TransformCypher(cypherQuery);
  });
  if (cached) return cached;
  if (!*parsed) return Fail(parsed->error());

  auto translator = NewSQLQueryTranslator();
  translator.MaxTables = kDatabaseJoinLimit;
  translator.MaxHops = MaxHops;
  translator.Parameters = parameters;
  ASSIGN_OR_RETURN(Translation translation, translator.Translate(**parsed));
  auto made = std::make_shared<const CachedTranslation>(CachedTranslation{std::move(**parsed), std::move(translation)});
  if (translations_) translations_->Insert(key, made);
  return made;
}

std::string FoundResultsLine(const Statistics& statistics) {
  return Sprintf("Found results in %lldms\n", static_cast<long long>(WholeMilliseconds(statistics.Execution)));
}

Querier::InternalOutcome Querier::queryInternal(const Context& context, const std::string& cypherQuery,
                                                const Parameters& parameters, const model::Caller& caller) {
  QuerierResult result;

  auto translated = translate(cypherQuery, parameters, result.Statistics);
  if (!translated) return {Fail(translated.error()), ""};
  auto statement = WithArguments((*translated)->Translation, parameters);
  if (!statement) return {Fail(statement.error()), ""};
  statement->AsOf = caller.AsOf;
  // The history records the statement with the values written in.
  std::string recorded = statement->Arguments.empty() ? statement->Query
                                                      : InlineArguments(statement->Query, statement->Arguments);

  // The rows are read here, in full: an answer cut by the time limit must fail, not pass for a
  // shorter one, and the history must tell which it was.
  std::optional<Result<model::GraphQueryResult>> executed;
  std::optional<Result<std::vector<model::Row>>> rows;
  result.Statistics.Execution = MeasureDuration([&] {
    executed = GraphDB.Query(context, *statement);
    if (!*executed) return;
    rows = ReadAllRows(context, *(*executed)->Cursor);
    (void)(*executed)->Cursor->Close();
  });
  if (!*executed) return {Fail(executed->error()), std::move(recorded)};
  if (!*rows) return {Fail(rows->error()), std::move(recorded)};

  result.Cursor = std::make_unique<ReadRowsCursor>(std::move(**rows));
  result.Projections = std::move((*executed)->Projections);
  return {std::move(result), std::move(recorded)};
}

Result<QuerierResult> Querier::Query(const Context& context, const std::string& queryString,
                                     const Parameters& parameters, const model::Caller& caller) {
  if (queryString.size() > kMaxQueryBytes) {
    // Refused before the parser sees it: a huge query would keep it busy until the time limit.
    Error tooLong(ErrorKind::InvalidRequest,
                  Sprintf("The query is %zu bytes long; the longest accepted is %zu bytes", queryString.size(),
                          kMaxQueryBytes));
    auto saved = historizer_.SaveFailedQuery(context, CutUtf8(queryString, kMaxQueryBytes), "", tooLong, caller);
    if (!saved) return Fail(Wrap("Unable to save query error in database: %v", saved.error()));
    return Fail(tooLong);
  }
  // A moment outside the history window is refused before anything runs.
  if (caller.AsOf) {
    auto window = GraphDB.Window(context);
    Status inWindow = window ? model::CheckInWindow(*window, *caller.AsOf,
                                                    std::chrono::floor<std::chrono::microseconds>(
                                                        std::chrono::system_clock::now()))
                             : Status(Fail(window.error()));
    if (!inWindow) {
      auto saved = historizer_.SaveFailedQuery(context, queryString, "", inWindow.error(), caller);
      if (!saved) return Fail(Wrap("Unable to save query error in database: %v", saved.error()));
      return Fail(inWindow.error());
    }
  }
  auto outcome = queryInternal(context, queryString, parameters, caller);
  if (!outcome.result) {
    const bool stopped = StoppedByLimit(context, outcome.result.error());
    if (stopped) outcome.result = Fail(LimitError(context, outcome.result.error()));
    auto saved = historizer_.SaveFailedQuery(stopped ? Context::WithTimeout(kHistoryAfterLimit) : context, queryString,
                                            CutUtf8(outcome.sql, kMaxQueryBytes), outcome.result.error(), caller);
    if (!saved) return Fail(Wrap("Unable to save query error in database: %v", saved.error()));
    return Fail(outcome.result.error());
  }
  // The statement of a long query can outgrow the column; the history keeps its start.
  auto saved = historizer_.SaveSuccessfulQuery(context, queryString, CutUtf8(outcome.sql, kMaxQueryBytes),
                                              WholeMilliseconds(outcome.result->Statistics.Execution), caller);
  // Returning no result drops the cursor, which releases its rows and connection.
  if (!saved) return Fail(Wrap("Unable to save query history in database: %v", saved.error()));
  return std::move(outcome.result);
}

}  // namespace lorvex::engine
