// What the host tells the page about its sync folders, as events on the page's document: the
// answer to each of the page's sync words ("tavrin-host-sync", a CustomEvent whose detail is the
// JSON text of syncAnswerJson), and that something changed in a followed folder
// ("tavrin-sync-changed", whose detail is the folder's id).
#pragma once

#include <string>
#include <string_view>

namespace tavrin {

struct SyncAnswer {
  std::string request;  // the page's request id, as it came
  // "chosen", "cancelled", "forgotten", "following", "stopped" or "refused"
  std::string state;
  std::string folder;   // the folder's id; empty when there is none
  std::string name;     // the chosen folder as the user reads it ("chosen" only)
  std::string reason;   // why it was refused ("refused" only)
  std::string machine;  // this computer's host name, the default name of the machine ("chosen")
};

// {"request","state","folder","name","reason","machine"}; always well-formed UTF-8.
std::string syncAnswerJson(const SyncAnswer& answer);

// Bodies of async functions for webkit_web_view_call_async_javascript_function: the first takes
// `answer` (the JSON text), the second `folder` (the id).
extern const std::string_view kSyncAnswerScript;
extern const std::string_view kSyncChangedScript;

}  // namespace tavrin
