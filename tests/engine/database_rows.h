// The engine tests on MariaDB: the rows a query's translation gives on a test database.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "engine_test_helpers.h"
#include "test_database.h"

namespace lorvex::engine::testing {

// The rows of the translated query, run with its parameters' values written in as the history
// records them (the store runs the placeholders); sorted unless `ordered`. A query that does not
// translate is a failure of the test, with no rows.
inline std::vector<std::vector<std::string>> QueryRows(const lorvex::testing::TestDatabase& database,
                                                       const std::string& cypher, const Parameters& parameters = {},
                                                       bool ordered = false) {
  const std::string statement = RecordedText(cypher, parameters);
  if (statement.starts_with("error: ")) {
    ADD_FAILURE() << cypher << ": " << statement.substr(7);
    return {};
  }
  auto rows = database.Rows(statement);
  if (!ordered) std::sort(rows.begin(), rows.end());
  return rows;
}

}  // namespace lorvex::engine::testing
