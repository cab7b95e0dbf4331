// Any state file: a run that goes ahead leaves exactly the four bytes of
// the time it was let through; a run that does not leaves the file as it
// was.
#include <cstdint>

#include "tests/fuzz/fuzz_world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    voskarin::fuzz_world world;
    const std::string content(reinterpret_cast<const char*>(data), size);
    world.dos.add_file("C:\\VOSKARIN.DAT").content = content;
    const int status = world.run({"-onceaday", "C:"});
    world.check_ending(status);
    const std::string& after = world.dos.find("C:\\VOSKARIN.DAT")->content;
    const uint32_t now = world.dos.now;
    const std::string stamp{char(now), char(now >> 8), char(now >> 16), char(now >> 24)};
    if (status == 0 && after != stamp) __builtin_trap();
    if (status == 10 && after != content) __builtin_trap();
    if (status != 0 && status != 10) __builtin_trap();
    return 0;
}
