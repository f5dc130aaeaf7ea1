// The script that hands dropped files to the page as an ordinary drop event: it offers a
// dragover at the drop point first and, only where the page accepts it, reads each lent file by
// its one-time address, builds File objects and drops them there, as a browser would. A drop
// target may declare the largest file it takes (`data-file-size-limit`, in bytes, on the target
// or an element around it): a larger file is never read, and arrives with its name, type, time
// and true size but no contents, so the page can say why it refuses it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

struct DroppedFile {
  std::string url;                // the one-time address on the page's origin
  std::string name;               // base name, UTF-8
  std::string type;               // MIME type, empty when unknown (as browsers report it)
  std::int64_t lastModified = 0;  // milliseconds since the epoch
  std::int64_t size = 0;          // bytes
};

// The body of an async function taking `entries` (the JSON text of dropEntriesJson), `x` and
// `y` (the drop point in CSS pixels). It resolves to the number of files delivered, 0 when
// none could be read or the page did not accept the drop there.
extern const std::string_view kDeliverDropScript;

// The JSON array of the entries. Text is escaped so that any file name survives.
std::string dropEntriesJson(const std::vector<DroppedFile>& files);

}  // namespace tavrin
