// Helpers for the style and font tests: a recorder of the toolkit's
// diagnostics, a small document node for selector matching, and the path of
// a shipped font.
#pragma once

#include "TempDir.h"
#include "docui/style/Diagnostics.h"
#include "docui/style/StyleNode.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace docui::test {

// Only builds the path; it does not check that the file exists.
inline std::string ShippedFont(const std::string& name) {
    return (kivra::test::sourceDir() / "config/fonts" / name).string();
}

// Records every diagnostic while it lives; the previous handler comes back
// on destruction.
class DiagnosticRecorder {
public:
    // Installing a handler returns the one it replaces, which is kept for the destructor.
    // Recorders may nest, and then only the innermost one records; they must end in reverse order,
    // which block scope ensures.
    DiagnosticRecorder() {
        previous_ =
            style::SetDiagnosticHandler([this](style::DiagnosticLevel level, const std::string& text) {
                messages_.push_back({level, text});
            });
    }
    ~DiagnosticRecorder() { style::SetDiagnosticHandler(previous_); }
    // The installed handler holds `this`, so a copy would not be the object that records, and its
    // destructor would restore the handler a second time. Deleting the copies also rules out
    // implicit moves.
    DiagnosticRecorder(const DiagnosticRecorder&) = delete;
    DiagnosticRecorder& operator=(const DiagnosticRecorder&) = delete;

    struct Message {
        style::DiagnosticLevel level;
        std::string text;
    };
    const std::vector<Message>& messages() const { return messages_; }
    size_t count() const { return messages_.size(); }
    // Searches for a substring, so a test may give only the start of a message, such as its file
    // and line.
    bool contains(const std::string& needle) const {
        for (const auto& m : messages_)
            if (m.text.find(needle) != std::string::npos) return true;
        return false;
    }
    std::string dump() const {
        std::string out;
        for (const auto& m : messages_) out += m.text + "\n";
        return out;
    }
    void clear() { messages_.clear(); }

private:
    std::vector<Message> messages_;
    style::DiagnosticHandler previous_;
};

struct TestNode : StyleNode {
    std::string tag;
    std::string id;
    std::set<std::string> classes;
    std::set<std::string> pseudo;
    std::map<std::string, std::string> attributes;
    // Not owned; the parent must outlive this node. Null marks the root, where the walk up through
    // the ancestors ends.
    TestNode* parent = nullptr;

    TestNode(std::string tag_name, TestNode* parent_node = nullptr)
        : tag(std::move(tag_name)), parent(parent_node) {}

    const std::string& GetTagName() const override { return tag; }
    const std::string& GetId() const override { return id; }
    bool IsClassSet(const std::string& name) const override { return classes.count(name) > 0; }
    bool IsPseudoClassSet(const std::string& name) const override { return pseudo.count(name) > 0; }
    StyleNode* GetParentNode() const override { return parent; }
    // The return value tells a missing attribute from one that is present but empty. `value` is
    // left untouched when the attribute is missing.
    bool GetAttributeForStyle(const std::string& name, std::string& value) const override {
        auto it = attributes.find(name);
        if (it == attributes.end()) return false;
        value = it->second;
        return true;
    }
};

}  // namespace docui::test
