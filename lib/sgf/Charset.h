// Text encodings of SGF content (internal to the library).
#pragma once

#include <string>
#include <string_view>

namespace sgf::detail {

bool isValidUtf8(std::string_view text);
// Invalid sequences become U+FFFD, one for each maximal part that could have begun
// a character (a sequence cut short gives one, a stray byte one).
std::string repairUtf8(std::string_view text);
// UTF-16 (after its byte-order mark) to UTF-8; unpaired surrogates and an odd last
// byte become U+FFFD.
std::string utf16ToUtf8(std::string_view bytes, bool bigEndian);
std::string latin1ToUtf8(std::string_view text);
// UTF-8 whose only faults are characters cut short (a lead byte and some of its
// continuation bytes, as programs that cut names at a byte count leave them),
// with at least one whole character beyond ASCII. ISO-8859-1 text hardly ever
// looks like that.
bool isCutUtf8(std::string_view text);

bool isUtf8Name(std::string_view charset);
bool isLatin1Name(std::string_view charset);

// Converts `text` from `charset` to UTF-8 with iconv; bytes that are not valid in
// that charset become U+FFFD. False (and `out` untouched) when iconv does not know
// the charset.
bool convertToUtf8(std::string_view text, std::string_view charset, std::string& out);

// The value of the first CA property, found by a light scan of the raw bytes;
// empty when there is none.
std::string findCharsetName(std::string_view content);

}  // namespace sgf::detail
