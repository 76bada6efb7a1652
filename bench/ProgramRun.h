// Runs the real program (build/kivra) in a scratch folder of its own, the
// way a person starts it, and reads what the kernel knows of it: CPU time,
// resident memory, and the lines of its log. The program benchmarks
// (start-up, idle, memory) are built on this; they need an X display, so
// run them under scripts/with-xvfb.sh.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kivra::bench {

namespace fs = std::filesystem;

inline bool haveDisplay() {
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && *display != '\0') return true;
    std::fprintf(stderr, "No X display: run this benchmark under scripts/with-xvfb.sh\n");
    return false;
}

inline std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A scratch folder with the shipped configuration linked in, a settings file
// with sound off and two configurations: bench.json with no engines (so
// figures measure the program, not GNU Go) and shipped.json, the shipped one
// as it stands (GNU Go as coach and kibitz). Removed when it goes.
class Scratch {
public:
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "kivra-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        dir = pattern;
        fs::create_symlink(fs::path(KIVRA_SOURCE_PATH) / "config", dir / "config");
        fs::create_directories(dir / "games");
        writeText(dir / "user.json", "{\"sound_enabled\": false}\n");
        writeText(dir / "bench.json", std::string("{\"$include\": \"") + KIVRA_SOURCE_PATH +
                                          "/config/en.json\", \"bots\": []}\n");
        writeText(dir / "shipped.json",
                  std::string("{\"$include\": \"") + KIVRA_SOURCE_PATH + "/config/en.json\"}\n");
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    fs::path dir;
};

// The running program; killed when it goes, if it has not ended.
class Program {
public:
    // Starts build/kivra in `dir` with the configuration `config` (a file of
    // the scratch folder) and `extra` arguments, its output sent to
    // dir/output.log.
    Program(const fs::path& dir, const std::vector<std::string>& extra, const std::string& config = "bench.json")
        : dir_(dir) {
        std::vector<std::string> args = {KIVRA_PROGRAM_PATH, "--config", config, "--user-settings",
                                         "user.json", "-v", "info"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::fflush(nullptr);  // the child must not print our buffered output again
        started_ = std::chrono::steady_clock::now();
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(dir.c_str()) != 0) _exit(127);
            if (std::freopen("output.log", "w", stdout) == nullptr) _exit(127);
            if (std::freopen("output.log", "a", stderr) == nullptr) _exit(127);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Program() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }
    double secondsSinceStart() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    }

    // The program's log so far.
    std::string log() const { return readText(dir_ / "last_run.log") + readText(dir_ / "output.log"); }

    // Waits until the log holds `text`; the rest of that log line, or nothing
    // after `seconds` or when the program ended.
    std::optional<std::string> waitForLog(const std::string& text, double seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string all = log();
            const auto at = all.find(text);
            if (at != std::string::npos) {
                const auto end = all.find('\n', at);
                return all.substr(at + text.size(), end == std::string::npos ? std::string::npos
                                                                                 : end - at - text.size());
            }
            if (ended()) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }

    // Waits for the file to appear (a screenshot the script wrote).
    bool waitForFile(const fs::path& path, double seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (fs::exists(path)) return true;
            if (ended()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    bool ended() {
        if (ended_) return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            ended_ = true;
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return ended_;
    }
    // Waits for the end; the exit code, or -1 after `seconds`.
    int wait(double seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!ended() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return ended_ ? exitCode_ : -1;
    }

    // User plus system CPU seconds the process has used so far.
    double cpuSeconds() const {
        const std::string stat = readText("/proc/" + std::to_string(pid_) + "/stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos) return 0.0;
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) utime = std::stoull(field);
            if (i == 15) stime = std::stoull(field);
        }
        return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }

    // Every thread of the process: its id, its name (what the kernel calls
    // it: the program's own names, or the executable's for unnamed threads)
    // and the times it has gone to sleep of its own accord so far (one per
    // wait, so the difference over a span counts its wake-ups).
    struct ThreadWakes {
        std::string id;
        std::string name;
        unsigned long long wakes = 0;
        // Nanoseconds on a CPU so far, from the scheduler's own clock
        // (schedstat), not the tick-sampled utime + stime: a thread woken by
        // a timer is often the one running when the tick samples, so short
        // wakes are over-charged there.
        unsigned long long runNs = 0;
    };
    std::vector<ThreadWakes> threadWakes() const {
        std::vector<ThreadWakes> threads;
        const fs::path tasks = "/proc/" + std::to_string(pid_) + "/task";
        std::error_code error;
        for (const auto& task : fs::directory_iterator(tasks, error)) {
            ThreadWakes thread;
            thread.id = task.path().filename().string();
            thread.name = readText(task.path() / "comm");
            while (!thread.name.empty() && thread.name.back() == '\n') thread.name.pop_back();
            std::istringstream status(readText(task.path() / "status"));
            std::string line;
            while (std::getline(status, line)) {
                if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                    thread.wakes = std::stoull(line.substr(line.find(':') + 1));
            }
            std::istringstream(readText(task.path() / "schedstat")) >> thread.runNs;
            threads.push_back(std::move(thread));
        }
        return threads;
    }

    // A "Vm..." figure of /proc/<pid>/status in MiB (VmRSS now, VmHWM the peak).
    double memoryMiB(const char* key) const {
        std::istringstream status(readText("/proc/" + std::to_string(pid_) + "/status"));
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind(key, 0) == 0) return std::stod(line.substr(line.find(':') + 1)) / 1024.0;
        }
        return 0.0;
    }

private:
    fs::path dir_;
    pid_t pid_ = -1;
    bool ended_ = false;
    int exitCode_ = -1;
    std::chrono::steady_clock::time_point started_;
};

}  // namespace kivra::bench
