// Reading back the part of the graph that one source sent.
#include <chrono>
#include <cstdio>

#include "common/strings.h"
#include "store/mariadb.h"

namespace lorvex::store {

namespace {

constexpr const char* kReadGraph =
    "\nSELECT a.type, a.value, b.type, b.value, r.type FROM relations r\nINNER JOIN assets a ON "
    "a.id=r.from_id\n"
    "INNER JOIN assets b ON b.id=r.to_id\nWHERE r.source = ? AND r.type <> 'observed' AND (a.type <> "
    "'source' AND "
    "b.type <> 'source')\n\t";

}  // namespace

Status MariaDB::ReadGraph(const std::string& source, model::Graph& graph) {
  Told().GraphReadStarted(source);
  auto start = std::chrono::steady_clock::now();
  auto read = db.ForEach(Context::Background(), kReadGraph, {source}, [&](const Values& row) -> Status {
    std::string columns[5];
    for (size_t i = 0; i < 5; ++i) {
      auto text = i < row.size() ? Text(row[i]) : Result<std::string>(Fail("missing column in graph row"));
      if (!text) return Fail(text.error());
      columns[i] = std::move(*text);
    }
    auto from = graph.AddAsset(columns[0], columns[1]);
    auto to = graph.AddAsset(columns[2], columns[3]);
    graph.AddRelation(from, columns[4], to);
    return {};
  });
  if (!read) return read;
  Told().GraphRead(source, std::chrono::steady_clock::now() - start);
  return {};
}

}  // namespace lorvex::store
