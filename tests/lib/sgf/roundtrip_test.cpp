// Round trips of fixture files through the sgf_roundtrip check tool.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "TempDir.h"

namespace {

// exitCode stays -1 when popen fails or the shell did not exit normally, and -1 matches none of
// the codes 0, 1 and 2 that the tests compare with.
struct ToolRun {
    int exitCode = -1;
    std::string out;
};

ToolRun runTool(const std::string& file) {
    ToolRun run;
    // The single quotes keep a path with spaces in one argument. Messages on stderr are thrown
    // away, so `out` holds just the SGF text the tool wrote.
    std::string command = std::string("'") + SGF_ROUNDTRIP_TOOL + "' '" + file + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    // pclose gives a wait status, not an exit code, so it has to be unpacked before it can be
    // compared.
    int status = pclose(pipe);
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    return run;
}

std::string data(const std::string& name) {
    return kivra::test::testData("lib/sgf/data/" + name);
}

struct FixtureCase {
    const char* file;
    const char* expected;  // the file holding the expected output; null: the input itself
};

TEST(SgfRoundTrip, FixturesWriteAsExpectedAndStayStable) {
    const FixtureCase cases[] = {
        {"collection.sgf", nullptr},
        {"dirty.sgf", "dirty.expected.sgf"},
        {"latin1.sgf", "latin1.expected.sgf"},
    };
    kivra::test::TempDir temp;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ToolRun first = runTool(data(c.file));
        // A failed ASSERT leaves the whole test, so the fixtures after this one are not run.
        ASSERT_EQ(first.exitCode, 0);
        std::string expected;
        std::FILE* f = std::fopen(data(c.expected ? c.expected : c.file).c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) expected.append(buffer, n);
        std::fclose(f);
        EXPECT_EQ(first.out, expected);

        // What was written reads back and writes the same text again.
        ToolRun second = runTool(temp.write(std::string(c.file) + ".out", first.out));
        EXPECT_EQ(second.exitCode, 0);
        EXPECT_EQ(second.out, first.out);
    }
}

TEST(SgfRoundTrip, ExitCodesTellInvalidFromUnreadable) {
    kivra::test::TempDir temp;
    EXPECT_EQ(runTool(data("not-sgf.txt")).exitCode, 1);
    // An empty file still counts as readable: the tool skips mmap, which refuses a length of zero,
    // and hands the reader an empty text. The answer is therefore 1, not 2.
    EXPECT_EQ(runTool(temp.write("empty.sgf", "")).exitCode, 1);
    ToolRun missing = runTool(temp.file("missing.sgf"));
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(runTool(temp.path().string()).exitCode, 2);  // a folder
}

}  // namespace
