/*
 * Turns the counters and histograms gathered while serving into one Prometheus text page. Requests
 * add to their route's figures through RouteMetrics::Record, while Render walks the routes, then
 * the query and login figures, then whatever the caller put into Sources. Figures that are absent
 * from Sources leave out their whole family instead of showing zero. The live counters are read
 * one by one while requests go on, so a page is not a snapshot of a single moment.
 */
#include "server/metrics.h"

#include <unistd.h>

#include <fstream>

namespace lorvex::server {

namespace {

double Seconds(std::chrono::nanoseconds duration) { return static_cast<double>(duration.count()) / 1e9; }

}  // namespace

void RouteMetrics::Record(int status, std::chrono::nanoseconds duration) {
  // Keeps the index below within 0..499: status 404 lands in slot 304, while 0 or 700 is counted
  // in slot 400, that of status 500.
  if (status < 100 || status > 599) status = 500;
  ByStatus[static_cast<size_t>(status - 100)].Add();
  Durations.Observe(duration);
}

uint64_t ResidentMemoryBytes() {
  std::ifstream statm("/proc/self/statm");
  uint64_t size = 0, resident = 0;
  // The first two fields of statm are the total and the resident size, both counted in pages; the
  // first is read only to reach the second.
  if (!(statm >> size >> resident)) return 0;
  // sysconf answers -1 on failure, which must not reach the unsigned multiplication. With
  // 4096-byte pages, 1000 resident pages give 4096000 bytes.
  long page = ::sysconf(_SC_PAGESIZE);
  return resident * static_cast<uint64_t>(page > 0 ? page : 4096);
}

// Each Family call is followed by all the samples of that family before the next one begins, since
// the exposition format wants the lines of one metric together. A new sample belongs under its own
// family, with the same name in both calls.
std::string ServiceMetrics::Render(const Sources& sources) const {
  PrometheusText text;

  text.Family("lorvex_http_requests_total", "counter", "HTTP requests answered, by route and status.");
  for (const auto& route : routes_) {
    for (size_t i = 0; i < route.ByStatus.size(); ++i) {
      uint64_t count = route.ByStatus[i].Value();
      // A route has 500 status slots, nearly all unused, so a series first appears once its status
      // has been answered. The slot index plus 100 gives the status back for the label.
      if (count == 0) continue;
      text.Sample("lorvex_http_requests_total", {{"route", route.Route}, {"status", std::to_string(i + 100)}},
                  count);
    }
  }
  text.Family("lorvex_http_request_duration_seconds", "histogram", "Time to answer an HTTP request, by route.");
  // A second pass over the routes, because writing durations in the loop above would mix two
  // families.
  for (const auto& route : routes_) {
    text.HistogramSamples("lorvex_http_request_duration_seconds", {{"route", route.Route}},
                          route.Durations.Read());
  }

  // Unlike the route statuses, both outcomes are written even at zero. QueryMetrics::Record adds
  // to the counter before the histogram, so a page rendered in between can show one more query
  // than durations.
  text.Family("lorvex_queries_total", "counter", "Cypher queries run, by outcome.");
  text.Sample("lorvex_queries_total", {{"outcome", "success"}}, queries_.Succeeded.Value());
  text.Sample("lorvex_queries_total", {{"outcome", "failure"}}, queries_.Failed.Value());
  text.Family("lorvex_query_duration_seconds", "histogram", "Time to run a Cypher query and send its rows.");
  text.HistogramSamples("lorvex_query_duration_seconds", {{"outcome", "success"}},
                        queries_.SucceededDurations.Read());
  text.HistogramSamples("lorvex_query_duration_seconds", {{"outcome", "failure"}},
                        queries_.FailedDurations.Read());

  text.Family("lorvex_login_failures_total", "counter", "Failed sign-ins to the user routes, by reason.");
  for (LoginFailure reason : kLoginFailures) {
    text.Sample("lorvex_login_failures_total", {{"reason", std::string(LoginFailureName(reason))}},
                logins_.Failures(reason));
  }
  text.Family("lorvex_login_delays_total", "counter",
              "Sign-in attempts made to wait after repeated failures from their address.");
  text.Sample("lorvex_login_delays_total", {}, logins_.Delayed.Value());
  text.Family("lorvex_login_refusals_total", "counter",
              "Sign-in attempts refused at once because others from their address were waiting.");
  text.Sample("lorvex_login_refusals_total", {}, logins_.Refused.Value());

  if (sources.Bulks) {
    const auto& bulks = *sources.Bulks;
    text.Family("lorvex_bulks_received_total", "counter", "Graph update bulks accepted by the HTTP route.");
    text.Sample("lorvex_bulks_received_total", {}, bulks.Received);
    text.Family("lorvex_bulks_applied_total", "counter", "Bulks applied to the graph.");
    text.Sample("lorvex_bulks_applied_total", {}, bulks.Applied);
    text.Family("lorvex_bulks_failed_total", "counter", "Bulks whose update failed.");
    text.Sample("lorvex_bulks_failed_total", {}, bulks.Failed);
    text.Family("lorvex_bulks_rejected_total", "counter", "Bulks handed back unapplied while stopping.");
    text.Sample("lorvex_bulks_rejected_total", {}, bulks.Rejected);
    text.Family("lorvex_rows_inserted_total", "counter", "Rows inserted by the bulks, by table.");
    text.Sample("lorvex_rows_inserted_total", {{"table", "assets"}}, bulks.Rows.AssetsInserted);
    text.Sample("lorvex_rows_inserted_total", {{"table", "relations"}}, bulks.Rows.RelationsInserted);
    text.Family("lorvex_rows_removed_total", "counter", "Rows removed by the bulks, by table.");
    text.Sample("lorvex_rows_removed_total", {{"table", "assets"}}, bulks.Rows.AssetsRemoved);
    text.Sample("lorvex_rows_removed_total", {{"table", "relations"}}, bulks.Rows.RelationsRemoved);
    // Before there is a last bulk both gauges are left out, so a missing series is not mistaken
    // for a bulk that took no time.
    if (bulks.Last) {
      const auto& last = *bulks.Last;
      text.Family("lorvex_last_bulk_duration_seconds", "gauge", "Time the last bulk took, schema to removals.");
      text.Sample("lorvex_last_bulk_duration_seconds", {}, Seconds(last.Total));
      text.Family("lorvex_last_bulk_stage_duration_seconds", "gauge",
                  "Time each stage of the last bulk took, for the stages it reached.");
      // A stage without a duration was not reached and gets no sample; the family header above is
      // written either way.
      auto stage = [&text](const char* name, const std::optional<std::chrono::nanoseconds>& duration) {
        if (duration) text.Sample("lorvex_last_bulk_stage_duration_seconds", {{"stage", name}}, Seconds(*duration));
      };
      stage("schema", last.Schema);
      stage("resolve", last.Resolve);
      stage("assets", last.Assets);
      stage("relations", last.Relations);
      stage("removals", last.Removals);
    }
  }

  text.Family("lorvex_update_queue_waiting_importers", "gauge", "Importers waiting for the graph updater.");
  text.Sample("lorvex_update_queue_waiting_importers", {}, static_cast<uint64_t>(sources.WaitingImporters));

  if (sources.Connections) {
    text.Family("lorvex_database_connections_open", "gauge", "Database connections open, in use or idle.");
    text.Sample("lorvex_database_connections_open", {}, sources.Connections->Open);
    text.Family("lorvex_database_connections_idle", "gauge", "Database connections kept idle in the pool.");
    text.Sample("lorvex_database_connections_idle", {}, sources.Connections->Idle);
  }

  text.Family("process_resident_memory_bytes", "gauge", "Resident memory of the process.");
  text.Sample("process_resident_memory_bytes", {}, ResidentMemoryBytes());
  text.Family("lorvex_uptime_seconds", "gauge", "Time since the service started.");
  // started_ comes from the same steady clock, so setting the system time does not shift the
  // uptime.
  text.Sample("lorvex_uptime_seconds", {}, Seconds(std::chrono::steady_clock::now() - started_));
  return text.Take();
}

}  // namespace lorvex::server
