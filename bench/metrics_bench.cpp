// What the figures of /metrics cost a request: the work the route wrapper and the query handler
// add (two clock reads each, a counter and a histogram on shared atomics), alone and from eight
// threads on the same counters, side by side with the cheapest request over HTTP (GET /healthz) and
// a small query over HTTP (POST /api/query), served in this process by the real server.
//
// The query needs a MariaDB server from LORVEX_BENCH_MARIADB_HOST, _USER and _PASSWORD
// (bench/metrics_bench.sh starts a throwaway one); without it only the first three run.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <memory>
#include <string>

#include "bench_support.h"
#include "common/settings.h"
#include "common/strings.h"
#include "ingest/update_queue.h"
#include "server/metrics.h"
#include "server/server.h"
#include "store/mariadb.h"

namespace {

using Clock = std::chrono::steady_clock;

lorvex::server::ServiceMetrics figures;
lorvex::server::RouteMetrics& route = figures.AddRoute("/api/query");

// The route wrapper's work for one request.
void BM_RequestFigures(benchmark::State& state) {
  for (auto _ : state) {
    auto start = Clock::now();
    route.Record(200, Clock::now() - start);
  }
}
BENCHMARK(BM_RequestFigures)->Threads(1)->Threads(8)->UseRealTime();

// The route wrapper's and the query handler's work for one query.
void BM_QueryFigures(benchmark::State& state) {
  for (auto _ : state) {
    auto start = Clock::now();
    auto queryStart = Clock::now();
    figures.Queries().Record(true, Clock::now() - queryStart);
    route.Record(200, Clock::now() - start);
  }
}
BENCHMARK(BM_QueryFigures)->Threads(1)->Threads(8)->UseRealTime();

class NoSettings : public lorvex::Settings {
 public:
  std::string GetString(std::string_view) const override { return ""; }
  bool GetBool(std::string_view) const override { return false; }
};

using lorvex::bench::Env;

struct Service {
  NoSettings settings;
  lorvex::ingest::UpdateQueue queue;
  std::shared_ptr<lorvex::store::MariaDB> store;
  std::unique_ptr<lorvex::server::Server> server;
  std::future<lorvex::Status> serving;
  std::string database;

  ~Service() {
    if (server) server->Stop();
    if (serving.valid()) serving.wait();
    if (store && !database.empty()) {
      (void)store->Connections().Exec(lorvex::Context::Background(), "DROP DATABASE IF EXISTS " + database);
    }
  }
};

Service* service = nullptr;

void StartService() {
  service = new Service;
  std::string host = Env("LORVEX_BENCH_MARIADB_HOST");
  std::string user = Env("LORVEX_BENCH_MARIADB_USER"), password = Env("LORVEX_BENCH_MARIADB_PASSWORD");
  // Without a server the store only fails; /healthz never asks it.
  std::string database = lorvex::Sprintf("metrics_bench_%d", static_cast<int>(::getpid()));
  if (!host.empty()) {
    auto admin = lorvex::store::NewMariaDB(user, password, host, "mysql", false);
    if (admin && (*admin)->Connections().Exec(lorvex::Context::Background(), "CREATE DATABASE " + database)) {
      service->database = database;
    }
  }
  auto store = lorvex::store::NewMariaDB(user, password, host.empty() ? "127.0.0.1:1" : host, database, false);
  if (!store) std::exit(1);
  service->store = *store;
  if (!service->database.empty()) {
    (void)service->store->InitializeSchema();
    (void)service->store->Connections().Exec(
        lorvex::Context::Background(),
        "INSERT INTO assets (type, value) SELECT 'host', CONCAT('k', seq) FROM seq_1_to_1000");
  }
  service->server = std::make_unique<lorvex::server::Server>("127.0.0.1:0", service->settings, *service->store,
                                                            *service->store, *service->store, *service->store,
                                                            service->queue);
  if (!service->server->Listen()) std::exit(1);
  service->serving = std::async(std::launch::async, [] { return service->server->Serve(); });
}

void BM_HealthzOverHttp(benchmark::State& state) {
  httplib::Client client("127.0.0.1", service->server->Port());
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  for (auto _ : state) {
    auto answer = client.Get("/healthz");
    if (!answer || answer->status != 200) {
      state.SkipWithError("no answer");
      break;
    }
  }
}
BENCHMARK(BM_HealthzOverHttp)->Unit(benchmark::kMicrosecond);

void BM_QueryOverHttp(benchmark::State& state) {
  if (service->database.empty()) {
    state.SkipWithError("no MariaDB server (LORVEX_BENCH_MARIADB_HOST)");
    return;
  }
  httplib::Client client("127.0.0.1", service->server->Port());
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  for (auto _ : state) {
    auto answer = client.Post("/api/query", R"({"q":"MATCH (n:host) RETURN n LIMIT 10"})", "application/json");
    if (!answer || answer->status != 200) {
      state.SkipWithError(answer ? answer->body.c_str() : "no answer");
      break;
    }
  }
}
BENCHMARK(BM_QueryOverHttp)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The service prints its start lines and each query's; the report goes to standard error.
  std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
  (void)quiet;
  StartService();
  benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_None);
  reporter.SetOutputStream(&std::cerr);
  reporter.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  delete service;
  return 0;
}
