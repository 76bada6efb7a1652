// Text helpers: printf-style formatting without a length limit and the list
// splitter the event values use.
#pragma once

#include "docui/Types.h"

#include <cstdarg>

namespace docui {

// printf-style formatting of any length.
String CreateString(const char* format, ...);
// The same into `out`; returns the length written, or -1 on a format error.
int FormatString(String& out, const char* format, ...);
int FormatStringV(String& out, const char* format, va_list arguments);

namespace StringUtilities {

// Splits `text` at `delimiter`, trims white space around each item and
// appends the items to `out`. An empty item between two delimiters is kept
// (as an empty string); a trailing empty item is not.
void ExpandString(StringList& out, const String& text, char delimiter = ',');
// Joins the items with `delimiter` between them.
void JoinString(String& out, const StringList& items, char delimiter = ',');
// The text without white space at both ends.
String StripWhitespace(const String& text);
String ToLower(const String& text);
bool StartsWith(const String& text, const String& prefix);
bool IsWhitespace(char c);
// Replaces the characters that markup gives a meaning to (& < > ") by their
// entities, so the text reads back literally.
String EncodeRml(const String& text);

}  // namespace StringUtilities

}  // namespace docui
