// bench_memory: the program's resident memory after a 300-move game, and
// what a second such game adds. Each game is an SGF of 300 random legal moves
// on 19x19 (made here with our board, fixed seeds), opened with "load_sgf"
// and stepped to its end, as a person opening and replaying a game; no
// engines are configured, so the figures are the program's own.
//
//   scripts/with-xvfb.sh build/bench/bench_memory
//
// Goal: report the first figure; the second game adds under 5 MB.
#include "ProgramRun.h"
#include "game/Board.h"

#include <cstdio>
#include <random>
#include <string>

namespace {

using namespace kivra;

std::string randomGame(unsigned seed, int moves) {
    Board board(19);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> coordinate(0, 18);
    std::string sgf = "(;GM[1]FF[4]SZ[19]KM[6.5]PB[Black]PW[White]";
    Color colour = Color::Black;
    for (int played = 0; played < moves;) {
        Vertex v{coordinate(random), coordinate(random)};
        for (int tries = 0; tries < 400 && !board.isLegal(v, colour); ++tries)
            v = Vertex{coordinate(random), coordinate(random)};
        if (!board.isLegal(v, colour)) break;
        board.play(Move{MoveType::NORMAL, v, colour});
        sgf += colour == Color::Black ? ";B[" : ";W[";
        sgf += vertexToSgfPoint(v, 19) + "]";
        colour = colour == Color::Black ? Color::White : Color::Black;
        ++played;
    }
    return sgf + ")\n";
}

}  // namespace

int main() {
    using namespace kivra::bench;
    if (!haveDisplay()) return 1;
    Scratch scratch;
    writeText(scratch.dir / "first.sgf", randomGame(1, 300));
    writeText(scratch.dir / "second.sgf", randomGame(2, 300));
    const fs::path one = scratch.dir / "one.ppm";
    const fs::path two = scratch.dir / "two.ppm";
    writeText(scratch.dir / "games.scn",
              "wait_until syncing_ui == false\n"
              "load_sgf first.sgf\nsettle 2000\nnavigate_end\nsettle 3000\nexpect move_count >= 300\n"
              "screenshot " + one.string() + "\nwait 3000\n"
              "load_sgf second.sgf\nsettle 2000\nnavigate_end\nsettle 3000\nexpect move_count >= 300\n"
              "screenshot " + two.string() + "\nwait 3000\nquit_when_done\n");
    Program program(scratch.dir, {"--script", "games.scn"});
    if (!program.waitForFile(one, 120.0)) {
        std::printf("the first game never reached its end:\n%s\n", program.log().c_str());
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double first = program.memoryMiB("VmRSS");
    if (!program.waitForFile(two, 120.0)) {
        std::printf("the second game never reached its end:\n%s\n", program.log().c_str());
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double second = program.memoryMiB("VmRSS");
    const double peak = program.memoryMiB("VmHWM");
    const int code = program.wait(60.0);
    std::printf("resident after the first 300-move game: %.1f MiB\n", first);
    std::printf("after the second: %.1f MiB (%+.1f MiB; goal: under +5 MB)\n", second, second - first);
    std::printf("peak resident: %.1f MiB; scenario exit code %d\n", peak, code);
    return code == 0 ? 0 : 1;
}
