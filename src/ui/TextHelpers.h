// Small text functions the commands, the event handlers and the state
// snapshot share: enumeration names, the exact number readers, the toggle
// words, the command-line splitter, RML escaping and a check that a printf
// format taken from a document fits the arguments the program passes.
#pragma once

#include "game/GameMessage.h"
#include "game/GamePhase.h"
#include "game/Markup.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivra {

// "none", "white_pass", ..., "tsumego_wrong", "draw", "unplayable_move"; "unknown" for any other value.
const char* gameMessageName(GameMessage message);
// "setup", "playing", "paused", "finished"; "unknown" for any other value.
const char* gamePhaseName(GamePhase phase);

// The text with '&', '<', '>' and '"' written as entities, so that text from
// files, SGF values or log lines reads back literally as inner RML.
std::string escapeRml(const std::string& text);

// ASCII letters lowered; every other byte unchanged.
std::string toLowerCopy(std::string_view text);

// Words separated by runs of blank, tab, newline, vertical tab, form feed and
// carriage return; a word opening with a double quote runs to the next one
// and is given without the quotes. No empty words.
std::vector<std::string> splitCommandLine(std::string_view line);

// A base-10 integer that takes the whole text (leading white space and a sign
// allowed) and fits 32 bits; false otherwise, `out` unchanged.
bool parseIntExact(const std::string& text, int& out);
// A decimal number (fraction and exponent allowed) that takes the whole text
// and is finite as a float; false otherwise, `out` unchanged. "nan", "inf"
// and values beyond the float range are refused.
bool parseFloatExact(const std::string& text, float& out);
// The longest leading number of the text, the rest ignored ("0.5x" reads
// 0.5); none without a leading number, or when it is not finite as a float.
std::optional<float> parseDisplayNumber(const std::string& text);

// "on", "true", "1" -> true; "off", "false", "0" -> false (ASCII case
// ignored); none for any other word.
std::optional<bool> parseToggleWord(const std::string& word);

// Number of marks in a node's markup list.
inline std::size_t markupCount(const std::vector<Markup>& markup) {
    return markup.size();
}

// Whether the printf format `format` is safe with the arguments `expected`
// describes, one letter per argument in order (its conversions must match a
// leading part of them; fewer is fine): 'd' an int (d, i), 'f' a double
// (f, F, e, E, g, G, a, A), 's' a C string. Flags, width and precision are
// allowed (up to kMaxPrintfWidth each) but not '*', length modifiers or '%n';
// "%%" is a literal percent.
// A document's template that fails this must not reach printf.
bool printfFormatFits(std::string_view format, std::string_view expected);
inline constexpr int kMaxPrintfWidth = 64;

// printf of `format` when it fits `kinds` (as printfFormatFits), else of the
// built-in `fallback`, which must fit, with a warning the first time a format
// is refused. The arguments follow `kinds`.
std::string formatChecked(const std::string& format, const char* fallback, const char* kinds, ...);

}  // namespace kivra
