// The SQL translator: one query tree in, one SELECT (or a UNION of SELECTs, one per alternative
// of its conditions) over the assets and relations tables out, with the kinds and names of the
// result columns and the sources of its placeholders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "cypher/ast.h"
#include "engine/and_or_expression.h"
#include "engine/binder.h"
#include "engine/parameters.h"
#include "engine/sql_writer.h"
#include "model/query_result.h"

namespace lorvex::engine {

inline constexpr size_t kDefaultMaxConditions = 1024;
// The most tables MariaDB joins in one SELECT.
inline constexpr size_t kDatabaseJoinLimit = 61;

// A translation with placeholders: the same for every set of parameters of one shape.
struct Translation {
  std::string Query;  // with a "?" per placeholder
  std::vector<model::Projection> ProjectionTypes;
  std::vector<ArgumentSource> Arguments;  // one per placeholder, in order
  size_t Tables = 0;                      // the most tables one SELECT joins
};

class SQLQueryTranslator {
 public:
  // Fails on the first error of any step; a failed translation produces nothing.
  Result<Translation> Translate(const cypher::Query& query);

  // The SELECT of one query part; its walk tables go to `tables`, its answer's columns (a RETURN)
  // to `translation`.
  Result<std::string> WritePart(const BoundQuery& query, Placeholders& placeholders,
                                std::vector<std::string>& tables, Translation& translation);

  // A query whose conditions would expand to more alternatives is refused.
  size_t MaxAlternatives = kDefaultMaxAlternatives;
  // Likewise a query with more conditions in one alternative: each alternative nests its
  // conditions one level per condition, and far fewer already exceed what the database runs.
  size_t MaxConditions = kDefaultMaxConditions;
  // A SELECT of more tables is refused; 0 for no limit.
  size_t MaxTables = 0;
  // The query's $name parameters: their kinds type the expressions, their values stay out.
  engine::Parameters Parameters;
  // The most hops of a variable-length relation, and the bound of one written without any.
  int64_t MaxHops = kDefaultMaxHops;
};

inline SQLQueryTranslator NewSQLQueryTranslator() { return SQLQueryTranslator{}; }

// The statement with its arguments for these parameters.
Result<model::SQLTranslation> WithArguments(const Translation& translation, const Parameters& parameters);

}  // namespace lorvex::engine
