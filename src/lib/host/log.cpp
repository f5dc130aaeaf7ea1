/*
 * Three printf-style wrappers that forward their arguments through a va_list to g_logv, under the
 * host's log domain, at message, warning or debug level.
 */
#include "lib/host/log.h"

#include <cstdarg>

namespace tavrin {

void logMessage(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  g_logv(kLogDomain, G_LOG_LEVEL_MESSAGE, format, arguments);
  va_end(arguments);
}

void logWarning(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  g_logv(kLogDomain, G_LOG_LEVEL_WARNING, format, arguments);
  va_end(arguments);
}

void logDebug(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  g_logv(kLogDomain, G_LOG_LEVEL_DEBUG, format, arguments);
  va_end(arguments);
}

}  // namespace tavrin
