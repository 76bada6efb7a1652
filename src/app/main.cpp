// Entry point of Kivra. Start-up grows here as the shell is built.
#include <CLI/CLI.hpp>

#include <cstdio>

int main(int argc, char** argv) {
    CLI::App app{"Kivra: play and study Go"};
    app.allow_extras();
    bool version = false;
    app.add_flag("--version", version, "print the version and exit");
    CLI11_PARSE(app, argc, argv);
    if (version) {
        std::printf("kivra %s\n", KIVRA_VERSION);
        return 0;
    }
    return 0;
}
