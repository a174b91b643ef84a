// The service's own figures for GET /metrics: requests by route and status, their durations,
// queries by outcome. Updated by every request without a lock; read by the scrape.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "common/metrics.h"
#include "ingest/bulk_log.h"
#include "server/authentication.h"

namespace lorvex::server {

// Open and idle database connections, as the pool counts them.
struct ConnectionFigures {
  uint64_t Open = 0;
  uint64_t Idle = 0;
};
// Empty where the store does not tell.
using ConnectionFiguresSource = std::function<std::optional<ConnectionFigures>()>;

class RouteMetrics {
 public:
  explicit RouteMetrics(std::string route) : Route(std::move(route)) {}
  // Statuses outside 100..599 count as 500.
  void Record(int status, std::chrono::nanoseconds duration);

  const std::string Route;
  std::array<Counter, 500> ByStatus;  // index: status - 100
  Histogram Durations;
};

class QueryMetrics {
 public:
  void Record(bool succeeded, std::chrono::nanoseconds duration) {
    (succeeded ? Succeeded : Failed).Add();
    (succeeded ? SucceededDurations : FailedDurations).Observe(duration);
  }
  Counter Succeeded, Failed;
  Histogram SucceededDurations, FailedDurations;
};

class ServiceMetrics {
 public:
  ServiceMetrics() : started_(std::chrono::steady_clock::now()) {}

  // One per route, made while the routes are registered (before serving): the addresses stay.
  RouteMetrics& AddRoute(const std::string& route) { return routes_.emplace_back(route); }
  QueryMetrics& Queries() { return queries_; }
  LoginMetrics& Logins() { return logins_; }

  struct Sources {
    std::size_t WaitingImporters = 0;
    std::optional<ingest::BulkLog::Figures> Bulks;
    std::optional<ConnectionFigures> Connections;
  };
  // The text exposition format of every figure.
  std::string Render(const Sources& sources) const;

 private:
  std::deque<RouteMetrics> routes_;
  QueryMetrics queries_;
  LoginMetrics logins_;
  std::chrono::steady_clock::time_point started_;
};

// Resident memory of this process in bytes, from /proc/self/statm; 0 when unreadable.
uint64_t ResidentMemoryBytes();

}  // namespace lorvex::server
