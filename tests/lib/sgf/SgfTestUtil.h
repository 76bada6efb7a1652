// Small helpers shared by the SGF library's tests.
#pragma once

#include <string>
#include <string_view>

#include "sgf/Sgf.h"

namespace sgftest {

// Reads `content` and writes it back.
inline std::string rewrite(std::string_view content) {
    return sgf::writeDocument(*sgf::readDocument(content).document);
}

// The root node of the first game of `content`.
inline sgf::NodePtr firstRoot(std::string_view content) {
    auto result = sgf::readDocument(content);
    if (result.document->games().empty()) return nullptr;
    return result.document->games().front()->root();
}

}  // namespace sgftest
