#include "sgf/Charset.h"

#include "sgf/Blanks.h"
#include "sgf/Tokenizer.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace sgf::detail {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// What a lead byte announces: the sequence's length (0 for a byte that
// cannot start one) and the range its second byte must lie in.
struct Lead {
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
};

Lead leadOf(unsigned char c) {
    Lead lead;
    if (c >= 0xC2 && c <= 0xDF) {
        lead.length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        lead.length = 3;
        if (c == 0xE0) lead.low = 0xA0;
        if (c == 0xED) lead.high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        lead.length = 4;
        if (c == 0xF0) lead.low = 0x90;
        if (c == 0xF4) lead.high = 0x8F;
    }
    return lead;
}

// Length of the valid UTF-8 sequence at text[i], or 0 when it is not valid
// (overlong forms, surrogates and code points above U+10FFFF are invalid).
std::size_t utf8SequenceLength(std::string_view text, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    if (byte(i) < 0x80) return 1;
    const Lead lead = leadOf(byte(i));
    const std::size_t n = lead.length;
    if (n == 0 || i + n > text.size()) return 0;
    unsigned char second = byte(i + 1);
    if (second < lead.low || second > lead.high) return 0;
    for (std::size_t k = 2; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    }
    return n;
}

// The length of the invalid bytes at text[i] to replace by one U+FFFD: the start
// of a sequence that is cut short (a lead byte and the continuation bytes it could
// still take), or a single byte.
std::size_t invalidLength(std::string_view text, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const Lead lead = leadOf(byte(i));
    if (lead.length == 0) return 1;
    std::size_t k = 1;
    while (k < lead.length && i + k < text.size()) {
        unsigned char b = byte(i + k);
        if (b < (k == 1 ? lead.low : 0x80) || b > (k == 1 ? lead.high : 0xBF)) break;
        ++k;
    }
    return k;
}

void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// A charset name in lower case without '-', '_' and blanks ("ISO_8859-1" gives
// "iso88591"); empty when the name holds any other character or is too long to
// be one.
std::string simpleName(std::string_view name) {
    std::string out;
    if (name.size() > 40) return out;
    for (char c : name) {
        if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c - 'A' + 'a');
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out += c;
        } else if (c != '-' && c != '_' && c != ' ' && c != '.' && c != ':') {
            return {};
        }
    }
    return out;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        // Runs of ASCII are the common case: skip them eight bytes at a time.
        while (i + 8 <= text.size()) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            if (word & 0x8080808080808080ULL) break;
            i += 8;
        }
        if (i >= text.size()) break;
        std::size_t n = utf8SequenceLength(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string repairUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t n = utf8SequenceLength(text, i);
        if (n == 0) {
            out += kReplacement;
            i += invalidLength(text, i);
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

bool isCutUtf8(std::string_view text) {
    bool whole = false;
    std::size_t i = 0;
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t n = utf8SequenceLength(text, i);
        if (n > 0) {
            whole = true;
            i += n;
            continue;
        }
        std::size_t cut = invalidLength(text, i);
        if (cut < 2) return false;
        i += cut;
    }
    return whole;
}

std::string utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size() / 2 + bytes.size() / 8);
    auto unit = [&](std::size_t k) -> std::uint32_t {
        auto a = static_cast<unsigned char>(bytes[k]), b = static_cast<unsigned char>(bytes[k + 1]);
        return bigEndian ? (a << 8 | b) : (b << 8 | a);
    };
    std::size_t i = 0;
    while (i + 1 < bytes.size()) {
        std::uint32_t u = unit(i);
        i += 2;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < bytes.size()) {
            std::uint32_t low = unit(i);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                i += 2;
                appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF) {
            out += kReplacement;
        } else {
            appendUtf8(out, u);
        }
    }
    if (i < bytes.size()) out += kReplacement;
    return out;
}

std::string latin1ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool isUtf8Name(std::string_view charset) {
    return simpleName(detail::trimBlanks(charset)) == "utf8";
}

bool isLatin1Name(std::string_view charset) {
    std::string n = simpleName(detail::trimBlanks(charset));
    return n == "iso88591" || n == "latin1" || n == "l1" || n == "iso885911987" || n == "isoir100" ||
           n == "cp819" || n == "ibm819";
}

bool convertToUtf8(std::string_view text, std::string_view charset, std::string& out) {
    std::string name(detail::trimBlanks(charset));
    // Only plain names go to iconv: an empty one would mean the locale's charset, and
    // suffixes such as "//IGNORE" would change how it converts.
    std::string simple = simpleName(name);
    if (simple.empty()) return false;
    // GB2312 files are nearly always written in its superset GBK; GB18030 reads both.
    if (simple == "gb2312" || simple == "gbk" || simple == "euccn" || simple == "cp936") name = "GB18030";
    iconv_t cd = iconv_open("UTF-8", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;

    std::string result;
    std::vector<char> buffer(64 * 1024);
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        std::size_t outLeft = buffer.size();
        std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        result.append(buffer.data(), static_cast<std::size_t>(outPtr - buffer.data()));
        if (rc != static_cast<std::size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        // An invalid or incomplete sequence: mark it and go on after its first byte.
        result += kReplacement;
        ++in;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // Flush any shift state.
    char* outPtr = buffer.data();
    std::size_t outLeft = buffer.size();
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    result.append(buffer.data(), static_cast<std::size_t>(outPtr - buffer.data()));
    iconv_close(cd);
    out = std::move(result);
    return true;
}

std::string findCharsetName(std::string_view content) {
    // From the first "(" that opens a game tree, where the reader starts.
    Tokenizer start(content);
    if (!start.findGameStart()) return {};
    std::size_t i = start.offset();
    std::string ident;
    bool afterLetters = false;
    while (i < content.size()) {
        char c = content[i];
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            if (!afterLetters) ident.clear();
            afterLetters = true;
            if (c >= 'A' && c <= 'Z' && ident.size() < 8) ident += c;
            ++i;
        } else if (c == '[') {
            bool isCharset = ident == "CA";
            std::string value;
            ++i;
            while (i < content.size() && content[i] != ']') {
                if (content[i] == '\\' && i + 1 < content.size()) ++i;
                if (isCharset) value += content[i];
                ++i;
            }
            ++i;
            afterLetters = false;
            if (isCharset) return value.size() > 64 ? std::string() : std::string(detail::trimBlanks(value));
        } else {
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') ident.clear();
            afterLetters = false;
            ++i;
        }
    }
    return {};
}

}  // namespace sgf::detail
