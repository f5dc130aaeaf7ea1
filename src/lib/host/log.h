// The host's diagnostics, in GLib's log domain "Tavrin": one line each on standard error, which
// a program started from the desktop hides and a terminal or the journal shows. Messages say
// what happened; warnings say what failed. G_MESSAGES_DEBUG and G_DEBUG apply as to any GLib
// program.
#pragma once

#include <glib.h>

namespace tavrin {

inline constexpr char kLogDomain[] = "Tavrin";

void logMessage(const char* format, ...) G_GNUC_PRINTF(1, 2);
void logWarning(const char* format, ...) G_GNUC_PRINTF(1, 2);
// Shown only when G_MESSAGES_DEBUG names the domain (or "all").
void logDebug(const char* format, ...) G_GNUC_PRINTF(1, 2);

}  // namespace tavrin
