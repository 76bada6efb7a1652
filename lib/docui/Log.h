// The toolkit's diagnostics. Every message goes to the system interface's
// LogMessage, so the host decides where it ends up.
#pragma once

#include "docui/Types.h"

namespace docui {

class Log {
public:
    enum Type { LT_ALWAYS = 0, LT_ERROR, LT_ASSERT, LT_WARNING, LT_INFO, LT_DEBUG, LT_MAX };

    // printf-style message of the given type; returns the system interface's
    // answer (true: carry on).
    static bool Message(Type type, const char* format, ...);
    // The same with the text already formatted.
    static bool Text(Type type, const String& text);
};

}  // namespace docui
