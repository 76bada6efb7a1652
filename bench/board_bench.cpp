// bench_board: the hot paths of the Board.
//
// Every position the program shows is rebuilt by resetting a Board and
// replaying the moves from the root, so a full replay of a long game must stay
// far below a frame (goal: well under 50 microseconds for 300 moves). The
// interface's stone in hand asks isLegal for points under the pointer; here
// every empty point of a busy position is asked at once.
//
// The game is a fixed pseudo-random 300-move game on 19 x 19 that never fills
// its own eyes, so it holds captures and ko fights like a real one.
#include "BenchMain.h"
#include "game/Board.h"
#include "game/BoardMetrics.h"
#include "game/Bowls.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

using kivra::Board;
using kivra::Color;
using kivra::Move;
using kivra::MoveType;
using kivra::Vertex;

// A point whose every neighbour holds a stone of `c`: filling it would only hurt `c`.
bool isOwnEye(const Board& b, int x, int y, Color c) {
    const int d[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    for (const auto& [dx, dy] : d) {
        if (b.isOnBoard(x + dx, y + dy) && b.colorAt(x + dx, y + dy) != c) return false;
    }
    return true;
}

std::vector<Move> makeGame(int moves) {
    Board board(19);
    std::mt19937 random(20240601);
    std::vector<Move> game;
    Color turn = Color::Black;
    while (static_cast<int>(game.size()) < moves) {
        std::vector<Vertex> candidates;
        for (int x = 0; x < 19; ++x) {
            for (int y = 0; y < 19; ++y) {
                if (board.isLegal({x, y}, turn) && !isOwnEye(board, x, y, turn)) candidates.push_back({x, y});
            }
        }
        const Move m = candidates.empty() ? Move::pass(turn)
                                          : Move::normal(candidates[random() % candidates.size()], turn);
        board.play(m);
        game.push_back(m);
        turn = kivra::opponent(turn);
    }
    return game;
}

const std::vector<Move>& game300() {
    static const std::vector<Move> game = makeGame(300);
    return game;
}

void BM_ResetAndReplay300(benchmark::State& state) {
    const auto& game = game300();
    Board board(19);
    int applied = 0;
    for (auto _ : state) {
        board.reset(19);
        applied = board.replayMoves(game);
        benchmark::DoNotOptimize(applied);
    }
    if (applied != static_cast<int>(game.size())) state.SkipWithError("the game did not replay in full");
    state.counters["captured"] = board.capturedCount(Color::Black) + board.capturedCount(Color::White);
    state.counters["stones"] = board.countStones(Color::Black) + board.countStones(Color::White);
    state.counters["moves/s"] = benchmark::Counter(static_cast<double>(game.size()) * state.iterations(),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ResetAndReplay300)->Unit(benchmark::kMicrosecond);

void BM_Reset(benchmark::State& state) {
    Board board(19);
    for (auto _ : state) {
        board.reset(19);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Reset)->Unit(benchmark::kMicrosecond);

// Legality of every empty point for the side to move, after `state.range(0)` moves.
void BM_LegalityOfEveryEmptyPoint(benchmark::State& state) {
    const auto& game = game300();
    const auto played = static_cast<size_t>(state.range(0));
    Board board(19);
    board.replayMoves(std::span<const Move>(game.data(), played));
    const Color turn = played % 2 == 0 ? Color::Black : Color::White;
    std::vector<Vertex> empty;
    for (int x = 0; x < 19; ++x) {
        for (int y = 0; y < 19; ++y) {
            if (board.colorAt(x, y) == Color::Empty) empty.push_back({x, y});
        }
    }
    int legal = 0;
    for (auto _ : state) {
        legal = 0;
        for (const Vertex& v : empty) legal += board.isLegal(v, turn) ? 1 : 0;
        benchmark::DoNotOptimize(legal);
    }
    state.counters["empty"] = static_cast<double>(empty.size());
    state.counters["legal"] = legal;
    state.counters["points/s"] = benchmark::Counter(static_cast<double>(empty.size()) * state.iterations(),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LegalityOfEveryEmptyPoint)->Arg(150)->Arg(300)->Unit(benchmark::kMicrosecond);

// The view's refresh from the model after one more move of the game.
void BM_UpdateStonesOneMove(benchmark::State& state) {
    const auto& game = game300();
    Board model(19);
    Board before(19);
    Board view(19);
    model.replayMoves(std::span<const Move>(game.data(), 200));
    before.replayMoves(std::span<const Move>(game.data(), 199));
    for (auto _ : state) {
        view.updateStones(before);
        benchmark::DoNotOptimize(view.updateStones(model));
    }
}
BENCHMARK(BM_UpdateStonesOneMove)->Unit(benchmark::kMicrosecond);

// Laying both stone piles, once per new game.
void BM_LayStonePiles(benchmark::State& state) {
    kivra::BoardMetrics metrics(19);
    std::mt19937 rng(1);
    const std::uniform_real_distribution<float> angles(0.0f, 1.0f);
    for (auto _ : state) {
        benchmark::DoNotOptimize(kivra::layStonePiles(metrics, rng, angles));
    }
}
BENCHMARK(BM_LayStonePiles)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return kivra::bench::runBenchmarks(argc, argv);
}
