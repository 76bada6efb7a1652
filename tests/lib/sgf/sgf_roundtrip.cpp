// sgf_roundtrip FILE: reads an SGF file, prints it as the library writes it, and
// exits 0 when the data is valid, 1 when it is not, 2 when the file cannot be read.
#include <cstdio>
#include <iostream>
#include <string>

#include "sgf/Sgf.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: sgf_roundtrip FILE\n";
        return 2;
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    std::string content;
    bool readable = in != nullptr;
    if (in) {
        // Room for the whole file at once.
        if (std::fseek(in, 0, SEEK_END) == 0) {
            long size = std::ftell(in);
            if (size > 0 && size < (1L << 31)) content.reserve(static_cast<std::size_t>(size));
            std::fseek(in, 0, SEEK_SET);
        }
        char buffer[65536];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) content.append(buffer, n);
        readable = !std::ferror(in);
        std::fclose(in);
    }
    if (!readable) {
        std::cerr << "sgf_roundtrip: cannot read " << argv[1] << "\n";
        return 2;
    }
    sgf::ReadResult result = sgf::readDocument(content);
    for (const auto& m : result.messages) {
        std::cerr << argv[1] << ":" << m.line << ":" << m.column << ": "
                  << (m.severity == sgf::Severity::Error ? "error: " : "warning: ") << m.text << "\n";
    }
    std::cout << sgf::writeDocument(*result.document);
    return result.valid ? 0 : 1;
}
