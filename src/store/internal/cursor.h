// The cursor over the rows of a translated query.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/context.h"
#include "common/error.h"
#include "model/query_result.h"
#include "store/connection.h"

namespace lorvex::store {

// Reads rows forward, one at a time, turning each into one value per projection. The rows are
// tied to the query's context: once it ends, they are released and HasMore turns false.
class MariaDBCursor final : public model::Cursor {
 public:
  MariaDBCursor(ResultSet rowSet, Context context, std::vector<model::Projection> projections)
      : Projections(std::move(projections)), rows(std::move(rowSet)), queryContext(std::move(context)) {}
  // Over the rows of a prepared statement, already read.
  MariaDBCursor(std::vector<Values> fetched, Context context, std::vector<model::Projection> projections)
      : Projections(std::move(projections)), readRows(std::move(fetched)), queryContext(std::move(context)) {}

  Status Close() override;
  // A failure other than the end of the query's context (a statement stopped by the server, a
  // lost connection) does not pass for the end of the rows: HasMore is true once more and the
  // Read that follows returns the failure.
  bool HasMore() override;
  Status Read(const Context& context, model::Row* destination) override;

  const std::vector<model::Projection> Projections;

 private:
  std::optional<ResultSet> rows;
  std::vector<Values> readRows;
  size_t nextRow = 0;
  Values current;
  Context queryContext;
  std::optional<Error> pending;
  bool failed = false;
  bool onRow = false;
};

}  // namespace lorvex::store
