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
  MariaDBCursor(ResultSet rows, Context queryContext, std::vector<model::Projection> projections)
      : rows(std::move(rows)), queryContext(std::move(queryContext)), Projections(std::move(projections)) {}

  Status Close() override;
  bool HasMore() override;
  Status Read(const Context& context, model::Row* destination) override;

  std::vector<std::string> Columns() const { return rows.ColumnNames(); }

 private:
  ResultSet rows;
  Context queryContext;
  // A failure met while moving to the next row, handed to the Read that follows.
  std::optional<Error> pending;
  bool failed = false;
  bool onRow = false;

 public:
  const std::vector<model::Projection> Projections;
};

}  // namespace lorvex::store
