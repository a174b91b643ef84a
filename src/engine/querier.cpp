#include "engine/querier.h"

#include <optional>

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
  const std::string key = TranslationKey(cypherQuery, ParameterShape(parameters));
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
                                                const Parameters& parameters) {
  QuerierResult result;

  auto translated = translate(cypherQuery, parameters, result.Statistics);
  if (!translated) return {Fail(translated.error()), ""};
  auto statement = WithArguments((*translated)->Translation, parameters);
  if (!statement) return {Fail(statement.error()), ""};
  // The history records the statement with the values written in.
  std::string recorded = statement->Arguments.empty() ? statement->Query
                                                      : InlineArguments(statement->Query, statement->Arguments);

  std::optional<Result<model::GraphQueryResult>> executed;
  result.Statistics.Execution = MeasureDuration([&] { executed = GraphDB.Query(context, *statement); });
  if (!*executed) return {Fail(executed->error()), std::move(recorded)};

  result.Cursor = std::move((*executed)->Cursor);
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
  auto outcome = queryInternal(context, queryString, parameters);
  if (!outcome.result) {
    auto saved = historizer_.SaveFailedQuery(context, queryString, CutUtf8(outcome.sql, kMaxQueryBytes),
                                            outcome.result.error(), caller);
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
