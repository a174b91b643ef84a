/*
 * Turns the write path's callbacks into text on standard output and one progress bar. A stage is
 * opened by StageStarted, runs its bar from ProgressStarted through Progressed to ProgressEnded,
 * and is summed up in StageEnded from the counts and durations of the report. The bar is the only
 * state kept between calls; the remaining methods format what they are given and print it at once.
 */
#include "app/update_printer.h"

#include <chrono>
#include <string>

#include "common/output.h"
#include "common/strings.h"

namespace lorvex::app {

namespace {

// int64_t is long on some platforms and long long on others; the cast makes it match %lld
// everywhere.
long long Count(int64_t n) { return static_cast<long long>(n); }

}  // namespace

UpdatePrinter::UpdatePrinter() = default;
UpdatePrinter::~UpdatePrinter() = default;

void UpdatePrinter::StageStarted(ingest::WriteStage stage) {
  switch (stage) {
    case ingest::WriteStage::Resolve:
      PrintOut("Start resolving assets\n");
      break;
    case ingest::WriteStage::Assets:
      PrintOut("Start upserting assets\n");
      break;
    case ingest::WriteStage::Relations:
      PrintOut("Start upserting relations\n");
      break;
    // Removals get no opening line; their summary in StageEnded is the only stage line printed for
    // them.
    case ingest::WriteStage::Removals:
      break;
  }
}

void UpdatePrinter::ProgressStarted(ingest::WriteStage, int64_t total) {
  bar_ = std::make_unique<ProgressBar>(total);
}

void UpdatePrinter::Progressed(ingest::WriteStage, int64_t rows) {
  // Rows reported while no bar exists are dropped. The pointer is not locked, so chunk threads
  // must have finished reporting before ProgressEnded resets it.
  if (bar_) bar_->Add(rows);
}

void UpdatePrinter::ProgressEnded(ingest::WriteStage) {
  // The bar's last frame ends its line.
  bar_.reset();
}

void UpdatePrinter::StageEnded(ingest::WriteStage stage, const ingest::WriteReport& report) {
  const auto& durations = report.Durations;
  switch (stage) {
    case ingest::WriteStage::Resolve:
      break;
    // Lookups of 2 s and upserts of 3 s are reported here as 5 s; Resolve itself prints no
    // summary. An unset duration counts as zero.
    case ingest::WriteStage::Assets:
      // The assets' time has always counted from the start of the bulk, lookups included.
      PrintOut(Sprintf("%lld assets inserted in %ss\n", Count(report.Assets.Inserted),
                       FormatSeconds(durations.Resolve.value_or(std::chrono::nanoseconds(0)) +
                                     durations.Assets.value_or(std::chrono::nanoseconds(0)))
                           .c_str()));
      break;
    case ingest::WriteStage::Relations:
      PrintOut(Sprintf("%lld relations inserted in %ss\n", Count(report.Relations.Inserted),
                       FormatSeconds(durations.Relations.value_or(std::chrono::nanoseconds(0))).c_str()));
      break;
    case ingest::WriteStage::Removals:
      PrintOut(Sprintf("%lld assets removed and %lld relations removed in %ss\n", Count(report.Assets.Removed),
                       Count(report.Relations.Removed),
                       FormatSeconds(durations.Removals.value_or(std::chrono::nanoseconds(0))).c_str()));
      break;
  }
}

void UpdatePrinter::Warned(std::span<const std::string> warnings) {
  // A chunk's warnings in one write, as they always came.
  std::string text;
  for (const auto& warning : warnings) text += "[WARNING] " + warning + "\n";
  PrintOut(text);
}

void UpdatePrinter::WritesStarted(const ingest::BulkSent& rows) {
  PrintOut(Sprintf("Start updating the graph with:\n\t%llu assets to upsert\n\t%llu assets to remove\n"
                   "\t%llu relations to upsert\n\t%llu relations to remove\n",
                   static_cast<unsigned long long>(rows.AssetUpserts),
                   static_cast<unsigned long long>(rows.AssetRemovals),
                   static_cast<unsigned long long>(rows.RelationUpserts),
                   static_cast<unsigned long long>(rows.RelationRemovals)));
}

void UpdatePrinter::Noticed(ingest::NoticeLevel level, std::string_view text) {
  // Levels other than Warning and Error are printed without a prefix.
  std::string line;
  if (level == ingest::NoticeLevel::Warning) line = "[WARNING] ";
  if (level == ingest::NoticeLevel::Error) line = "[ERROR] ";
  line.append(text);
  line.push_back('\n');
  PrintOut(line);
}

void UpdatePrinter::BulkEnded(const Status& outcome) {
  // A bulk that succeeded prints nothing here.
  if (!outcome) PrintOut(outcome.error().Message() + "\n");
}

}  // namespace lorvex::app
