/*
 * Holds the script that turns lent files into a drop event on the page, and builds the JSON list
 * it reads. The host passes dropEntriesJson's text as `entries`; the script fetches each entry's
 * url and rebuilds a File with the entry's name, type and time.
 */
#include "lib/host/drop_delivery.h"

#include "lib/host/json_text.h"

namespace tavrin {

// dispatchEvent returns true when the page did not cancel the dragover, which means it refuses the
// drop there; a dragleave then ends the drag as a browser would, and nothing is fetched.
const std::string_view kDeliverDropScript = R"js(
const list = JSON.parse(entries);
const target = document.elementFromPoint(x, y) || document.body || document.documentElement;
const offer = (dataTransfer) =>
  ({ dataTransfer, bubbles: true, cancelable: true, composed: true, clientX: x, clientY: y });
// As in a real drag, the dragover carries the files' names and types but no contents; nothing is
// read unless the page cancels it, so a drop the page refuses costs nothing however large.
const announced = new DataTransfer();
for (const entry of list) {
  announced.items.add(new File([], entry.name, { type: entry.type, lastModified: entry.lastModified }));
}
if (target.dispatchEvent(new DragEvent('dragover', offer(announced)))) {
  target.dispatchEvent(new DragEvent('dragleave', offer(announced)));
  return 0;
}
const files = [];
for (const entry of list) {
  try {
    const response = await fetch(entry.url);
    if (!response.ok) continue;
    const blob = await response.blob();
    files.push(new File([blob], entry.name, { type: entry.type, lastModified: entry.lastModified }));
  } catch (_) {
    // a file removed or unreadable since the drop is left out, as a browser leaves it out
  }
}
const delivered = new DataTransfer();
for (const file of files) delivered.items.add(file);
target.dispatchEvent(new DragEvent(files.length ? 'drop' : 'dragleave', offer(delivered)));
return files.length;
)js";

std::string dropEntriesJson(const std::vector<DroppedFile>& files) {
  std::string out = "[";
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& f = files[i];
    if (i) out += ',';
    out += "{\"url\":";
    // Every text field goes through appendJsonString, so quotes or control characters in a file
    // name cannot break the array.
    appendJsonString(out, f.url);
    out += ",\"name\":";
    appendJsonString(out, f.name);
    out += ",\"type\":";
    appendJsonString(out, f.type);
    out += ",\"lastModified\":";
    // Written as a bare integer, so JSON.parse in the script reads it as a number.
    out += std::to_string(f.lastModified);
    out += '}';
  }
  out += ']';
  return out;
}

}  // namespace tavrin
