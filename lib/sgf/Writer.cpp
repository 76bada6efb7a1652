#include "sgf/Writer.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <vector>

#include "sgf/Charset.h"
#include "sgf/NodeArena.h"

namespace sgf {

namespace {

// A line break between nodes or properties once a line grows past this, to keep
// files readable.
constexpr std::size_t kLineLength = 72;

// The text is written into blocks and joined once at the end: a growing string
// would hold its old and its new copy at once each time it doubles, and a large
// collection's text is as large as the file. Joined block by block, each block
// going as soon as it is copied, the text is held about once. With a stream to
// write to, one block is reused instead: a full block goes to the stream, and
// the text is never held whole.
class Blocks {
public:
    Blocks() = default;
    explicit Blocks(std::ostream& stream) : stream_(&stream) {}
    Blocks(const Blocks&) = delete;
    Blocks& operator=(const Blocks&) = delete;
    ~Blocks() {
        for (Block& b : blocks_) b.release();
    }

    // Room for `n` more bytes at cursor().
    char* reserve(std::size_t n) {
        if (static_cast<std::size_t>(end_ - p_) < n) grow(n);
        return p_;
    }
    void advance(char* to) { p_ = to; }
    void put(char c) { *reserve(1) = c, ++p_; }
    void put(std::string_view s) {
        char* at = reserve(s.size());
        std::memcpy(at, s.data(), s.size());
        p_ = at + s.size();
    }

    std::string join() {
        close();
        std::size_t total = 0;
        for (const Block& b : blocks_) total += b.size;
        std::string out;
        out.reserve(total);
        if (total >= kLarge) detail::adviseLargePages(out.data(), out.capacity());
        for (Block& b : blocks_) {
            out.append(b.data, b.size);
            b.release();
        }
        blocks_.clear();
        return out;
    }

    // Sends what is left to the stream; false when the stream failed on the way.
    bool flush() {
        if (!blocks_.empty()) send();
        stream_->flush();
        return !stream_->fail();
    }

private:
    // Small blocks for a single game; large ones, each on its own large pages, for
    // a collection. A stream gets its text in pieces of kStreamed.
    static constexpr std::size_t kFirst = 16 * 1024;
    static constexpr std::size_t kStreamed = 64 * 1024;
    static constexpr std::size_t kLarge = std::size_t{2} << 20;

    struct Block {
        char* data;
        std::size_t capacity;
        std::size_t size;
        void release() noexcept {
            if (data == nullptr) return;
            if (capacity >= kLarge) {
                detail::unmapLarge(data, capacity);
            } else {
                delete[] data;
            }
            data = nullptr;
        }
    };

    void close() {
        if (!blocks_.empty()) blocks_.back().size = static_cast<std::size_t>(p_ - blocks_.back().data);
    }

    // The block's text goes to the stream and the block starts again empty.
    void send() {
        Block& b = blocks_.back();
        auto size = static_cast<std::streamsize>(p_ - b.data);
        if (size > 0 && !stream_->fail()) stream_->write(b.data, size);
        p_ = b.data;
    }

    void grow(std::size_t n) {
        if (stream_ != nullptr && !blocks_.empty()) {
            send();
            if (blocks_.back().capacity >= n) return;
            blocks_.back().release();
            blocks_.pop_back();
        }
        close();
        std::size_t size = stream_ != nullptr ? kStreamed
                           : blocks_.empty()  ? kFirst
                                              : std::min(4 * blocks_.back().capacity, kLarge);
        if (size < n) size = n;
        blocks_.reserve(blocks_.size() + 1);
        char* data = nullptr;
        if (size >= kLarge) {
            size = (size + kLarge - 1) / kLarge * kLarge;
            data = static_cast<char*>(detail::mapLarge(size));
        } else {
            data = new char[size];
        }
        blocks_.push_back(Block{data, size, 0});
        p_ = data;
        end_ = data + size;
    }

