/*
 * Formats a message, shows it to the registered observer if there is one, then hands it to the
 * system interface, whose answer goes back to the caller.
 */
#include "docui/Log.h"

#include "docui/Core.h"
#include "docui/Internal.h"
#include "docui/StringUtilities.h"
#include "docui/SystemInterface.h"

#include <cstdarg>

namespace docui {

bool Log::Message(Type type, const char* format, ...) {
    String text;
    va_list arguments;
    va_start(arguments, format);
    FormatStringV(text, format, arguments);
    va_end(arguments);
    return Text(type, text);
}

bool Log::Text(Type type, const String& text) {
    if (detail::LogObserver observer = detail::GetLogObserver()) observer(type, text);
    return GetSystemInterface()->LogMessage(type, text);
}

}  // namespace docui
