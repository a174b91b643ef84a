/*
 * Turns the store's notifications into printed lines. It keeps no state, so one instance can
 * observe both the main database and the read replicas, as OnInit sets it up.
 */
#include "app/store_printer.h"

#include "common/output.h"
#include "common/strings.h"

namespace lorvex::app {

void StorePrinter::QuerySent(std::string_view statement) { PrintLine(statement); }

void StorePrinter::GraphReadStarted(const std::string& source) {
  PrintOut(Sprintf("Start reading graph of source %s\n", source.c_str()));
}

void StorePrinter::GraphRead(const std::string& source, std::chrono::nanoseconds took) {
  PrintOut(Sprintf("Read graph of source %s in %ss\n", source.c_str(), FormatSeconds(took).c_str()));
}

void StorePrinter::ReadHostSkipped(const std::string& address, std::chrono::milliseconds pause, const Error& why) {
  // count() has an implementation-defined integer type, so the cast makes it match %lld.
  PrintLine(Sprintf("[WARNING] The read host %s does not answer, asked again in %lldms: %s", address.c_str(),
                    static_cast<long long>(pause.count()), why.Message().c_str()));
}

}  // namespace lorvex::app
