// Small POSIX helpers for files that must survive a crash: every byte written
// to a descriptor, the folder flushed so a rename inside it is on disk, and the
// whole replacement of a file through a flushed temporary one.
#pragma once

#include <string>
#include <string_view>

namespace kivra {

// Writes all of `text` to `fd`, retrying short writes and EINTR; false on error.
bool writeAllToFd(int fd, std::string_view text);

// Flushes the folder holding `file` (its entries, after a create or rename);
// false when the folder cannot be opened or flushed.
bool syncFolderOf(const std::string& file);

// How replaceFileDurably went.
struct FileReplacement {
    enum class Step {
        None,        // replaced, and the folder flushed
        Open,        // the temporary file could not be created
        Write,       // writing or flushing the temporary file failed
        Rename,      // the temporary file could not take the file's place
        SyncFolder,  // replaced, but the folder could not be flushed
    };
    Step failed = Step::None;
    std::string error;  // the system's reason for the failed step
};

// Replaces `path` with `text`: the text goes whole to "<path>.tmp", is flushed,
// and is renamed over `path` in one atomic step, then the folder is flushed.
// Until that rename the old file is untouched, and no temporary file is left
// behind when a step before it fails.
FileReplacement replaceFileDurably(const std::string& path, std::string_view text);

}  // namespace kivra
