// Memory that cannot be had fails the one call that needed it, never the
// run: the host's services are built on the standard library, which
// throws, and the core that calls them is built without exceptions.
#pragma once

#include <new>

namespace voskarin::posix {

template <typename result, typename work>
result or_when_out_of_memory(result failed, work&& call) {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return failed;
    }
}

}  // namespace voskarin::posix
