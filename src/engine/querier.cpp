#include "engine/querier.h"

#include <optional>

#include "common/output.h"
#include "common/strings.h"
#include "cypher/transformer.h"
#include "engine/translator.h"

namespace lorvex::engine {

namespace {

int64_t WholeMilliseconds(std::chrono::nanoseconds duration) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

}  // namespace

std::chrono::nanoseconds MeasureDuration(const std::function<void()>& function) {
  auto start = std::chrono::steady_clock::now();
  function();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
}

Result<std::shared_ptr<const CachedTranslation>> Querier::translate(const std::string& cypherQuery,
                                                                    Statistics& statistics) {
  std::shared_ptr<const CachedTranslation> cached;
  std::optional<Result<cypher::QueryCypher>> parsed;
  statistics.Parsing = MeasureDuration([&] {
    if (translations) cached = translations->Find(cypherQuery);
    if (!cached) parsed = cypher::TransformCypher(cypherQuery);
  });
  if (cached) return cached;
  if (!*parsed) return Fail(parsed->error());

  auto translator = NewSQLQueryTranslator();
  auto translation = translator.Translate(**parsed);
  if (!translation) return Fail(translation.error());
  auto made = std::make_shared<const CachedTranslation>(
      CachedTranslation{std::move(**parsed), std::move(*translation)});
  if (translations) translations->Insert(cypherQuery, made);
  return made;
}

Querier::InternalOutcome Querier::queryInternal(const Context& context, const std::string& cypherQuery) {
  QuerierResult result;

  auto translated = translate(cypherQuery, result.Statistics);
  if (!translated) return {Fail(translated.error()), ""};
  const model::SQLTranslation* translation = &(*translated)->Translation;

  std::optional<Result<model::GraphQueryResult>> executed;
  result.Statistics.Execution = MeasureDuration([&] { executed = GraphDB.Query(context, *translation); });
  if (!*executed) return {Fail(executed->error()), translation->Query};

  PrintOut(Sprintf("Found results in %lldms\n",
                   static_cast<long long>(WholeMilliseconds(result.Statistics.Execution))));

  result.Cursor = std::move((*executed)->Cursor);
  result.Projections = std::move((*executed)->Projections);
  return {std::move(result), translation->Query};
}

Result<QuerierResult> Querier::Query(const Context& context, const std::string& queryString) {
  auto outcome = queryInternal(context, queryString);
  if (!outcome.result) {
    auto saved = historizer.SaveFailedQuery(context, queryString, outcome.sql, outcome.result.error());
    if (!saved) return Fail(Wrap("Unable to save query error in database: %v", saved.error()));
    return Fail(outcome.result.error());
  }
  auto saved = historizer.SaveSuccessfulQuery(context, queryString, outcome.sql,
                                              WholeMilliseconds(outcome.result->Statistics.Execution));
  // Returning no result drops the cursor, which releases its rows and connection.
  if (!saved) return Fail(Wrap("Unable to save query history in database: %v", saved.error()));
  return std::move(outcome.result);
}

}  // namespace lorvex::engine
