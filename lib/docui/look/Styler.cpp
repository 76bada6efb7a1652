/*
 * Builds a document's style sheet and walks its element tree to bring computed styles up to date.
 * PrepareStyleSheet has to run first, because the walk reads the sheet and the ancestor_pseudo
 * flag it leaves in the document's state. The walk goes from parent to child, as each style
 * inherits from the one above, and skips clean subtrees unless forced. On the way back up it marks
 * the boxes that need layout, while version counters and validity flags tell drawing what to
 * rebuild.
 */
#include "docui/look/Styler.h"

#include "docui/Core.h"
#include "docui/FileInterface.h"
#include "docui/Log.h"
#include "docui/StringUtilities.h"

#include <functional>

namespace docui::look {

namespace {

// A text run takes the inherited values of its parent and nothing else: no
// rule of a sheet applies to it.
void TextStyleFrom(const style::ComputedStyle& parent, style::ComputedStyle& out) {
    // The reset gives everything not copied its initial value, so a parent's background or margin
    // does not reach the text. Text skips ComputeStyle, so a property that becomes inherited has
    // to be added to this list as well.
    out = style::ComputedStyle();
    out.color = parent.color;
    out.visibility = parent.visibility;
    out.font_family = parent.font_family;
    out.font_size = parent.font_size;
    out.font_weight = parent.font_weight;
    out.font_style = parent.font_style;
    out.text_align = parent.text_align;
    out.line_height = parent.line_height;
    out.white_space = parent.white_space;
    out.cursor = parent.cursor;
    out.pointer_events = parent.pointer_events;
}

// Stands in for a stored copy of the attributes: Visit compares it with the previous hash to learn
// whether selectors that test this element could now match differently below it.
std::size_t AttributeHash(const Element& element) {
    std::size_t hash = 0;
    std::hash<String> hasher;
    for (const auto& [name, value] : element.GetAttributes()) {
        hash = hash * 31 + hasher(name);
        hash = hash * 31 + hasher(value.Get<String>());
    }
    return hash;
}

bool DrawsOwnState(Kind kind) {
    return kind == Kind::Select || kind == Kind::Checkbox || kind == Kind::Radio || kind == Kind::TextField ||
           kind == Kind::Button;
}

class StyleWalk {
public:
    StyleWalk(DocumentState& document, const String& source, style::ResolveContext context,
              bool fonts_changed)
        : document_(document), source_(source), context_(context), fonts_changed_(fonts_changed) {}

