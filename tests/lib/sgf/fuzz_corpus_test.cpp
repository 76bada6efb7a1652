// The fuzz target's checks over its seed corpus, the fixtures and some hostile inputs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "TempDir.h"
#include "fuzz/SgfFuzzCheck.h"

namespace {

// Runs the fuzz target's checks as ordinary tests, first over files on disk and then over built
// inputs with extreme nesting, long runs, embedded NULs, bad encodings and odd board sizes. An
// empty string from the check means success.
TEST(SgfFuzzChecks, HoldForCorpusAndFixtures) {
    int files = 0;
    for (const char* folder : {"lib/sgf/fuzz/corpus", "lib/sgf/data"}) {
        for (const auto& entry : std::filesystem::directory_iterator(kivra::test::testData(folder))) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(sgffuzz::check(content), "") << entry.path();
            ++files;
        }
    }
    // Guards against passing on empty folders, where the loop would check nothing.
    EXPECT_GE(files, 6);
}

TEST(SgfFuzzChecks, HoldForHostileInputs) {
    // The explicit length keeps the NUL bytes; without it the string would end at the first one.
    const std::string inputs[] = {
        std::string(100000, '('),
        "(;" + std::string(100000, '('),
        "(;C[" + std::string(100000, '\\'),
        "(;C[" + std::string(50000, ']') + ")",
        "(;" + std::string(50000, '[') + ")",
        std::string("(;C[\0]\0B[\0])", 13),
        "(;CA[UTF-16]C[x])",
        "(;CA[" + std::string(1000, 'x') + "]C[x])",
        "(;CA[UTF-8]C[\xC0\x80\xED\xA0\x80\xF4\x90\x80\x80])",
        "(;SZ[0]B[tt];SZ[-5]W[tt])",
        "(;SZ[99999999999999999999999]B[tt])",
    };
    for (const auto& input : inputs) EXPECT_EQ(sgffuzz::check(input), "") << input.substr(0, 40);
}

}  // namespace
