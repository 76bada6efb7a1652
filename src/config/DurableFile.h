// Small POSIX helpers for files that must survive a crash: every byte written
// to a descriptor, and the folder flushed so a rename inside it is on disk.
#pragma once

#include <string>
#include <string_view>

namespace kivra {

// Writes all of `text` to `fd`, retrying short writes and EINTR; false on error.
bool writeAllToFd(int fd, std::string_view text);

// Flushes the folder holding `file` (its entries, after a create or rename);
// false when the folder cannot be opened or flushed.
bool syncFolderOf(const std::string& file);

}  // namespace kivra
