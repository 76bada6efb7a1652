// Shared set-up of the game model tests: a model over a scratch games folder
// and a stand-in for the game controller that drives the observers -- the
// model first, then a RecordingObserver in the view's place -- the way the
// controller does for a new game, a move and the scoring of a position.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "RecordTestSupport.h"
#include "RecordingObserver.h"
#include "game/Board.h"
#include "game/KivraModel.h"

namespace kivra::test {

// The controller's side of the conversation with its observers.
class ControllerStandIn {
public:
    explicit ControllerStandIn(KivraModel& model, std::vector<GameObserver*> observers)
        : model_(model), observers_(std::move(observers)) {}

    // A new game with the seated players' names: komi into the state and the
    // old record, onNewGame, handicap stones as the coach would place them,
    // then the record's new game, phase setup and a snapshot.
    void newGame(int size, float komi, const std::vector<Vertex>& handicap = {}) {
        {
            auto lock = model_.lock();
            model_.stateForUpdate().komi = komi;
            model_.stateForUpdate().handicap = static_cast<int>(handicap.size());
        }
        model_.recordForUpdate().setKomi(komi);
        for (GameObserver* o : observers_) o->onNewGame(size);
        placeHandicap(handicap);
        model_.recordForUpdate().startNewGame(model_.boardSize(), model_.state().komi,
                                   static_cast<int>(model_.blackSetup().size()), model_.state().black,
                                   model_.state().white);
        model_.recordForUpdate().setHandicapStones(model_.blackSetup());
        model_.setPhase(GamePhase::setup, "createNewRecord");
        model_.publishSnapshot();
    }

    void seat(int seat, const std::string& name) {
        for (GameObserver* o : observers_) o->onPlayerChanged(seat, name);
    }

    void start() { model_.setPhase(GamePhase::playing, "start"); }

    // An accepted move: onGameMove to everyone, then the position rebuilt from
    // the record (territory switches as the model shows them) to everyone.
    void play(const Move& move, const std::string& comment = {}) {
        for (GameObserver* o : observers_) o->onGameMove(move, comment);
        sendPosition();
    }
    void play(const std::vector<Move>& moves) {
        for (const Move& m : moves) play(m);
    }

    // The position as the coach scored it.
    void score(float score) { sendPosition(score); }

    // The rebuilt position: the board the controller hands to onBoardChange.
    std::unique_ptr<Board> position() const { return model_.positionBoard(); }

private:
    void placeHandicap(const std::vector<Vertex>& stones) {
        {
            auto lock = model_.lock();
            if (stones.size() >= 2) {
                model_.stateForUpdate().komi = 0.5f;
                model_.stateForUpdate().turn = Color::White;
            }
            for (const Vertex& v : stones) model_.boardForUpdate().updateStone(v, Color::Black);
            model_.boardForUpdate().raiseGeneration();
        }
        for (GameObserver* o : observers_) o->onHandicap(stones);
        // The controller hands over the model's own board here.
        for (GameObserver* o : observers_) o->onBoardChange(model_.board());
    }

    void sendPosition(std::optional<float> score = std::nullopt) {
        std::unique_ptr<Board> board = position();
        if (score) {
            board->score = *score;
            board->territoryReady = true;
        }
        for (GameObserver* o : observers_) o->onBoardChange(*board);
    }

    KivraModel& model_;
    std::vector<GameObserver*> observers_;
};

class ModelTest : public RecordTest {
protected:
    void SetUp() override {
        RecordTest::SetUp();
        model = std::make_unique<KivraModel>(19, 0, 6.5f, clock.clock());
        controller =
            std::make_unique<ControllerStandIn>(*model, std::vector<GameObserver*>{model.get(), &view});
    }
    void TearDown() override {
        controller.reset();
        model.reset();
        RecordTest::TearDown();
    }

    // A seated game of `size` lines, begun and in phase playing.
    void startGame(int size = 19, float komi = 6.5f, const std::vector<Vertex>& handicap = {}) {
        controller->seat(0, "Alice");
        controller->seat(1, "Bob");
        controller->newGame(size, komi, handicap);
        controller->start();
    }

    static Move B(int x, int y) { return Move::normal(x, y, Color::Black); }
    static Move W(int x, int y) { return Move::normal(x, y, Color::White); }

    std::unique_ptr<KivraModel> model;
    RecordingObserver view;
    std::unique_ptr<ControllerStandIn> controller;
};

}  // namespace kivra::test
