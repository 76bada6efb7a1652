// File access of the toolkit (documents, style sheets, fonts, images). The
// default reads the local file system; a host may supply its own.
#pragma once

#include "docui/Types.h"

#include <cstddef>

namespace docui {

class FileInterface {
public:
    virtual ~FileInterface();

    // 0 when the file cannot be opened.
    virtual FileHandle Open(const String& path) = 0;
    virtual void Close(FileHandle file) = 0;
    virtual size_t Read(void* buffer, size_t size, FileHandle file) = 0;
    // `origin` is SEEK_SET, SEEK_CUR or SEEK_END.
    virtual bool Seek(FileHandle file, long offset, int origin) = 0;
    virtual size_t Tell(FileHandle file) = 0;
    // The default seeks to the end and back.
    virtual size_t Length(FileHandle file);
    // The whole file into `out`; false when it cannot be opened or read.
    virtual bool LoadFile(const String& path, String& out);
};

// Plain stdio files.
class FileInterfaceDefault : public FileInterface {
public:
    FileHandle Open(const String& path) override;
    void Close(FileHandle file) override;
    size_t Read(void* buffer, size_t size, FileHandle file) override;
    bool Seek(FileHandle file, long offset, int origin) override;
    size_t Tell(FileHandle file) override;
};

}  // namespace docui
