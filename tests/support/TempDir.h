// TempDir: a fresh folder under the system's temporary directory, removed with
// everything in it when the object goes out of scope. Its name carries the id
// of the process that made it ("kivra-test-<pid>-<random>"). A test process
// started by a test, which may be killed or replaced before its destructors
// run, is given the starter's folder as its TMPDIR, so that what it leaves
// goes with the starter's folder.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace kivra::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // path() / name as a UTF-8 string.
    std::string file(const std::string& name) const;
    // Writes `content` to path() / name (creating folders on the way); returns the full path.
    std::string write(const std::string& name, const std::string& content) const;
    // Reads path() / name whole; empty when it cannot be read.
    std::string read(const std::string& name) const;

private:
    std::filesystem::path path_;
};

// What lies in the system's temporary directory now. Taken before a child
// starts, it keeps a folder that an earlier process with the same id left
// there from being counted as the child's.
std::set<std::filesystem::path> tempDirContents();
// The folders TempDir made in process `pid` that are still in the system's
// temporary directory, apart from those in `before`.
std::vector<std::filesystem::path> tempDirsMadeBy(pid_t pid, const std::set<std::filesystem::path>& before = {});

// The repository's top folder (from the KIVRA_SOURCE_DIR environment variable
// CTest sets; else the folder the build was configured from).
std::filesystem::path sourceDir();
// A file of the test tree: sourceDir() / "tests" / relative.
std::string testData(const std::string& relative);
// Where a window test writes its picture `name`: the build folder's
// tests/<folder>/screens (created on demand), so a run never litters the
// source tree.
std::string screenPath(const std::string& folder, const std::string& name);

}  // namespace kivra::test
