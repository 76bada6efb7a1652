/*
 * Turns the words people type for the view's display choices into enum values, and the values back
 * into one canonical word. Each parser hands its text, folded beforehand in three of the four, to
 * one linear search over a table of spellings, and a text that matches no row comes back as
 * nullopt instead of a default. Each word a printer returns is also a row of the matching parser's
 * table, so a printed value parses back to itself; a new or renamed word has to keep that true on
 * both sides.
 */
#include "view/ViewEnums.h"

#include <string>

namespace kivra {

namespace {

// Lower case, with every character of `asHyphen` turned into '-'.
std::string fold(std::string_view text, std::string_view asHyphen) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // With an empty `asHyphen` this find matches nothing, and only the case is folded.
        if (asHyphen.find(c) != std::string_view::npos) {
            out.push_back('-');
        } else if (c >= 'A' && c <= 'Z') {
            // Plain ASCII arithmetic, independent of the locale; bytes outside A to Z, UTF-8 ones
            // included, pass through unchanged.
            out.push_back(static_cast<char>(c - 'A' + 'a'));
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// N is deduced from the array, so a table needs no end marker. The comparison is by content,
// because `word` is a std::string.
template <typename T, size_t N>
std::optional<T> lookUp(const std::string& word, const std::pair<const char*, T> (&table)[N]) {
    for (const auto& [name, value] : table) {
        if (word == name) return value;
    }
    return std::nullopt;
}

}  // namespace

std::optional<AnaglyphMode> parseAnaglyphMode(std::string_view text) {
    static const std::pair<const char*, AnaglyphMode> kWords[] = {
        {"gray", AnaglyphMode::gray},
        {"grey", AnaglyphMode::gray},
        {"mono", AnaglyphMode::gray},
        {"half-color", AnaglyphMode::halfColor},
        {"half-colour", AnaglyphMode::halfColor},
        {"halfcolor", AnaglyphMode::halfColor},
        {"halfcolour", AnaglyphMode::halfColor},
        {"half", AnaglyphMode::halfColor},
        {"color", AnaglyphMode::color},
        {"colour", AnaglyphMode::color},
        {"full", AnaglyphMode::color},
        {"dubois", AnaglyphMode::dubois},
    };
    // "Half Colour" folds to "half-colour" and matches; two blanks in a row give two hyphens and
    // match nothing.
    return lookUp(fold(text, "_ "), kWords);
}

std::optional<Glasses> parseGlasses(std::string_view text) {
    static const std::pair<const char*, Glasses> kWords[] = {
        {"red-cyan", Glasses::redCyan}, {"redcyan", Glasses::redCyan}, {"cyan", Glasses::redCyan},
        {"red-blue", Glasses::redBlue}, {"redblue", Glasses::redBlue}, {"blue", Glasses::redBlue},
    };
    // The slash counts as a separator here, so "Red/Cyan" reads as "red-cyan".
    return lookUp(fold(text, " /_"), kWords);
}

std::optional<PointerMode> parsePointerMode(std::string_view text) {
    static const std::pair<const char*, PointerMode> kWords[] = {
        {"auto", PointerMode::autoMode}, {"stereo", PointerMode::autoMode}, {"always", PointerMode::always},
        {"on", PointerMode::always},     {"yes", PointerMode::always},      {"never", PointerMode::never},
        {"off", PointerMode::never},     {"no", PointerMode::never},
    };
    return lookUp(fold(text, ""), kWords);
}

std::optional<EvaluationAlign> parseEvaluationAlign(std::string_view text) {
    static const std::pair<const char*, EvaluationAlign> kWords[] = {
        {"center", EvaluationAlign::center},
        {"centre", EvaluationAlign::center},
        {"left", EvaluationAlign::left},
        {"right", EvaluationAlign::right},
    };
    // Unfolded, so "Left" gives nullopt.
    return lookUp(std::string(text), kWords);
}

const char* anaglyphModeName(AnaglyphMode mode) {
    switch (mode) {
        case AnaglyphMode::gray:
            return "gray";
        case AnaglyphMode::halfColor:
            return "half-color";
        case AnaglyphMode::color:
            return "color";
        case AnaglyphMode::dubois:
            return "dubois";
    }
    // Reached only by a value outside the enumerators, such as a cast integer. With no default
    // label, compilers can still warn about an enumerator left out of the switch.
    return "gray";
}

const char* glassesName(Glasses glasses) {
    return glasses == Glasses::redBlue ? "red-blue" : "red-cyan";
}

const char* pointerModeName(PointerMode mode) {
    switch (mode) {
        case PointerMode::autoMode:
            return "auto";
        case PointerMode::always:
            return "always";
        case PointerMode::never:
            return "never";
    }
    return "auto";
}

const char* evaluationAlignName(EvaluationAlign align) {
    switch (align) {
        case EvaluationAlign::left:
            return "left";
        case EvaluationAlign::right:
            return "right";
        case EvaluationAlign::center:
            // The centre shares the final return with out-of-range values.
            break;
    }
    return "center";
}

}  // namespace kivra
