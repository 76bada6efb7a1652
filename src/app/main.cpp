// Entry point of Kivra: the shell does everything (app/Shell.h).
#include "app/Shell.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return kivra::runKivra(args, kivra::defaultInterfaceHooks(), kivra::ScenarioHooks{});
}
