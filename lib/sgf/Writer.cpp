#include "sgf/Writer.h"

#include "sgf/Charset.h"
#include "sgf/NodeArena.h"

#include <algorithm>

namespace sgf {

namespace {

// A line break between nodes or properties once a line grows past this, to keep
// files readable.
constexpr std::size_t kLineLength = 72;

void appendEscaped(std::string& out, const std::string& raw, bool escapeColon) {
    const char* p = raw.data();
    const char* end = p + raw.size();
    while (p < end) {
        const char* run = p;
        while (run < end && *run != ']' && *run != '\\' && (*run != ':' || !escapeColon)) ++run;
        out.append(p, static_cast<std::size_t>(run - p));
        if (run == end) break;
        out += '\\';
        out += *run;
        p = run + 1;
    }
}

class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}

    void game(const Game& game) {
        struct Frame {
            const Node* node;
            std::size_t next;
        };
        const Node* root = game.root().get();
        out_ += '(';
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
                out_ += '\n';
                lineStart_ = out_.size();
                out_ += '(';
                node(*child);
                stack.push_back(Frame{child, 0});
                continue;
            }
            out_ += ')';
            stack.pop_back();
        }
        out_ += '\n';
        lineStart_ = out_.size();
    }

private:
    void breakLongLine() {
        if (out_.size() - lineStart_ > kLineLength) {
            out_ += '\n';
            lineStart_ = out_.size();
        }
    }

    // The text of a large collection grows by doubling; each new block is backed by
    // large pages where the system can, since filling fresh memory page by page
    // costs more than writing the text.
    void makeRoom() {
        constexpr std::size_t kSlack = 64 * 1024;
        if (out_.capacity() - out_.size() >= kSlack) return;
        std::size_t capacity = std::max<std::size_t>(2 * out_.capacity(), 4 * kSlack);
        std::string bigger;
        bigger.reserve(capacity);
        detail::adviseLargePages(bigger.data(), bigger.capacity());
        bigger.append(out_);
        out_.swap(bigger);
    }

    void node(const Node& n) {
        makeRoom();
        breakLongLine();
        out_ += ';';
        for (const Property& p : n.properties()) {
            if (p.name().empty()) continue;
            breakLongLine();
            out_ += p.name();
            if (p.type() == PropertyType::CA) {
                // The text is written in UTF-8 whatever the game was read in, and a
                // reader takes the first CA it meets (wherever it stands) for the file.
                const Value* v = p.value();
                if (v == nullptr || !detail::isUtf8Name(v->raw())) {
                    out_ += "[UTF-8]";
                    continue;
                }
            }
            if (p.values().empty()) {
                out_ += "[]";
                continue;
            }
            bool colonMatters = formMayCompose(valueFormOf(p.type()));
            for (const Value& v : p.values()) {
                out_ += '[';
                if (v.isComposed()) {
                    appendEscaped(out_, v.first()->raw(), true);
                    out_ += ':';
                    appendEscaped(out_, v.second()->raw(), false);
                } else {
                    appendEscaped(out_, v.raw(), colonMatters);
                }
                out_ += ']';
                if (v.raw().find('\n') != std::string::npos) lineStart_ = out_.rfind('\n') + 1;
            }
        }
    }

    std::string& out_;
    std::size_t lineStart_ = 0;
};

}  // namespace

std::string writeDocument(const Document& document) {
    std::string out;
    Writer writer(out);
    for (const auto& game : document.games()) writer.game(*game);
    return out;
}

std::string writeGame(const Game& game) {
    std::string out;
    Writer(out).game(game);
    return out;
}

}  // namespace sgf
