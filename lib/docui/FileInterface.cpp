/*
 * Supplies whole-file loading on top of the primitive file calls, and a stdio version of those
 * calls. LoadFile opens, measures, reads and closes through the virtual methods, so a host that
 * overrides just the primitives gets it for free.
 */
#include "docui/FileInterface.h"

#include <cstdio>

namespace docui {

FileInterface::~FileInterface() = default;

// Restores the caller's position, so it can be called in the middle of reading.
size_t FileInterface::Length(FileHandle file) {
    size_t current = Tell(file);
    Seek(file, 0, SEEK_END);
    size_t length = Tell(file);
    Seek(file, static_cast<long>(current), SEEK_SET);
    return length;
}

bool FileInterface::LoadFile(const String& path, String& out) {
    out.clear();
    FileHandle file = Open(path);
    if (!file) return false;
    size_t length = Length(file);
    out.resize(length);
    size_t read = length ? Read(out.data(), length, file) : 0;
    Close(file);
    // A short read counts as failure, and the partial content is dropped.
    if (read != length) {
        out.clear();
        return false;
    }
    return true;
}

FileHandle FileInterfaceDefault::Open(const String& path) {
    // Binary mode keeps the length from Tell equal to the bytes Read delivers, without line-end
    // translation.
    return reinterpret_cast<FileHandle>(std::fopen(path.c_str(), "rb"));
}

void FileInterfaceDefault::Close(FileHandle file) {
    std::fclose(reinterpret_cast<FILE*>(file));
}

size_t FileInterfaceDefault::Read(void* buffer, size_t size, FileHandle file) {
    return std::fread(buffer, 1, size, reinterpret_cast<FILE*>(file));
}

bool FileInterfaceDefault::Seek(FileHandle file, long offset, int origin) {
    return std::fseek(reinterpret_cast<FILE*>(file), offset, origin) == 0;
}

size_t FileInterfaceDefault::Tell(FileHandle file) {
    long position = std::ftell(reinterpret_cast<FILE*>(file));
    // ftell reports failure as -1, which would turn into a huge size if cast directly.
    return position < 0 ? 0 : static_cast<size_t>(position);
}

}  // namespace docui
