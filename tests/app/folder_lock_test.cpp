// One program at a time in a folder: a second claim sees the first's
// process and is refused; the folder is free again however the first ended,
// kill -9 included; and a refused start's request to come forward reaches
// the holder without ending it.
#include "app/FolderLock.h"

#include "TempDir.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace kivra {
namespace {

namespace fs = std::filesystem;

// A child process that claims the folder and then waits for its parent's
// word; it reports on a pipe whether it held the folder, and later whether
// a request to come forward arrived.
class Holder {
public:
    explicit Holder(const fs::path& folder) {
        int toChild[2];
        int fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            ::close(toChild[1]);
            ::close(fromChild[0]);
            if (chdir(folder.c_str()) != 0) _exit(120);
            FolderLock lock;
            const char held = lock.state() == FolderLock::State::Held ? 'h' : 'n';
            if (::write(fromChild[1], &held, 1) != 1) _exit(121);
            // Until the parent says "go on": a request to come forward is
            // noted, never an end.
            char word = 0;
            if (::read(toChild[0], &word, 1) != 1) _exit(122);
            const char asked = takeComeForwardRequest() ? 'y' : 'n';
            if (::write(fromChild[1], &asked, 1) != 1) _exit(123);
            _exit(0);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        toChild_ = toChild[1];
        fromChild_ = fromChild[0];
    }
    ~Holder() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (toChild_ >= 0) ::close(toChild_);
        if (fromChild_ >= 0) ::close(fromChild_);
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    pid_t pid() const { return pid_; }
    // Whether the child holds the folder (waits for its word).
    bool held() { return answer() == 'h'; }
    // Lets it go on: whether a request to come forward had arrived.
    bool goOnAndSayIfAsked() {
        const char word = 'g';
        if (::write(toChild_, &word, 1) != 1) return false;
        return answer() == 'y';
    }
    // Ends it with `signal`, or lets it end on its own (0); its exit status.
    int end(int signal) {
        if (signal != 0) kill(pid_, signal);
        int status = 0;
        waitpid(pid_, &status, 0);
        ended_ = true;
        return status;
    }

private:
    char answer() {
        char c = 0;
        return ::read(fromChild_, &c, 1) == 1 ? c : 0;
    }
    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    bool ended_ = false;
};

class FolderLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        before_ = fs::current_path();
        fs::current_path(dir_.path());
    }
    void TearDown() override { fs::current_path(before_); }

    test::TempDir dir_;
    fs::path before_;
};

TEST_F(FolderLockTest, ASecondClaimNamesTheHolderAndTheFolderIsFreeHoweverTheHolderEnded) {
    struct Case {
        const char* how;
        int signal;  // 0: it ends by itself
    };
    for (const Case& c : {Case{"ends normally", 0}, Case{"kill -9", SIGKILL}, Case{"kill", SIGTERM}}) {
        SCOPED_TRACE(c.how);
        Holder holder(dir_.path());
        ASSERT_TRUE(holder.held());
        {
            const FolderLock second;
            EXPECT_EQ(second.state(), FolderLock::State::HeldByAnother);
            EXPECT_EQ(second.holder(), holder.pid());
            const std::string refusal = second.refusal();
            EXPECT_NE(refusal.find("Kivra is already running in " + fs::current_path().string()), std::string::npos)
                << refusal;
            EXPECT_NE(refusal.find("(process " + std::to_string(holder.pid()) + ")"), std::string::npos) << refusal;
        }
        if (c.signal == 0) {
            EXPECT_FALSE(holder.goOnAndSayIfAsked());
        }
        holder.end(c.signal);
        // The lock file the holder left behind keeps nobody out.
        EXPECT_TRUE(fs::exists(kFolderLockFile));
        const FolderLock after;
        EXPECT_EQ(after.state(), FolderLock::State::Held);
    }
}

TEST_F(FolderLockTest, OtherFoldersAreNotHeld) {
    Holder holder(dir_.path());
    ASSERT_TRUE(holder.held());
    test::TempDir other;
    fs::current_path(other.path());
    const FolderLock elsewhere;
    EXPECT_EQ(elsewhere.state(), FolderLock::State::Held);
}

TEST_F(FolderLockTest, TheHolderIsAskedToComeForwardAndGoesOn) {
    Holder holder(dir_.path());
    ASSERT_TRUE(holder.held());
    const FolderLock second;
    ASSERT_EQ(second.state(), FolderLock::State::HeldByAnother);
    // The signal is pending in the holder before the word to go on is
    // written: its handler has run by the time the holder reads that word.
    askFolderHolderToComeForward(second.holder());
    EXPECT_TRUE(holder.goOnAndSayIfAsked());
    const int status = holder.end(0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the request ended the holder";
}

}  // namespace
}  // namespace kivra
