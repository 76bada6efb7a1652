// A coach double for the navigation tests: an engine without a process that
// keeps the moves it was told as its position (play pushes, undo pops, a
// synchronisation replaces them with the record's), records every call, and
// refuses what the test tells it to.
#pragma once

#include "engine/Player.h"
#include "game/Board.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kivra::test {

class RecordingEngine : public Engine {
public:
    explicit RecordingEngine(std::string name)
        : Engine(std::move(name), PlayerKind::Any | PlayerKind::Engine) {}

    Move genmove(Color colorToMove) override {
        calls.push_back("genmove " + colorToString(colorToMove));
        Move move = Move::pass(colorToMove);
        if (!answers.empty()) {
            move = answers.front();
            answers.erase(answers.begin());
        }
        // Like a GTP engine, it plays its own answer.
        if (move.type == MoveType::NORMAL || move.type == MoveType::PASS) position.push_back(move);
        return move;
    }
    bool play(const Move& move) override {
        const std::string call = "play " + moveToString(move);
        calls.push_back(call);
        if (onCall) onCall(call);
        if (refuse && refuse(call)) return false;
        position.push_back(move);
        return true;
    }
    bool undo() override {
        calls.push_back("undo");
        if (onCall) onCall("undo");
        if ((refuse && refuse("undo")) || position.empty()) return false;
        position.pop_back();
        return true;
    }
    FinalScore finalScore() override { return {}; }
    bool applyTerritory(Board&) override { return false; }

    // The commands seen, one text each ("play B C7", "undo", "genmove W", "sync").
    std::vector<std::string> calls;
    // Moves it stands at.
    std::vector<Move> position;
    // Refuses a command when this answers true (it sees the command's text).
    std::function<bool(const std::string&)> refuse;
    // Runs before a play or undo is decided.
    std::function<void(const std::string&)> onCall;
    // Successive genmove answers (a pass when none is left).
    std::vector<Move> answers;
};

}  // namespace kivra::test