    // Returns whether the element or something below it needs layout.
    bool Visit(Element& element, const style::ComputedStyle* parent_style, bool force, StyleResult& result);

private:
    DocumentState& document_;
    const String& source_;
    // A copy, because Visit writes the root's font size into it during the walk.
    style::ResolveContext context_;
    bool fonts_changed_;
};

bool StyleWalk::Visit(Element& element, const style::ComputedStyle* parent_style, bool force,
                      StyleResult& result) {
    ElementState* state = StateOf(&element);
    bool fresh = false;
    if (!state) {
        auto owned = std::make_unique<ElementState>();
        state = owned.get();
        element.SetLook(std::move(owned));
        state->kind = KindOf(element);
        fresh = true;
    }
    // A clean subtree ends the walk here and reports no layout. A new element goes on regardless
    // of its flags, since it has no style yet.
    if (!force && !fresh && !element.IsSubtreeDirty()) return false;

    const unsigned flags = fresh ? static_cast<unsigned>(Element::kDirtyAll) : element.GetDirtyFlags();
    bool layout = fresh || (flags & Element::kDirtyLayout) || fonts_changed_;
    // Passed down to every child, which passes it on in turn, so once it is set the whole subtree
    // is restyled.
    bool children_force = force;
    unsigned change = style::kStyleUnchanged;

    if (force || fresh || (flags & Element::kDirtyStyle)) {
        // An input's type attribute can change, and its kind with it.
        if (flags & Element::kDirtyStyle) state->kind = KindOf(element);
        style::ComputedStyle next;
        if (state->kind == Kind::Text) {
            TextStyleFrom(parent_style ? *parent_style : style::ComputedStyle(), next);
        } else {
            const Variant* attribute = element.GetAttribute("style");
            String text = attribute ? attribute->Get<String>() : String();
            // The inline text is parsed again only when it differs from the last one. has_inline
            // tells an element that was never read from one whose attribute is empty.
            if (!state->has_inline || text != state->inline_text) {
                state->inline_block =
                    text.empty() ? style::DeclarationBlock() : style::ParseInlineStyle(text, source_, 0);
                state->inline_text = text;
                state->has_inline = true;
            }
            next =
                style::ComputeStyle(element, document_.sheet, &state->inline_block, parent_style, context_);
        }
        // Without an earlier style there is nothing to compare, so a first styling counts as a
        // change of layout, paint and font together.
        change = state->styled ? style::CompareStyles(state->style, next)
                               : unsigned(style::kStyleLayout | style::kStylePaint | style::kStyleFont);
        if (change != style::kStyleUnchanged) state->style = std::move(next);
        state->styled = true;
        if (change & (style::kStyleLayout | style::kStyleFont)) layout = true;
        if (change & style::kStyleFont) state->font_valid = false;
        // Paint changes include z-index, so the drawing order is invalidated along with the
        // geometry. A change of cursor or pointer events alone is stored but does neither.
        if (change & (style::kStyleLayout | style::kStylePaint | style::kStyleFont)) {
            ++state->paint_version;
            document_.list_valid = false;
        }
        std::size_t hash = AttributeHash(element);
        bool attributes_changed = hash != state->attribute_hash;
        state->attribute_hash = hash;
        // Descendants inherit from this element, and selectors further left
        // may test its classes, attributes or (some sheets) pseudo-classes.
        if (change != style::kStyleUnchanged || fresh || attributes_changed ||
            ((flags & Element::kDirtyStyle) && document_.ancestor_pseudo))
            children_force = true;
    }
    if (fonts_changed_) {
        state->font_valid = false;
        ++state->paint_version;
    }
    if ((flags & (Element::kDirtyStyle | Element::kDirtyLayout)) && DrawsOwnState(state->kind))
        ++state->paint_version;  // selection, check mark, value and caret are drawn by the look
    // A button's value and an image's source decide their size.
    if ((flags & Element::kDirtyStyle) && (state->kind == Kind::Button || state->kind == Kind::Image))
        layout = true;
    // Scrolling moves content without changing a size: the bars and the drawing list are redone,
    // and the caller is told of a new placement instead of a layout.
    if (flags & Element::kDirtyScroll) {
        state->bars_valid = false;
        result.placement = true;
        document_.list_valid = false;
    }

    // Only the root has no parent style. Its font size must be in the context before the children
    // are visited, because their rem lengths use it: with a root of 20px, 1.5rem becomes 30px.
    if (!parent_style) context_.root_font_size = state->style.font_size;

    bool below = false;
    // The |= evaluates Visit for every child; a short-circuiting || would stop at the first one
    // that needs layout and leave its siblings unstyled.
    for (int i = 0; i < element.GetNumChildren(); ++i)
        below |= Visit(*element.GetChild(i), &state->style, children_force, result);

    // A select shows its chosen option's text.
    if (below && state->kind == Kind::Select) ++state->paint_version;
    // The box's own change and a change below it are marked apart, but both make the cached
    // intrinsic size stale, since that size depends on the content.
    if (layout) {
        state->layout_dirty = true;
        state->intrinsic_valid = false;
    }
    if (below) {
        state->subtree_dirty = true;
        state->intrinsic_valid = false;
    }
    return layout || below;
}

// Looks at every compound but the last, which is the element the rule styles. For "li:hover span"
// the answer is true, for "span:hover" false. When true, any style-dirty element forces its
// descendants to be restyled.
bool HasAncestorPseudoClass(const style::StyleSheet& sheet) {
    for (const auto& rule : sheet.GetRules()) {
        const auto& compounds = rule.selector.compounds;
        for (size_t i = 0; i + 1 < compounds.size(); ++i)
            if (!compounds[i].pseudo_classes.empty()) return true;
    }
    return false;
}

}  // namespace

// Text is recognised by its class before tags are looked at. Tags and input types compare without
// regard to case, and an input with a missing or unknown type is a text field.
Kind KindOf(const Element& element) {
    if (dynamic_cast<const ElementText*>(&element)) return Kind::Text;
    String tag = StringUtilities::ToLower(element.GetTagName());
    if (tag == "br") return Kind::Break;
    if (tag == "img") return Kind::Image;
    if (tag == "select") return Kind::Select;
    if (tag == "option") return Kind::Option;
    if (tag == "input") {
        String type = StringUtilities::ToLower(element.GetAttribute<String>("type", String("text")));
        if (type == "checkbox") return Kind::Checkbox;
        if (type == "radio") return Kind::Radio;
        if (type == "button" || type == "submit" || type == "reset") return Kind::Button;
        return Kind::TextField;
    }
    return Kind::Generic;
}

// The order of appending matters: at equal specificity the later rule wins, so the default sheet
// goes in first and the document's own sources follow in their order. A linked file that cannot be
// read is logged and skipped, and the others still apply.
void PrepareStyleSheet(ElementDocument& document, DocumentState& state) {
    state.sheet = style::StyleSheet();
    state.sheet.Append(style::DefaultStyleSheet());
    for (const StyleSheetSource& source : document.GetStyleSheetSources()) {
        if (source.path.empty()) {
            state.sheet.Append(source.text, document.GetSourceURL(), source.line);
            continue;
        }
        String text;
        if (GetFileInterface()->LoadFile(source.path, text))
            state.sheet.Append(text, source.path, 1);
        else
            Log::Message(Log::LT_ERROR, "Failed to load style sheet %s (linked from %s, line %d)",
                         source.path.c_str(), document.GetSourceURL().c_str(), source.line);
    }
    state.ancestor_pseudo = HasAncestorPseudoClass(state.sheet);
    state.sheet_ready = true;
}

StyleResult UpdateStyles(Services&, ElementDocument& document, const style::ResolveContext& context,
                         bool force, bool fonts_changed) {
    StyleResult result;
    ElementState& root = State(document);
    // The document's state must already hold its DocumentState, which is dereferenced here without
    // a check.
    StyleWalk walk(*root.document, document.GetSourceURL(), context, fonts_changed);
    result.layout = walk.Visit(document, nullptr, force, result);
    return result;
}

}  // namespace docui::look
