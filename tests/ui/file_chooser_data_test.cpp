// The file chooser's model on real temporary folders: listing order and
// filters, the up row and paging, previews of collections (good, broken,
// odd), the tsumego heuristic and selection.
#include "ui/FileChooserDataSource.h"

#include "LogCapture.h"
#include "TempDir.h"

#include "sgf/Sgf.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kivra {
namespace {

namespace fs = std::filesystem;
using Source = FileChooserDataSource;

std::vector<std::string> names(const Source& source) {
    std::vector<std::string> out;
    for (int row = 0; row < source.GetNumRows("files"); ++row) {
        auto cells = source.GetRow("files", row, {"name"});
        out.push_back(cells.empty() ? "<none>" : cells[0]);
    }
    return out;
}

TEST(FileChooserListing, FoldersFirstThenSgfFilesByteOrder) {
    test::TempDir dir;
    fs::create_directory(dir.path() / "b");
    fs::create_directory(dir.path() / "Z dir");
    // "c.SGF" is left out because the extension is matched by case, "notes.txt" because of its
    // type. Among the rest "a.sgf" precedes "ab.sgf" since '.' is a smaller byte than 'b', and the
    // accented name comes last because its first byte, 0xC3, is above all ASCII.
    for (const char* name : {"A.sgf", "a.sgf", "c.SGF", "notes.txt", "\xc3\xa9t\xc3\xa9 game.sgf", "ab.sgf"}) {
        dir.write(name, "(;GM[1])");
    }
    Source source(dir.path().string());
    EXPECT_TRUE(source.hasUpRow());
    EXPECT_EQ(names(source), (std::vector<std::string>{"..", "Z dir", "b", "A.sgf", "a.sgf", "ab.sgf",
                                                      "\xc3\xa9t\xc3\xa9 game.sgf"}));
    // An unknown column is skipped, not filled with an empty cell: three columns asked for, two
    // cells returned.
    EXPECT_EQ(source.GetRow("files", 1, {"type", "name", "bogus"}), (std::vector<std::string>{"Directory", "Z dir"}));
    EXPECT_EQ(source.GetRow("files", 3, {"type"}), (std::vector<std::string>{"SGF File"}));
    EXPECT_EQ(source.GetRow("files", 0, {"name", "type", "path"}),
              (std::vector<std::string>{"..", "Up", dir.path().parent_path().string()}));
    EXPECT_TRUE(source.GetRow("files", 99, {"name"}).empty());
    EXPECT_EQ(source.GetNumRows("other"), 0);
}

TEST(FileChooserListing, UpRowGoingUpAndMissingFolders) {
    test::TempDir dir;
    fs::create_directory(dir.path() / "games");
    // The working directory belongs to the whole process, so it is saved here and put back at the
    // end for the tests that follow.
    const fs::path old = fs::current_path();
    fs::current_path(dir.path());
    {
        test::LogCapture log;
        Source source("./games");
        EXPECT_TRUE(source.hasUpRow());
        EXPECT_EQ(names(source), (std::vector<std::string>{".."}));
        source.goUp();
        EXPECT_EQ(source.currentDirectory(), fs::path("."));
        // "." has an empty parent path, so there is no up row and a second goUp changes nothing.
        EXPECT_FALSE(source.hasUpRow());
        EXPECT_EQ(names(source), (std::vector<std::string>{"games"}));
        source.goUp();  // nothing above "."
        EXPECT_EQ(source.currentDirectory(), fs::path("."));

        // A folder that does not exist counts as empty: no problem text and no warning, and the
        // single row is the up row.
        Source missing("./nowhere");
        EXPECT_TRUE(missing.files().empty());
        EXPECT_EQ(missing.GetNumRows("files"), 1);
        EXPECT_TRUE(missing.listingProblem().empty());
        EXPECT_EQ(log.countAtLeast(spdlog::level::warn), 0u);

        // The same folder as "./games", but written without a parent part, so the up row is gone.
        // With no rows at all there is still one page.
        Source plain("games");
        EXPECT_FALSE(plain.hasUpRow());
        EXPECT_EQ(plain.GetNumRows("files"), 0);
        EXPECT_EQ(plain.filesPageCount(), 1);
    }
    fs::current_path(old);
}

TEST(FileChooserListing, AFolderThatCannotBeListedSaysSo) {
    // Permission bits do not stop root, so the locked folder would be listed and the test would
    // fail.
    if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    test::TempDir dir;
    fs::create_directory(dir.path() / "locked");
    fs::permissions(dir.path() / "locked", fs::perms::none);
    test::LogCapture log;
    Source source((dir.path() / "locked").string());
    EXPECT_FALSE(source.listingProblem().empty());
    // Gives the rights back so that a recursive removal can open the folder again.
    fs::permissions(dir.path() / "locked", fs::perms::owner_all);
}

TEST(FileChooserPaging, PageCountsHaveNoEmptyExtraPage) {
    test::TempDir dir;
    for (int i = 0; i < 10000; ++i) {
        // Starting at 100000 gives every name the same length, so byte order equals number order
        // and g109999 is the last. Empty files will do, since the listing does not need their
        // content.
        std::ofstream((dir.path() / ("g" + std::to_string(100000 + i) + ".sgf")).string()) << "";
    }
    Source withUp(dir.path().string());  // 9999 per page beside the ".." row
    EXPECT_EQ(withUp.filesPageCount(), 2);
    EXPECT_EQ(withUp.GetNumRows("files"), 10000);
    withUp.setFilesPage(2);
    EXPECT_EQ(withUp.filesPage(), 2);
    EXPECT_EQ(withUp.GetNumRows("files"), 2);  // ".." and the last file
    EXPECT_EQ(withUp.GetRow("files", 1, {"name"}), (std::vector<std::string>{"g109999.sgf"}));
    withUp.setFilesPage(3);
    EXPECT_EQ(withUp.filesPage(), 2);

    // Leaves 9999 files, exactly one page. Computing the count as files / 9999 + 1 would give 2
    // here. The refresh must also bring the current page back from 2 to 1.
    fs::remove(dir.path() / "g109999.sgf");
    withUp.RefreshFiles();
    EXPECT_EQ(withUp.filesPageCount(), 1);  // exactly one full page: no empty second one
    EXPECT_EQ(withUp.filesPage(), 1);
    withUp.setFilesPage(2);
    EXPECT_EQ(withUp.filesPage(), 1);
}

// The first game has four moves on its main line: aa and bb, then cc and dd of the first
// variation; ee in the second is not counted. The second game leaves out komi, result and White's
// name to show what stands in for them, and its two passes count as moves.
constexpr const char* kCollection =
    "(;GM[1]FF[4]SZ[13]KM[6.5]PB[Kuro]PW[Shiro]RE[B+R]DT[2024-01-02];B[aa];W[bb]"
    "(;B[cc];W[dd])(;B[ee]))"
    "(;GM[1]SZ[19:13]PB[Only Black];B[];W[])"
    "(;GM[1]SZ[9]AB[aa];AW[bb];B[cc])";

TEST(FileChooserPreview, ACollectionsGamesInTheirColumns) {
    test::TempDir dir;
    const std::string path = dir.write("set.sgf", kCollection);
    Source source(dir.path().string());
    source.selectFile(source.findEntryByPath(path));
    ASSERT_EQ(source.games().size(), 3u);
    EXPECT_EQ(source.selectedGameIndex(), 0);
    const std::vector<std::string> columns = {"title", "players", "result", "moves", "board_size", "komi"};
    // The literal is split after the multiplication sign because a hex escape takes in every hex
    // digit that follows, and "13" would become part of it.
    EXPECT_EQ(source.GetRow("games", 0, columns),
              (std::vector<std::string>{"Game 1 (13x13, 4 moves)", "Kuro vs Shiro", "B+R", "4", "13\xc3\x97" "13",
                                        "6.5"}));
    // Of the size 19:13 only the first number is used, for both sides.
    EXPECT_EQ(source.GetRow("games", 1, columns),
              (std::vector<std::string>{"Game 2 (19x19, 2 moves)", "Only Black vs Unknown", "", "2",
                                        "19\xc3\x97" "19", "0.0"}));
    const auto& third = source.games()[2];
    EXPECT_TRUE(third.hasSetupStones);
    EXPECT_FALSE(third.hasWhiteSetupStones);  // AB in the root: the first child is not looked at
    EXPECT_EQ(source.selectedFilePath(), path);
    EXPECT_EQ(source.gamesPageCount(), 1);
}

TEST(FileChooserPreview, BrokenFilesShowAsSuchAndSelectNoGame) {
    test::TempDir dir;
    const std::string broken = dir.write("broken.sgf", "this is not SGF at all");
    test::LogCapture log;
    Source source(dir.path().string());
    source.selectFile(source.findEntryByPath(broken));
    EXPECT_TRUE(source.games().empty());
    EXPECT_EQ(source.selectedGameIndex(), -1);
    EXPECT_EQ(source.previewProblem(), Source::ReadProblem::unparsable);
    EXPECT_TRUE(log.contains(spdlog::level::err, "Failed to parse SGF file: " + broken));

    // A preview takes any path, listed or not. A file that cannot be opened is reported
    // differently from one that opens but does not parse.
    source.previewSGF((dir.path() / "gone.sgf").string());
    EXPECT_EQ(source.previewProblem(), Source::ReadProblem::unreadable);
    EXPECT_TRUE(log.contains(spdlog::level::err, "Failed to read SGF file: "));

    // The text ends inside a property value, two bytes into a three-byte character, with no
    // closing brackets. Either no game or one is accepted.
    const std::string truncated = dir.write("cut.sgf", "(;GM[1]PB[\xe5\xb7\xa7\xe8\x8a");
    source.previewSGF(truncated);  // whatever is read, nothing throws
    EXPECT_LE(source.games().size(), 1u);
}

TEST(FileChooserPreview, TitleTemplatesThatDoNotFitAreRefused) {
    test::TempDir dir;
    const std::string path = dir.write("one.sgf", "(;GM[1]SZ[9];B[aa])");
    Source source(dir.path().string());
    test::LogCapture log;
    // The template is filled with numbers only, and in printf terms %s and %n would take them for
    // pointers. It is refused and the built-in title is used.
    source.setLabels("Folder", "Game file", "Up one", "%s %n %d");
    source.previewSGF(path);
    EXPECT_EQ(source.games()[0].title, "Game 1 (9x9, 1 moves)");
    // The numbers come in the order game, size twice, moves. A template may stop early, as this
    // one does by leaving out the moves.
    source.setLabels("Folder", "Game file", "Up one", "Partie %d \xe2\x80\x94 %dx%d");
    source.previewSGF(path);
    EXPECT_EQ(source.games()[0].title, "Partie 1 \xe2\x80\x94 9x9");
    source.RefreshFiles();
    EXPECT_EQ(source.GetRow("files", 0, {"type"}), (std::vector<std::string>{"Up one"}));
}

TEST(FileChooserPreview, LongMainLinesAreCountedWithoutRecursion) {
    std::string text = "(;GM[1]SZ[19]";
    // Even steps are Black stones on the same point, odd ones White passes. Counting follows the
    // nodes and does not care whether a move is legal, so all 50000 count. A walk that called
    // itself for each node could run out of stack.
    for (int i = 0; i < 50000; ++i) text += (i % 2 == 0) ? ";B[aa]" : ";W[]";
    text += ")";
    auto result = sgf::readDocument(text);
    ASSERT_TRUE(result.valid);
    EXPECT_EQ(Source::countMovesInGame(*result.document->games()[0]), 50000);
}

TEST(FileChooserPreview, TsumegoHeuristicTable) {
    struct Case {
        const char* what;
        std::string sgf;
        bool tsumego;
    };
    // Builds one game with black and white setup stones in the root and the given number of
    // alternating moves; extra adds root properties such as a result.
    auto problem = [](int moves, const char* extra = "") {
        std::string game = std::string("(;GM[1]SZ[19]AB[aa]AW[bb]") + extra;
        for (int i = 0; i < moves; ++i) game += i % 2 ? ";W[cc]" : ";B[dd]";
        return game + ")";
    };
    const Case cases[] = {
        {"problems", problem(3) + problem(5), true},
        {"a result", problem(3) + problem(5, "RE[B+2]"), false},
        {"average exactly 50", problem(50) + problem(50), true},
        {"average above 50", problem(50) + problem(51), false},
        {"80% with white stones", problem(1) + problem(1) + problem(1) + problem(1) + "(;GM[1]AB[aa];B[cc])", true},
        {"75% with white stones", problem(1) + problem(1) + problem(1) + "(;GM[1]AB[aa];B[cc])", false},
        {"white stones in the first child", "(;GM[1];AW[aa];B[bb])", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const std::string path = dir.write("p.sgf", c.sgf);
        Source source(dir.path().string());
        source.previewSGF(path);
        EXPECT_EQ(source.looksLikeTsumego(), c.tsumego);
    }
    // With no games there is nothing to average, and the answer is no.
    test::TempDir empty;
    EXPECT_FALSE(Source(empty.path().string()).looksLikeTsumego());
}

TEST(FileChooserSelection, EnteringFoldersAndIndexesOutOfRange) {
    test::TempDir dir;
    fs::create_directories(dir.path() / "deep" / "er");
    dir.write("deep/er/x.sgf", "(;GM[1])");
    Source source(dir.path().string());
    source.selectFile(-1);
    source.selectFile(1 << 30);
    EXPECT_EQ(source.selectedFileIndex(), -1);
    // Indexes here count entries of files(), not table rows: 0 is "deep", although row 0 of the
    // table is "..". Selecting a folder enters it and leaves nothing selected.
    source.selectFile(0);  // "deep"
    EXPECT_EQ(source.currentDirectory(), dir.path() / "deep");
    EXPECT_EQ(source.selectedFileIndex(), -1);
    source.selectFile(0);
    ASSERT_EQ(source.files().size(), 1u);
    EXPECT_EQ(source.files()[0].name, "x.sgf");
    // No file has been previewed, so there are no games and the index stays at -1.
    source.setSelectedGame(5);
    EXPECT_EQ(source.selectedGameIndex(), -1);
    source.setCurrentDirectory((dir.path() / "no such").string());
    EXPECT_EQ(source.currentDirectory(), dir.path() / "deep" / "er");
    // The "." in the middle is resolved before paths are compared, so a different spelling of the
    // same path still finds the entry.
    EXPECT_EQ(source.findEntryByPath((dir.path() / "deep" / "." / "er" / "x.sgf").string()), 0);
    EXPECT_EQ(source.findEntryByPath("/nowhere/x.sgf"), -1);
}

}  // namespace
}  // namespace kivra
