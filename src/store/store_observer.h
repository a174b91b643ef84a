// What the store tells while it works: the statements of queries as sent, reads of a source's
// graph, read hosts left out for a while. The store prints nothing; the service gives it an
// observer that prints.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "common/error.h"

namespace lorvex::store {

// Called from the threads that use the store, several at once.
class StoreObserver {
 public:
  virtual ~StoreObserver() = default;
  // The statement of a query, as sent to the server (with its time limit, if any).
  virtual void QuerySent(std::string_view statement) { (void)statement; }
  virtual void GraphReadStarted(const std::string& source) { (void)source; }
  virtual void GraphRead(const std::string& source, std::chrono::nanoseconds took) { (void)source, (void)took; }
  // A read host did not answer; it is asked again after `pause`.
  virtual void ReadHostSkipped(const std::string& address, std::chrono::milliseconds pause, const Error& why) {
    (void)address, (void)pause, (void)why;
  }
};

}  // namespace lorvex::store
