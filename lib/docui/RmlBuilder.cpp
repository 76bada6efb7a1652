/*
 * Turns markup into elements, either a whole document or a fragment appended to an existing
 * element. pugixml parses the text first; structure and nesting depth are then checked, and only
 * after that does TreeBuilder walk the nodes and make elements through the Factory. The source
 * string is kept beside the parsed tree, because node offsets point into it: they give the line
 * and column of messages and the exact inner text of each element.
 */
#include "docui/RmlBuilder.h"

#include "docui/Core.h"
#include "docui/ElementDocument.h"
#include "docui/Factory.h"
#include "docui/Log.h"
#include "docui/StringUtilities.h"
#include "docui/SystemInterface.h"

#include <pugixml.hpp>

#include <algorithm>

namespace docui {

namespace {

// White space, comments and processing instructions stay in the tree because InnerSpan finds the
// end of an element from its last child. If comments were dropped, "<p>a<!-- b --></p>" would seem
// to end after "a", where no closing tag stands.
constexpr unsigned kParseFlags = pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_comments |
                                 pugi::parse_pi | pugi::parse_declaration | pugi::parse_doctype;

struct Position {
    int line = 1;
    int column = 1;
};

Position PositionOf(const String& source, size_t offset) {
    offset = std::min(offset, source.size());
    Position position;
    size_t line_start = 0;
    for (size_t i = 0; i < offset; ++i) {
        if (source[i] == '\n') {
            ++position.line;
            line_start = i + 1;
        }
    }
    position.column = static_cast<int>(offset - line_start) + 1;
    return position;
}

// An element's offset points at its name; the tag starts one before.
size_t TagOffset(const pugi::xml_node& node) {
    // A node without a known offset reports a negative one, which becomes 0 here.
    ptrdiff_t offset = node.offset_debug();
    return offset > 0 ? static_cast<size_t>(offset - 1) : 0;
}

bool IsBlank(const char* text) {
    for (; *text; ++text)
        if (!StringUtilities::IsWhitespace(*text)) return false;
    return true;
}

// Drops a UTF-8 byte order mark and turns CR LF and lone CR into LF, so "a\r\nb" becomes "a\nb".
// It has to run before parsing, since offsets are later looked up in the result.
String Normalise(const String& text) {
    size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    String out;
    out.reserve(text.size() - start);
    for (size_t i = start; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

String ReplaceAll(String text, const String& from, const String& to) {
    // The search goes on behind the inserted text, so a replacement that contains `from` is not
    // replaced again. `from` must not be empty.
    for (size_t at = text.find(from); at != String::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Index of the '>' closing the start tag that begins at `offset`.
bool StartTagEnd(const String& source, size_t offset, size_t& out) {
    // Holds the quote character that is open, so the '>' in title="a > b" does not end the tag,
    // and an apostrophe inside double quotes does not close them.
    char quote = 0;
    for (size_t i = offset; i < source.size(); ++i) {
        char c = source[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            out = i;
            return true;
        }
    }
    return false;
}

// Declared ahead because InnerSpan and NodeEnd call each other, one level of the tree at a time.
bool NodeEnd(const pugi::xml_node& node, const String& source, size_t& end);

// Where the content of an element ends (the start of its closing tag).
bool InnerSpan(const pugi::xml_node& node, const String& source, size_t& begin, size_t& end) {
    ptrdiff_t offset = node.offset_debug();
    if (offset < 0) return false;
    size_t tag_end = 0;
    if (!StartTagEnd(source, static_cast<size_t>(offset), tag_end)) return false;
    begin = tag_end + 1;
    // For <tag/> the content is an empty span just behind the tag.
    if (tag_end > 0 && source[tag_end - 1] == '/') {
        end = begin;
        return true;
    }
    // Content ends where the last child ends, or right at the start when there are no children;
    // earlier siblings need no measuring.
    size_t position = begin;
    if (pugi::xml_node last = node.last_child()) {
        if (!NodeEnd(last, source, position)) return false;
    }
    String closing = String("</") + node.name();
    // Confirms that the computed position really is the closing tag. The '>' is not compared,
    // since white space may stand before it.
    if (source.compare(position, closing.size(), closing) != 0) return false;
    end = position;
    return true;
}

bool NodeEnd(const pugi::xml_node& node, const String& source, size_t& end) {
    ptrdiff_t signed_offset = node.offset_debug();
    if (signed_offset < 0) return false;
    size_t offset = static_cast<size_t>(signed_offset);
    // Sets `end` just behind the first marker found from the node's offset on.
    auto past = [&](const char* marker) {
        size_t at = source.find(marker, offset);
        if (at == String::npos) return false;
        end = at + std::char_traits<char>::length(marker);
        return true;
    };
    switch (node.type()) {
        case pugi::node_element: {
            size_t begin = 0;
            size_t inner_end = 0;
            if (!InnerSpan(node, source, begin, inner_end)) return false;
            // Tells <b/> from <b></b>, which both have empty content. In "<b/>" begin is 4 and
            // source[2] is '/', so the node ends there; otherwise the closing tag still has to be
            // skipped.
            if (inner_end == begin && begin >= 2 && source[begin - 2] == '/') {
                end = begin;  // <tag/>
                return true;
            }
            size_t close = source.find('>', inner_end);
            if (close == String::npos) return false;
            end = close + 1;
            return true;
        }
        case pugi::node_pcdata:
            // A literal '<' in text is written as an entity, so the next raw one ends the text.
            end = source.find('<', offset);
            if (end == String::npos) end = source.size();
            return true;
        case pugi::node_cdata:
            return past("]]>");
        case pugi::node_comment:
            return past("-->");
        case pugi::node_pi:
        case pugi::node_declaration:
            return past("?>");
        default:
            return false;
    }
}

// Building, styling and laying out recurse once per level of the element
// tree, so a tree deeper than this would run out of stack; no real document
// comes near it.
constexpr int kMaxElementDepth = 128;

// The first element below `root` that lies more than `allowed` levels under
// it (a child of `root` is one level down), or an empty node. Walks the tree
// without recursion, as it must survive any depth.
pugi::xml_node TooDeep(const pugi::xml_node& root, int allowed) {
    pugi::xml_node node = root.first_child();
    int depth = 1;
    while (node && node != root) {
        if (node.type() == pugi::node_element) {
            // With 2 levels allowed, the <c> in <a><b><c/></b></a> is at depth 3 and is returned.
            // Text nodes are stepped through but not tested.
            if (depth > allowed) return node;
            if (pugi::xml_node child = node.first_child()) {
                node = child;
                ++depth;
                continue;
            }
        }
        // Nothing left below or beside this node: climb until an ancestor has a next sibling or
        // the root is reached.
        while (node != root && !node.next_sibling()) {
            node = node.parent();
            --depth;
        }
        if (node == root) break;
        node = node.next_sibling();
    }
    // An empty node tests false, which callers read as "not too deep".
    return {};
}

String TooDeepMessage() {
    return "elements nested more than " + std::to_string(kMaxElementDepth) + " deep";
}

class TreeBuilder {
public:
    // Keeps a reference, so the string must outlive the builder and be the very text the nodes
    // were parsed from.
    explicit TreeBuilder(const String& source) : source_(source) {}

    void BuildChildren(Element& parent, const pugi::xml_node& node) {
        for (pugi::xml_node child : node.children()) {
            switch (child.type()) {
                case pugi::node_pcdata:
                case pugi::node_cdata: {
                    // White space between tags is layout of the file, not text.
                    if (IsBlank(child.value())) break;
                    String text = child.value();
                    // XML does not define &nbsp;, so the parser leaves it as written; it becomes
                    // U+00A0 in UTF-8 here. CDATA is literal and stays unchanged.
                    if (child.type() == pugi::node_pcdata) text = ReplaceAll(text, "&nbsp;", "\xC2\xA0");
                    parent.AppendChild(Factory::InstanceText(text));
                    break;
                }
                case pugi::node_element:
                    BuildElement(parent, child);
                    break;
                default:
                    break;
            }
        }
    }

    void BuildElement(Element& parent, const pugi::xml_node& node) {
        XMLAttributes attributes;
        for (pugi::xml_attribute attribute : node.attributes())
            attributes.emplace_back(attribute.name(), Variant(String(attribute.value())));
        ElementPtr element = Factory::InstanceElement(&parent, node.name(), node.name(), attributes);
        if (!element) {
            Position position = PositionOf(source_, TagOffset(node));
            Log::Message(Log::LT_WARNING, "No element made for <%s> at line %d, column %d", node.name(),
                         position.line, position.column);
            // The element's whole subtree is skipped with it, while its siblings are still built.
            return;
        }
        // Ownership moves to the parent, so the work continues on the pointer AppendChild returns.
        Element* added = parent.AppendChild(std::move(element));
        if (!added) return;
        BuildChildren(*added, node);
        SetSourceText(*added, node);
    }

    // The element's inner RML reads back exactly as written in the source.
    void SetSourceText(Element& element, const pugi::xml_node& node);

private:
    const String& source_;
};

}  // namespace

// If the span cannot be found, the element's cached inner RML is left as it was.
void TreeBuilder::SetSourceText(Element& element, const pugi::xml_node& node) {
    size_t begin = 0;
    size_t end = 0;
    if (InnerSpan(node, source_, begin, end))
        RmlBuilder::SetSourceRML(element, source_.substr(begin, end - begin));
}

void RmlBuilder::SetSourceRML(Element& element, String rml) {
    element.SetInnerRMLCache(std::move(rml));
}

// The checks come before the first change to `document`, so a failed load returns false with the
// document untouched. From there on, problems are at most logged and building continues.
bool RmlBuilder::BuildDocument(ElementDocument& document, const String& text, const String& source_url) {
    String source = Normalise(text);
    pugi::xml_document xml;
    // pugixml parses a copy of its own, so `source` keeps the text as written.
    pugi::xml_parse_result result =
        xml.load_buffer(source.data(), source.size(), kParseFlags, pugi::encoding_utf8);
    auto fail = [&](size_t offset, const String& what) {
        Position position = PositionOf(source, offset);
        Log::Message(Log::LT_ERROR, "Failed to load document %s: line %d, column %d: %s", source_url.c_str(),
                     position.line, position.column, what.c_str());
        return false;
    };
    if (!result)
        return fail(static_cast<size_t>(std::max<ptrdiff_t>(result.offset, 0)), result.description());

    pugi::xml_node root = xml.document_element();
    // There is no node to point at, so the message gives the end of the text.
    if (!root) return fail(source.size(), "no root element");
    if (String(root.name()) != "rml") return fail(TagOffset(root), "the root element must be <rml>");

    pugi::xml_node head;
    pugi::xml_node body;
    // Accepts at most one <head>, which must come before the single required <body>. Comments are
    // passed over; other elements and visible text are errors.
    for (pugi::xml_node child : root.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            if (!IsBlank(child.value())) {
                // The text node may start with white space, so the position moves on to the first
                // visible character.
                size_t at = static_cast<size_t>(child.offset_debug());
                while (at < source.size() && StringUtilities::IsWhitespace(source[at])) ++at;
                return fail(at, "text outside <head> and <body>");
            }
            continue;
        }
        if (child.type() != pugi::node_element) continue;
        String name = child.name();
        if (name == "head" && !head && !body) {
            head = child;
        } else if (name == "body" && !body) {
            body = child;
        } else {
            return fail(TagOffset(child), "unexpected <" + name + "> inside <rml>");
        }
    }
    if (!body) return fail(TagOffset(root), "the document has no <body>");
    // <body> counts as level 0, as the document does in BuildFragment, so both paths apply the
    // same limit.
    if (pugi::xml_node deep = TooDeep(body, kMaxElementDepth)) return fail(TagOffset(deep), TooDeepMessage());

    document.source_url_ = source_url;
    // Stays true until the tree is complete. Nothing returns between here and the reset below, and
    // an early return added there would have to clear it.
    document.being_built_ = true;
    // Linked and inline sheets go into one list in source order. Without a <head> the node is
    // empty and the loop does not run.
    for (pugi::xml_node child : head.children()) {
        if (child.type() != pugi::node_element) continue;
        String name = child.name();
        int line = PositionOf(source, TagOffset(child)).line;
        if (name == "title") {
            document.title_ = StringUtilities::StripWhitespace(child.child_value());
        } else if (name == "link") {
            String href = child.attribute("href").value();
            if (href.empty()) continue;
            StyleSheetSource sheet;
            // The href is combined with the document's own URL by the system interface.
            GetSystemInterface()->JoinPath(sheet.path, source_url, href);
            sheet.line = line;
            document.style_sheets_.push_back(std::move(sheet));
        } else if (name == "style") {
            StyleSheetSource sheet;
            for (pugi::xml_node part : child.children())
                if (part.type() == pugi::node_pcdata || part.type() == pugi::node_cdata)
                    sheet.text += part.value();
            pugi::xml_node first = child.first_child();
            // Counts from where the content starts rather than from the tag; an empty <style>
            // falls back to the tag's line.
            sheet.line = first ? PositionOf(source, static_cast<size_t>(first.offset_debug())).line : line;
            document.style_sheets_.push_back(std::move(sheet));
        } else if (name != "meta" && name != "script") {
            Log::Message(Log::LT_WARNING, "%s: line %d: <%s> in <head> is ignored", source_url.c_str(), line,
                         name.c_str());
        }
    }

    // The document itself stands for <body>: it takes the attributes and children, and no separate
    // body element is made.
    for (pugi::xml_attribute attribute : body.attributes())
        document.SetAttribute(attribute.name(), String(attribute.value()));
    TreeBuilder builder(source);
    builder.BuildChildren(document, body);
    builder.SetSourceText(document, body);
    document.being_built_ = false;
    return true;
}

// Appends to `parent` and leaves its present children alone. On failure it returns false before
// anything is appended.
bool RmlBuilder::BuildFragment(Element& parent, const String& rml) {
    static const String kOpen = "<docui-fragment>";
    static const String kClose = "</docui-fragment>";
    // The wrapper gives the parser a single root, so a fragment such as "a<b/>c" with loose text
    // and several nodes is accepted.
    String source = kOpen + rml + kClose;
    pugi::xml_document xml;
    pugi::xml_parse_result result =
        xml.load_buffer(source.data(), source.size(), kParseFlags, pugi::encoding_utf8);
    if (!result) {
        size_t offset = static_cast<size_t>(std::max<ptrdiff_t>(result.offset, 0));
        // The opening wrapper is 16 bytes long, so offset 20 in `source` is offset 4 in the
        // caller's text. Positions inside the wrapper become 0.
        offset = offset > kOpen.size() ? offset - kOpen.size() : 0;
        Position position = PositionOf(rml, offset);
        String who = "<" + parent.GetTagName() +
                     (parent.GetId().empty() ? "" : " id=\"" + parent.GetId() + "\"") + ">";
        Log::Message(Log::LT_ERROR, "Cannot set the inner RML of %s: line %d, column %d: %s", who.c_str(),
                     position.line, position.column, result.description());
        return false;
    }
    // The document itself is level 0.
    int parentDepth = 0;
    // Counts the levels from `parent` up to its document, or up to the topmost ancestor when it is
    // in none.
    for (const Element* above = &parent; above && above != above->GetOwnerDocument(); above = above->GetParentNode())
        ++parentDepth;
    // The fragment gets the levels that remain: below a parent at level 3, 125 are left. At the
    // limit 0 remain, so text is still accepted but elements are not.
    if (pugi::xml_node deep = TooDeep(xml.document_element(), std::max(0, kMaxElementDepth - parentDepth))) {
        const size_t offset = TagOffset(deep);
        Position position = PositionOf(rml, offset > kOpen.size() ? offset - kOpen.size() : 0);
        Log::Message(Log::LT_ERROR, "Cannot set the inner RML of <%s>: line %d, column %d: %s",
                     parent.GetTagName().c_str(), position.line, position.column, TooDeepMessage().c_str());
        return false;
    }
    // The builder needs the wrapped text, not `rml`, because the node offsets count the wrapper.
    TreeBuilder builder(source);
    builder.BuildChildren(parent, xml.document_element());
    return true;
}

}  // namespace docui
