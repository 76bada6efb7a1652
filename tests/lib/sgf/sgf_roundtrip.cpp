// sgf_roundtrip FILE: reads an SGF file, prints it as the library writes it, and
// exits 0 when the data is valid, 1 when it is not, 2 when the file cannot be read.
//
// It holds as little as it can, so that its peak resident size measures the
// library: the file is mapped rather than copied, each part given back once the
// reader is done with it, and the text is written to the output as it is made.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <string_view>

#include "sgf/Sgf.h"

namespace {

// The file's bytes, mapped read-only; empty for an empty file.
class MappedFile {
public:
    explicit MappedFile(const char* path) {
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        struct stat st {};
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            size_ = static_cast<std::size_t>(st.st_size);
            if (size_ == 0) {
                readable_ = true;
            } else {
                void* p = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
                if (p != MAP_FAILED) {
                    data_ = static_cast<const char*>(p);
                    readable_ = true;
                }
            }
        }
        close(fd);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile() { release(); }

    bool readable() const { return readable_; }
    std::string_view text() const { return {data_, data_ != nullptr ? size_ : 0}; }
    // The pages wholly before `offset` leave the resident set; a later look at them
    // reads them from the file again.
    void releaseBefore(std::size_t offset) {
        static const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        std::size_t end = offset / page * page;
        if (data_ == nullptr || end <= released_) return;
        madvise(const_cast<char*>(data_) + released_, end - released_, MADV_DONTNEED);
        released_ = end;
    }
    void release() {
        if (data_ != nullptr) munmap(const_cast<char*>(data_), size_);
        data_ = nullptr;
    }

private:
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t released_ = 0;
    bool readable_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: sgf_roundtrip FILE\n";
        return 2;
    }
    MappedFile file(argv[1]);
    if (!file.readable()) {
        std::cerr << "sgf_roundtrip: cannot read " << argv[1] << "\n";
        return 2;
    }
    sgf::ReadResult result =
        sgf::readDocument(file.text(), [&file](std::size_t done) { file.releaseBefore(done); });
    file.release();
    for (const auto& m : result.messages) {
        std::cerr << argv[1] << ":" << m.line << ":" << m.column << ": "
                  << (m.severity == sgf::Severity::Error ? "error: " : "warning: ") << m.text << "\n";
    }
    std::ios::sync_with_stdio(false);
    if (!sgf::writeDocument(*result.document, std::cout)) {
        std::cerr << "sgf_roundtrip: cannot write the output\n";
        return 2;
    }
    return result.valid ? 0 : 1;
}
