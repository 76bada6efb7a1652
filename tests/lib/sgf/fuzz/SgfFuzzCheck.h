// The properties every input must keep, shared by the fuzz target and the corpus
// regression test: reading never fails hard, a summary read tells what the full
// read holds, what is written reads back as the same document, and writing that
// again gives the same text.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "sgf/Sgf.h"

namespace sgffuzz {

// Calls `visit` for every node of every game, without recursion.
template <typename Visit>
void forEachNode(const sgf::Document& document, Visit visit) {
    for (const auto& game : document.games()) {
        std::vector<const sgf::Node*> pending{game->root().get()};
        while (!pending.empty()) {
            const sgf::Node* node = pending.back();
            pending.pop_back();
            visit(*node);
            for (const auto& child : node->children()) pending.push_back(child.get());
        }
    }
}

// Touches the board size of every game and every typed reading of every value.
inline void exercise(const sgf::Document& document) {
    for (const auto& game : document.games()) (void)game->boardSize();
    forEachNode(document, [](const sgf::Node& node) {
        for (const auto& p : node.properties()) {
            for (const auto& v : p.values()) {
                (void)v.number(), (void)v.real(), (void)v.doubleValue(), (void)v.color();
                (void)v.simpleText(), (void)v.text(), (void)v.point(), (void)v.stone(), (void)v.move();
                (void)sgf::boardSizeFromValue(v);
                (void)sgf::GameResult::fromText(v.raw());
            }
        }
    });
}

// Whether a CA names a charset other than UTF-8 somewhere: such a document is
// written with CA[UTF-8], so it does not read back equal.
inline bool namesOtherCharset(const sgf::Document& document) {
    bool other = false;
    forEachNode(document, [&](const sgf::Node& node) {
        if (const auto* ca = node.property(sgf::PropertyType::CA)) {
            if (!ca->value() || ca->values().size() != 1 || ca->value()->raw() != "UTF-8") other = true;
        }
    });
    return other;
}

// Nodes of the main line holding B or W, counted over the whole tree.
inline int mainLineMoves(const sgf::Node& root) {
    int moves = 0;
    for (const sgf::Node* node = &root; node != nullptr; node = node->firstChild().get()) {
        if (node->property(sgf::PropertyType::B) || node->property(sgf::PropertyType::W)) ++moves;
    }
    return moves;
}

inline bool sameProperties(const sgf::Node& a, const sgf::Node& b) {
    const auto pa = a.properties();
    const auto pb = b.properties();
    return std::equal(pa.begin(), pa.end(), pb.begin(), pb.end());
}

// Empty when the summary of `input` tells what its full read `full` holds.
inline std::string summaryDisagreement(std::string_view input, const sgf::ReadResult& full) {
    const sgf::SummaryResult summary = sgf::readSummaries(input);
    if (summary.valid != full.valid) return "summary validity differs";
    if (summary.charset != full.charset) return "summary charset differs";
    if (summary.messages.size() != full.messages.size()) return "summary messages differ";
    for (std::size_t i = 0; i < full.messages.size(); ++i) {
        const sgf::Message& a = summary.messages[i];
        const sgf::Message& b = full.messages[i];
        if (a.line != b.line || a.column != b.column || a.severity != b.severity || a.text != b.text)
            return "summary message differs: " + a.text;
    }
    const auto& games = full.document->games();
    if (summary.games.size() != games.size()) return "summary games differ";
    for (std::size_t i = 0; i < games.size(); ++i) {
        const sgf::Node& root = *games[i]->root();
        const sgf::Node& kept = *summary.games[i].game->root();
        if (!sameProperties(root, kept)) return "summary root differs";
        if (root.hasChildren() != kept.hasChildren() || kept.children().size() > 1)
            return "summary keeps other children";
        if (root.hasChildren() &&
            (!sameProperties(*root.firstChild(), *kept.firstChild()) || kept.firstChild()->hasChildren()))
            return "summary first child differs";
        if (summary.games[i].mainLineMoves != mainLineMoves(root)) return "summary moves differ";
    }
    return {};
}

// Empty when the input keeps every property; otherwise what broke.
inline std::string check(std::string_view input) {
    sgf::ReadResult first = sgf::readDocument(input);
    if (!first.document) return "no document";
    if (std::string disagreement = summaryDisagreement(input, first); !disagreement.empty())
        return disagreement;
    if (first.valid != !first.document->games().empty()) return "validity disagrees with the games";
    exercise(*first.document);
    std::string written = sgf::writeDocument(*first.document);
    sgf::ReadResult second = sgf::readDocument(written);
    if (second.valid != first.valid) return "written text changes validity";
    if (second.document->games().size() != first.document->games().size())
        return "written text changes games";
    if (!namesOtherCharset(*first.document) && !sgf::equalDocuments(*first.document, *second.document)) {
        return "written text reads back different";
    }
    if (sgf::writeDocument(*second.document) != written) return "writing is not stable";

    // Promote the last child of every root to the front, and write again.
    for (const auto& game : first.document->games()) {
        auto root = game->root();
        if (root->children().size() > 1) {
            if (!root->insertChild(root->children().back(), root->firstChild())) return "promotion refused";
        }
    }
    sgf::ReadResult third = sgf::readDocument(sgf::writeDocument(*first.document));
    if (!namesOtherCharset(*first.document) && !sgf::equalDocuments(*first.document, *third.document)) {
        return "changed tree reads back different";
    }
    return {};
}

}  // namespace sgffuzz
