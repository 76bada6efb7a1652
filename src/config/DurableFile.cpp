/*
 * Replaces files so that a crash leaves either the old or the new content: write a temporary file,
 * flush it, rename it, flush the folder. The first step that fails ends the sequence and is named
 * in the result.
 */
#include "config/DurableFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace kivra {

bool writeAllToFd(int fd, std::string_view text) {
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A short write moves on by what was taken: 4 of 10 bytes leave 6 for the next round.
        data += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

bool syncFolderOf(const std::string& file) {
    std::filesystem::path folder = std::filesystem::path(file).parent_path();
    if (folder.empty()) folder = ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

FileReplacement replaceFileDurably(const std::string& path, std::string_view text) {
    using Step = FileReplacement::Step;
    // In the same folder as the target, because a rename cannot cross file systems.
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return {Step::Open, std::strerror(errno)};
    bool written = writeAllToFd(fd, text) && ::fsync(fd) == 0;
    // Kept now, since close and unlink below may change errno.
    int writeError = written ? 0 : errno;
    if (::close(fd) != 0 && written) {
        written = false;
        writeError = errno;
    }
    if (!written) {
        ::unlink(temporary.c_str());
        return {Step::Write, std::strerror(writeError)};
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        ::unlink(temporary.c_str());
        return {Step::Rename, ec.message()};
    }
    if (!syncFolderOf(path)) return {Step::SyncFolder, std::strerror(errno)};
    return {};
}

}  // namespace kivra
