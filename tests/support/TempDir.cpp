/*
 * Makes scratch folders for tests and finds the files of the test tree. The constructor makes a
 * folder and keeps its path, the destructor removes it, and file(), write() and read() work on
 * names below it. Folders are named with namePrefix(), and tempDirsMadeBy() finds a process's
 * leftovers by the same prefix. sourceDir() and testData() lead into the source tree, screenPath()
 * into the build tree.
 */
#include "TempDir.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace kivra::test {

namespace {

std::string namePrefix(pid_t pid) {
    // The dash after the id keeps process 12 from matching the folders of process 123.
    return "kivra-test-" + std::to_string(pid) + "-";
}

}  // namespace

TempDir::TempDir() {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / (namePrefix(::getpid()) + std::to_string(rd()) + std::to_string(rd()));
        std::error_code ec;
        // False when the folder already exists, so two objects never share one; another name is
        // tried instead.
        if (std::filesystem::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("TempDir: cannot create a temporary folder");
}

TempDir::~TempDir() {
    // With an error code remove_all does not throw for file errors, which in a destructor would
    // end the program.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& name) const { return (path_ / name).string(); }

std::string TempDir::write(const std::string& name, const std::string& content) const {
    auto full = path_ / name;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary);
    out << content;
    return full.string();
}

std::string TempDir::read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::set<std::filesystem::path> tempDirContents() {
    std::set<std::filesystem::path> found;
    std::error_code ec;
    // A folder that cannot be read ends the walk, and what was found so far is returned.
    for (std::filesystem::directory_iterator it(std::filesystem::temp_directory_path(ec), ec), end;
         !ec && it != end; it.increment(ec))
        found.insert(it->path());
    return found;
}

std::vector<std::filesystem::path> tempDirsMadeBy(pid_t pid, const std::set<std::filesystem::path>& before) {
    std::vector<std::filesystem::path> found;
    const std::string prefix = namePrefix(pid);
    for (const std::filesystem::path& path : tempDirContents())
        if (path.filename().string().starts_with(prefix) && !before.contains(path)) found.push_back(path);
    return found;
}

std::filesystem::path sourceDir() {
    if (const char* dir = std::getenv("KIVRA_SOURCE_DIR")) return dir;
    // Started by hand from any folder (a benchmark, a test under a debugger):
    // the folder this was built from.
    return KIVRA_TEST_SOURCE_DIR;
}

std::string testData(const std::string& relative) { return (sourceDir() / "tests" / relative).string(); }

std::string screenPath(const std::string& folder, const std::string& name) {
    const std::filesystem::path dir = std::filesystem::path(KIVRA_TEST_BINARY_DIR) / "tests" / folder / "screens";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

}  // namespace kivra::test
