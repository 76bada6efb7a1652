// UTF-8 decoding and encoding for text measurement and drawing.
#pragma once

#include <string>
#include <string_view>

namespace docui::font {

constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes the code point starting at `pos` and moves `pos` past it. Malformed
// input (a stray continuation byte, a truncated or overlong sequence, a
// surrogate, a value above U+10FFFF) gives U+FFFD and moves past the bad
// bytes only, so the text that follows still decodes. `pos` must be below
// text.size().
char32_t DecodeUtf8(std::string_view text, size_t& pos);

std::u32string DecodeUtf8(std::string_view text);

// Appends the UTF-8 form of `code_point` (U+FFFD for values that are not
// characters).
void AppendUtf8(std::string& out, char32_t code_point);

}  // namespace docui::font
