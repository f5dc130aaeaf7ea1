/*
 * Builds the text sent to the page when a download ends: a failure reason, the report as JSON, and
 * the script that dispatches it as a document event.
 */
#include "lib/host/download_report.h"

#include "lib/host/json_text.h"

namespace tavrin {

const std::string_view kReportDownloadScript = R"js(
document.dispatchEvent(new CustomEvent('tavrin-host-download', { detail: report }));
return true;
)js";

namespace {

std::string kibibytes(std::uint64_t bytes) {
  // Rounds up, so 1 byte shows as "1 KB" and 1025 bytes as "2 KB".
  return std::to_string((bytes + 1023) / 1024) + " KB";
}

}  // namespace

std::string describeDownloadFailure(std::string_view engineMessage, const std::string& folder,
                                    std::optional<std::uint64_t> freeBytes,
                                    std::optional<std::uint64_t> neededBytes) {
  // A known lack of space is reported in place of the engine's message, which rarely names it.
  if (freeBytes && neededBytes && *freeBytes < *neededBytes) {
    return "there is not enough free space in " + folder + " (" + kibibytes(*freeBytes) +
           " free, " + kibibytes(*neededBytes) + " needed)";
  }
  // With no engine message, only the folder is named.
  if (engineMessage.empty()) return "the file could not be written in " + folder;
  return std::string(engineMessage) + " (" + folder + ")";
}

std::string downloadReportJson(const DownloadReport& report) {
  std::string out = "{\"url\":";
  appendJsonString(out, report.url);
  out += ",\"state\":";
  out += report.written ? "\"finished\"" : "\"failed\"";
  out += ",\"fileName\":";
  appendJsonString(out, report.fileName);
  out += ",\"reason\":";
  appendJsonString(out, report.reason);
  out += '}';
  return out;
}

}  // namespace tavrin
