// Small helpers for tests that start processes: elapsed time, whether a
// process is gone, and scoped changes of the environment and working folder.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace kivra::test {

using Clock = std::chrono::steady_clock;

inline int msSince(Clock::time_point start) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// True when the process no longer runs (it is missing or a zombie).
inline bool processGone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

inline bool waitGone(pid_t pid, int ms) {
    for (auto start = Clock::now(); msSince(start) < ms;
         std::this_thread::sleep_for(std::chrono::milliseconds(10)))
        if (processGone(pid)) return true;
    return processGone(pid);
}

// Our open descriptors.
inline std::set<int> openDescriptors() {
    std::set<int> fds;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        fds.insert(std::stoi(entry.path().filename().string()));
    return fds;
}

// Sets or removes an environment variable for the duration of a test.
class EnvOverride {
public:
    EnvOverride(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~EnvOverride() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }
    EnvOverride(const EnvOverride&) = delete;
    EnvOverride& operator=(const EnvOverride&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Changes the working folder (the application folder) for the duration of a test.
class CwdOverride {
public:
    explicit CwdOverride(const std::filesystem::path& folder) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~CwdOverride() { std::filesystem::current_path(old_); }
    CwdOverride(const CwdOverride&) = delete;
    CwdOverride& operator=(const CwdOverride&) = delete;

private:
    std::filesystem::path old_;
};

}  // namespace kivra::test
