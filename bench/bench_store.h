// What the benchmarks on a MariaDB server share: the store named by the environment, a generated
// graph loaded with LOAD DATA, and their timings.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "common/context.h"
#include "property_graph.h"
#include "store/mariadb.h"

namespace lorvex::bench {

// The store on LORVEX_BENCH_MARIADB_HOST as LORVEX_BENCH_MARIADB_USER (default lorvex_bench);
// `database` empty for the server alone.
inline std::shared_ptr<store::MariaDB> OpenStore(const std::string& database) {
  return Check(store::NewMariaDB(Env("LORVEX_BENCH_MARIADB_USER", "lorvex_bench"), Env("LORVEX_BENCH_MARIADB_PASSWORD"),
                                 Env("LORVEX_BENCH_MARIADB_HOST", "127.0.0.1:3306"), database, false),
               "open store");
}

// The graph's rows into the store's tables, through files the server reads itself (it must run
// on this machine; the user needs the FILE privilege).
inline void LoadGraph(store::MariaDB& store, const PropertyGraph& graph) {
  char folder[] = "/tmp/lorvex-bench-XXXXXX";
  if (!mkdtemp(folder)) {
    std::fprintf(stderr, "no temporary folder\n");
    std::exit(1);
  }
  const std::vector<std::string> files = WriteTableFiles(graph, folder);
  for (size_t t = 0; t < kTableCount; ++t) {
    Check(store.Connections().Exec(Context::Background(), "LOAD DATA INFILE '" + files[t] + "' INTO TABLE " +
                                                              kTables[t].name + " CHARACTER SET utf8mb4 " +
                                                              kTables[t].columns),
          std::string("LOAD DATA into ") + kTables[t].name);
    std::remove(files[t].c_str());
  }
  rmdir(folder);
}

inline double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace lorvex::bench
