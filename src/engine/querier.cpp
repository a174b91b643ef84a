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
  std::shared_ptr<const CachedTranslation> cached;
  std::optional<Result<cypher::QueryCypher>> parsed;
  statistics.Parsing = MeasureDuration([&] {
    if (translations) cached = translations->Find(cypherQuery);
    if (!cached) parsed = cypher::TransformCypher(cypherQuery);
  });
  // Parameter values are written into the SQL, so a kept SQL text serves only a query without
  // any; with values, the kept model is translated again (the cheap half of the work).
  if (cached && parameters.empty()) return cached;
  if (parsed && !*parsed) return Fail(parsed->error().As(ErrorKind::InvalidRequest));
  const cypher::QueryCypher& model = cached ? cached->Model : **parsed;

  auto translator = NewSQLQueryTranslator();
  translator.Parameters = parameters;
  auto translation = translator.Translate(model);
  if (!translation) return Fail(translation.error().As(ErrorKind::InvalidRequest));
  if (cached) return std::make_shared<const CachedTranslation>(CachedTranslation{model, std::move(*translation)});
  auto made = std::make_shared<const CachedTranslation>(
      CachedTranslation{std::move(**parsed), std::move(*translation)});
  // Only a text translated without values is kept: its SQL is the one to reuse.
  if (translations && parameters.empty()) translations->Insert(cypherQuery, made);
  return made;
}

Querier::InternalOutcome Querier::queryInternal(const Context& context, const std::string& cypherQuery,
                                                const Parameters& parameters) {
  QuerierResult result;

  auto translated = translate(cypherQuery, parameters, result.Statistics);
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

Result<QuerierResult> Querier::Query(const Context& context, const std::string& queryString,
                                     const Parameters& parameters, const model::Caller& caller) {
  if (queryString.size() > kMaxQueryBytes) {
    // Refused before the parser sees it: a huge query would keep it busy until the time limit.
    Error tooLong(ErrorKind::InvalidRequest,
                  Sprintf("The query is %zu bytes long; the longest accepted is %zu bytes", queryString.size(),
                          kMaxQueryBytes));
    auto saved = historizer.SaveFailedQuery(context, CutUtf8(queryString, kMaxQueryBytes), "", tooLong, caller);
    if (!saved) return Fail(Wrap("Unable to save query error in database: %v", saved.error()));
    return Fail(tooLong);
  }
  auto outcome = queryInternal(context, queryString, parameters);
  if (!outcome.result) {
    auto saved = historizer.SaveFailedQuery(context, queryString, CutUtf8(outcome.sql, kMaxQueryBytes),
                                            outcome.result.error(), caller);
    if (!saved) return Fail(Wrap("Unable to save query error in database: %v", saved.error()));
    return Fail(outcome.result.error());
  }
  // The statement of a long query can outgrow the column; the history keeps its start.
  auto saved = historizer.SaveSuccessfulQuery(context, queryString, CutUtf8(outcome.sql, kMaxQueryBytes),
                                              WholeMilliseconds(outcome.result->Statistics.Execution), caller);
  // Returning no result drops the cursor, which releases its rows and connection.
  if (!saved) return Fail(Wrap("Unable to save query history in database: %v", saved.error()));
  return std::move(outcome.result);
}

}  // namespace lorvex::engine
