// Any command line: the run ends with one of its statuses, gives back
// what it took, and deletes nothing but *.TMP files (the environment is
// empty, so -envdel has nothing to add).
#include <cstdint>

#include "tests/fuzz/fuzz_world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    voskarin::fuzz_world world;
    std::vector<std::string> arguments = voskarin::split_input(data, size, 40);
    if (arguments.size() == 1 && arguments[0].empty()) arguments.clear();
    world.out.type("\n");
    world.check_ending(world.run(arguments));
    for (const std::string& path : world.dos.deleted())
        if (!voskarin::ends_in_tmp(path)) __builtin_trap();
    return 0;
}
