// The SQL translator: one Cypher query model in, one SELECT (or a UNION of SELECTs, one per
// alternative of its conditions) over the assets and relations tables out, with the kinds of the
// result columns.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "cypher/query_model.h"
#include "engine/and_or_expression.h"
#include "engine/query_graph.h"
#include "model/query_result.h"

namespace lorvex::engine {

using model::SQLTranslation;

inline constexpr size_t kDefaultMaxConditions = 1024;

class SQLQueryTranslator {
 public:
  // Fails on the first error of any step; a failed translation produces nothing.
  Result<model::SQLTranslation> Translate(const cypher::QueryCypher& query);

  engine::QueryGraph QueryGraph;
  // A query whose conditions would expand to more alternatives is refused.
  size_t MaxAlternatives = kDefaultMaxAlternatives;
  // Likewise a query with more conditions in one alternative: each alternative nests its
  // conditions one level per condition, and far fewer already exceed what the database runs.
  size_t MaxConditions = kDefaultMaxConditions;
  // The values of the query's $name parameters.
  engine::Parameters Parameters;

 private:
  // The items of a query rewritten over a derived table of the alternatives' rows.
  struct DerivedProjections {
    std::vector<std::string> projections;
    std::string innerSelectList;
    std::string orderBy;
  };
  // The tables of one variant of the graph, with their joins, and its WHERE conditions.
  struct Branch {
    std::string from;
    AndOrExpression where;
  };

  Result<std::string> buildSQLSelect(bool distinct, const std::vector<std::string>& projections,
                                     const std::vector<Branch>& branches,
                                     const std::optional<std::vector<size_t>>& groupBy, int64_t limit,
                                     int64_t offset, const DerivedProjections* derived) const;
  Result<std::string> buildSingleSQLSelect(bool distinct, const std::vector<std::string>& projections,
                                           const std::string& from, const AndOrExpression& where,
                                           const std::optional<std::vector<size_t>>& groupBy,
                                           const std::string& orderBy, int64_t limit, int64_t offset) const;

  std::string orderBy_;  // the ORDER BY terms over the tables, for a single SELECT
};

inline SQLQueryTranslator NewSQLQueryTranslator() { return SQLQueryTranslator{}; }

}  // namespace lorvex::engine
