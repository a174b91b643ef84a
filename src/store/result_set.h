// The rows of a plain-text statement, read from the server one at a time.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/context.h"
#include "common/error.h"
#include "store/values.h"

namespace lorvex::store {

namespace detail {
struct Handle;
}

class ResultSet {
 public:
  ResultSet(ResultSet&&) noexcept;
  ResultSet& operator=(ResultSet&&) noexcept;
  ~ResultSet();

  // Reads the next row: true with a row, false at the end; an error of the server, the
  // connection or the context otherwise. After false or an error the set is released.
  Result<bool> Next(const Context& context);
  // The current row, valid until the next call of Next.
  const Values& Row() const;
  std::vector<std::string> ColumnNames() const;
  size_t ColumnCount() const;
  // Releases the rows and the connection; a statement still sending rows is stopped first.
  Status Close();

 private:
  friend class Connection;
  struct State;
  explicit ResultSet(std::unique_ptr<State> state);
  // Sends `sql` on the handle and takes hold of its rows.
  static Result<ResultSet> Start(const std::shared_ptr<detail::Handle>& handle, const Context& context,
                                 std::string_view sql);
  std::unique_ptr<State> state_;
};

}  // namespace lorvex::store
