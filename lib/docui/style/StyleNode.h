// The view of a document node that selector matching needs. The toolkit's
// elements implement it (the functions carry the elements' own names), and
// tests implement it with a few plain structs.
#pragma once

#include <string>

namespace docui {

class StyleNode {
public:
    virtual ~StyleNode() = default;

    // The tag as written in the document ("div", "button"); compared without
    // regard to case.
    virtual const std::string& GetTagName() const = 0;
    // The id attribute, empty when none.
    virtual const std::string& GetId() const = 0;
    virtual bool IsClassSet(const std::string& name) const = 0;
    // "hover", "active", "focus", "checked", "disabled" (no colon).
    virtual bool IsPseudoClassSet(const std::string& name) const = 0;
    // The parent in the document tree, null for the root.
    virtual StyleNode* GetParentNode() const = 0;
    // The attribute's value for attribute selectors; false when the node has
    // no attribute of that name.
    virtual bool GetAttributeForStyle(const std::string& name, std::string& value) const = 0;
};

}  // namespace docui
