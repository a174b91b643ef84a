// Runs one Cypher query end to end: parse, translate, run on the store, time it, and record it
// in the query history whatever the outcome.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/context.h"
#include "common/error.h"
#include "engine/binder.h"
#include "engine/parameters.h"
#include "engine/translation_cache.h"
#include "model/contracts.h"
#include "model/query_result.h"

namespace lorvex::engine {

// The longest query text, in bytes: the width of the history's text column. Longer queries are
// refused before parsing and recorded with their text cut to it.
inline constexpr std::size_t kMaxQueryBytes = 65535;

struct Statistics {
  std::chrono::nanoseconds Parsing{0};
  std::chrono::nanoseconds Execution{0};
};

struct QuerierResult {
  std::unique_ptr<model::Cursor> Cursor;
  std::vector<model::Projection> Projections;
  engine::Statistics Statistics;
};

// The line the service and the query command print for a query that ran.
std::string FoundResultsLine(const Statistics& statistics);

// Runs `function` and returns how long it took, on a monotonic clock.
std::chrono::nanoseconds MeasureDuration(const std::function<void()>& function);

// Holds no state of its own beyond the two stores and the translation cache: any number of
// queries may run through it. A null cache translates every query afresh.
class Querier {
 public:
  Querier(model::GraphDB& graphDB, model::Historizer& historizer,
          TranslationCache* translations = &TranslationCache::Shared())
      : GraphDB(graphDB), historizer_(historizer), translations_(translations) {}

  // The caller reads the rows through the result's cursor; they are all read by then. A query
  // that does not parse or translate fails as an invalid request, like one longer than
  // kMaxQueryBytes; one that runs past the context's deadline fails as TimedOut, and its history
  // row is written with a short time of its own. The parameters'
  // values are the arguments of the statement's placeholders; the history records the
  // statement with them written in.
  // `caller` is who the history names; with its AsOf the query reads the graph at that moment,
  // refused as an invalid request outside the store's history window.
  Result<QuerierResult> Query(const Context& context, const std::string& queryString,
                              const Parameters& parameters = {}, const model::Caller& caller = {});

  model::GraphDB& GraphDB;
  // query_max_hops: the most hops of a variable-length relation, the bound of one without any.
  int64_t MaxHops = kDefaultMaxHops;

 private:
  struct InternalOutcome {
    Result<QuerierResult> result;
    // The translated statement, without the store's time-limit wrapper; empty when parsing or
    // translation failed.
    std::string sql;
  };
  InternalOutcome queryInternal(const Context& context, const std::string& cypherQuery,
                                const Parameters& parameters, const model::Caller& caller);
  // The model and SQL of the text, from the cache or made now; a failure is not kept.
  Result<std::shared_ptr<const CachedTranslation>> translate(const std::string& cypherQuery,
                                                             const Parameters& parameters,
                                                             Statistics& statistics);

  model::Historizer& historizer_;
  TranslationCache* translations_;
};

}  // namespace lorvex::engine
