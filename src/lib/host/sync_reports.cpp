/*
 * Builds the JSON detail of a sync answer, passing every field through appendJsonString, and holds
 * the script bodies that raise the page's two events.
 */
#include "lib/host/sync_reports.h"

#include "lib/host/json_text.h"

namespace tavrin {

const std::string_view kSyncAnswerScript = R"js(
document.dispatchEvent(new CustomEvent('tavrin-host-sync', { detail: answer }));
return true;
)js";

const std::string_view kSyncChangedScript = R"js(
document.dispatchEvent(new CustomEvent('tavrin-sync-changed', { detail: folder }));
return true;
)js";

// Keys come in a fixed order, and every field is written even when it is empty.
std::string syncAnswerJson(const SyncAnswer& answer) {
  std::string out = "{\"request\":";
  appendJsonString(out, answer.request);
  out += ",\"state\":";
  appendJsonString(out, answer.state);
  out += ",\"folder\":";
  appendJsonString(out, answer.folder);
  out += ",\"name\":";
  appendJsonString(out, answer.name);
  out += ",\"reason\":";
  appendJsonString(out, answer.reason);
  out += ",\"machine\":";
  appendJsonString(out, answer.machine);
  out += '}';
  return out;
}

}  // namespace tavrin
