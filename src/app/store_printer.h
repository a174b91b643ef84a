// The lines a running service or a command shows for the store's work: each query's statement
// as sent, the reads of a source's graph, the read hosts left out for a while.
#pragma once

#include "store/store_observer.h"

namespace lorvex::app {

class StorePrinter final : public store::StoreObserver {
 public:
  void QuerySent(std::string_view statement) override;
  void GraphReadStarted(const std::string& source) override;
  void GraphRead(const std::string& source, std::chrono::nanoseconds took) override;
  void ReadHostSkipped(const std::string& address, std::chrono::milliseconds pause, const Error& why) override;
};

}  // namespace lorvex::app
