// mvpk: inspects and builds firmware images with the updater's own parsing.
#include <iostream>

#include "tools/mvpk/cli.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return static_cast<int>(RunMvpk(arguments, std::cout, std::cerr));
}
