#include "lib/host/drop_delivery.h"

#include "lib/host/json_text.h"

namespace tavrin {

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
const zone = target.closest('[data-file-size-limit]');
const largest = zone ? Number(zone.dataset.fileSizeLimit) : Infinity;
// Stands for a file too large to read: what a browser's file knows before it is read, and every
// read fails, so nothing can mistake it for an empty file.
const unread = (entry) => {
  const file = new File([], entry.name, { type: entry.type, lastModified: entry.lastModified });
  const refused = () => new Error('The file was not read: it is larger than this place takes.');
  const reject = () => Promise.reject(refused());
  const fail = () => { throw refused(); };
  Object.defineProperties(file, {
    size: { value: entry.size },
    arrayBuffer: { value: reject }, bytes: { value: reject }, text: { value: reject },
    stream: { value: fail }, slice: { value: fail },
  });
  return file;
};
const files = [];
for (const entry of list) {
  if (entry.size > largest) {
    files.push(unread(entry));
    continue;
  }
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
    appendJsonString(out, f.url);
    out += ",\"name\":";
    appendJsonString(out, f.name);
    out += ",\"type\":";
    appendJsonString(out, f.type);
    out += ",\"lastModified\":";
    out += std::to_string(f.lastModified);
    out += ",\"size\":";
    out += std::to_string(f.size);
    out += '}';
  }
  out += ']';
  return out;
}

}  // namespace tavrin