    std::ostream* stream_ = nullptr;
    std::vector<Block> blocks_;
    char* p_ = nullptr;
    char* end_ = nullptr;
};

// The characters a value's text escapes: "]" and "\\" always, ":" where a
// value could be read as composed.
struct EscapeTable {
    bool always[256] = {};
    bool withColon[256] = {};
    constexpr EscapeTable() {
        always[static_cast<unsigned char>(']')] = always[static_cast<unsigned char>('\\')] = true;
        withColon[static_cast<unsigned char>(']')] = withColon[static_cast<unsigned char>('\\')] = true;
        withColon[static_cast<unsigned char>(':')] = true;
    }
};
constexpr EscapeTable kEscapes;

// Writes `raw` escaped at `out`, which has room for twice its size; returns the end.
char* escape(char* out, std::string_view raw, bool escapeColon) {
    const bool* escapes = escapeColon ? kEscapes.withColon : kEscapes.always;
    const char* p = raw.data();
    const char* end = p + raw.size();
    while (p < end) {
        // Copy the run up to the next character to escape whole.
        const char* run = p;
        while (run < end && !escapes[static_cast<unsigned char>(*run)]) ++run;
        std::memcpy(out, p, static_cast<std::size_t>(run - p));
        out += run - p;
        if (run == end) break;
        *out++ = '\\';
        *out++ = *run;
        p = run + 1;
    }
    return out;
}

class Writer {
public:
    explicit Writer(Blocks& out) : out_(out) {}

    void game(const Game& game) {
        struct Frame {
            const Node* node;
            std::size_t next;
        };
        const Node* root = game.root().get();
        put('(');
        node(*root);
        std::vector<Frame> stack{{root, 0}};
        while (!stack.empty()) {
            Frame& f = stack.back();
            const auto& children = f.node->children();
            if (children.size() == 1) {
                // A single continuation stays in the same sequence.
                f.node = children.front().get();
                node(*f.node);
                continue;
            }
            if (f.next < children.size()) {
                const Node* child = children[f.next++].get();
                newLine();
                put('(');
                node(*child);
                stack.push_back(Frame{child, 0});
                continue;
            }
            put(')');
            stack.pop_back();
        }
        newLine();
    }

private:
    void put(char c) {
        out_.put(c);
        ++column_;
    }
    void put(std::string_view s) {
        out_.put(s);
        column_ += s.size();
    }
    void newLine() {
        out_.put('\n');
        column_ = 0;
    }
    void breakLongLine() {
        if (column_ > kLineLength) newLine();
    }

    // "[raw]" (or "[first:second]"), escaped.
    void value(const Value& v, bool colonMatters) {
        const std::string& raw = v.raw();
        char* start = out_.reserve(2 * raw.size() + 3);
        char* p = start;
        *p++ = '[';
        if (v.isComposed()) {
            p = escape(p, v.first()->raw(), true);
            *p++ = ':';
            p = escape(p, v.second()->raw(), false);
        } else {
            p = escape(p, raw, colonMatters);
        }
        *p++ = ']';
        out_.advance(p);
        // A line break inside the value starts the line the next one is measured on.
        const void* lastBreak = memrchr(start, '\n', static_cast<std::size_t>(p - start));
        if (lastBreak != nullptr) {
            column_ = static_cast<std::size_t>(p - static_cast<const char*>(lastBreak) - 1);
        } else {
            column_ += static_cast<std::size_t>(p - start);
        }
    }

    void node(const Node& n) {
        breakLongLine();
        put(';');
        for (const Property& p : n.properties()) {
            std::string_view name = p.type() == PropertyType::Unknown ? p.name() : propertyName(p.type());
            if (name.empty()) continue;
            breakLongLine();
            put(name);
            if (p.type() == PropertyType::CA) {
                // The text is written in UTF-8 whatever the game was read in, and a
                // reader takes the first CA it meets (wherever it stands) for the file.
                const Value* v = p.value();
                if (v == nullptr || !detail::isUtf8Name(v->raw())) {
                    put("[UTF-8]");
                    continue;
                }
            }
            if (p.values().empty()) {
                put("[]");
                continue;
            }
            bool colonMatters = formMayCompose(valueFormOf(p.type()));
            for (const Value& v : p.values()) value(v, colonMatters);
        }
    }

    Blocks& out_;
    std::size_t column_ = 0;
};

}  // namespace

std::string writeDocument(const Document& document) {
    Blocks out;
    Writer writer(out);
    for (const auto& game : document.games()) writer.game(*game);
    return out.join();
}

std::string writeGame(const Game& game) {
    Blocks out;
    Writer(out).game(game);
    return out.join();
}

bool writeDocument(const Document& document, std::ostream& out) {
    Blocks blocks(out);
    Writer writer(blocks);
    for (const auto& game : document.games()) writer.game(*game);
    return blocks.flush();
}

}  // namespace sgf
