#include "platform/fake/fake_console.h"

#include <cstring>

namespace voskarin {

void fake_console::write(const char* bytes, size_t count) {
    output_.append(bytes, count);
    if (mirror_ != nullptr) mirror_->teletype(bytes, count);
}

int fake_console::take_read(void* source, char* buffer, size_t capacity) {
    auto& self = *static_cast<fake_console*>(source);
    ++self.reads_;
    if (self.pending_reads_.empty()) return 0;
    std::string read = self.pending_reads_.front();
    self.pending_reads_.pop_front();
    if (read.size() > capacity) read.resize(capacity);
    std::memcpy(buffer, read.data(), read.size());
    return int(read.size());
}

}  // namespace voskarin
