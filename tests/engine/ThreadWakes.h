// How often the threads of this process with a given name have gone to sleep
// of their own accord (the kernel's voluntary context switches): the
// difference over a span counts their wake-ups, so a test can tell a thread
// that sleeps until it is given work from one that polls.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace kivra::test {

// The sum over every thread named `name`; nothing when there is none.
inline std::optional<unsigned long long> threadWakes(const std::string& name) {
    std::optional<unsigned long long> total;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string threadName;
        std::getline(comm, threadName);
        if (threadName != name) continue;
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                total = total.value_or(0) + std::stoull(line.substr(line.find(':') + 1));
        }
    }
    return total;
}

}  // namespace kivra::test
