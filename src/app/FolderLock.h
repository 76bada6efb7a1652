// One program at a time in a folder. Kivra keeps its files in the folder it
// is started from (the day's session file and its backups, the settings
// file, last_run.log, reports/) and rewrites them from its own memory after
// every move: a second program there would overwrite the first's games. The
// first start in a folder takes an advisory lock on "kivra.lock" there; a
// later one finds it held, learns the holder's process id from the lock and
// ends before it reads or writes anything.
//
// The lock is a POSIX record lock, which the system releases with the
// process however it ends (kill -9 included): a file left behind never keeps
// a folder. Record locks belong to the process and survive exec, so the
// language change, which replaces the process image, keeps the folder
// through the switch.
//
// One per process at a time: a record lock is the process's, and closing any
// descriptor of the file, a second FolderLock's included, releases it.
//
// The holder also answers a second start's request to come to the front
// (SIGUSR1): a person who clicked the launcher again sees the window they
// already have.
#pragma once

#include <sys/types.h>

#include <string>

namespace kivra {

// The name of the lock file in the folder.
inline constexpr const char* kFolderLockFile = "kivra.lock";

class FolderLock {
public:
    enum class State {
        Held,           // this process holds the folder
        HeldByAnother,  // another process holds it: this one must not use it
        Unlockable,     // no lock can be taken there (a read-only folder): used without one
    };

    // Claims the folder the process runs in. Writes nothing but the empty
    // lock file, and that only when it is missing.
    FolderLock();
    // Releases the folder (a handover to exec keeps it: see keepThroughExec).
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    State state() const { return state_; }
    // The process that holds the folder when HeldByAnother; 0 when the
    // system could not tell (a holder in another process namespace).
    pid_t holder() const { return holder_; }
    // The folder, as an absolute path.
    const std::string& folder() const { return folder_; }
    // Why no lock could be taken (Unlockable).
    const std::string& problem() const { return problem_; }
    // The words a refused start prints on standard error.
    std::string refusal() const;

    // Hands the lock to the program this process is about to become (exec):
    // its descriptor stays open across exec and is named in the environment
    // for the next FolderLock to take over. Until that program is ready to
    // answer, a request to come to the front is ignored rather than ending
    // it. Does nothing unless the folder is held.
    void keepThroughExec();

private:
    State state_ = State::Unlockable;
    pid_t holder_ = 0;
    std::string folder_;
    std::string problem_;
    int fd_ = -1;
};

// Asks the program `holder` (which holds our folder) to bring its window to
// the front. Harmless when it has ended meanwhile.
void askFolderHolderToComeForward(pid_t holder);

// Whether another start asked this program to come to the front since the
// last call. Main thread.
bool takeComeForwardRequest();

}  // namespace kivra
