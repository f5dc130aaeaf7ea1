// What the host tells the page when a download the page started has ended: written, with the
// file's final name (it may differ from the suggested one, which is never overwritten), or not,
// with the reason. The page says an export is done only once it hears "written".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

struct DownloadReport {
  std::string url;       // the object URL the page downloaded, which the page matches
  bool written = false;  // the whole file is in place under `fileName`
  std::string fileName;  // base name of the file in the Download folder (or the suggested one)
  std::string reason;    // why it was not written; empty when it was
};

// Why a download was not written, in words a user can act on. The engine often says no more
// than "Load request cancelled" when a write fails, so a folder without room for the file
// (`freeBytes` against `neededBytes`, when both are known) is named as such.
std::string describeDownloadFailure(std::string_view engineMessage, const std::string& folder,
                                    std::optional<std::uint64_t> freeBytes,
                                    std::optional<std::uint64_t> neededBytes);

// {"url":…,"state":"finished"|"failed","fileName":…,"reason":…}
std::string downloadReportJson(const DownloadReport& report);

// The body of a function taking `report` (the JSON text above): it fires "tavrin-host-download"
// on the page's document with the text as the event's detail.
extern const std::string_view kReportDownloadScript;

}  // namespace tavrin
