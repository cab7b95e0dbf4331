// Standard input read through a buffer in text mode, as a DOS C program
// reads it: an empty buffer is refilled by one read, and CR LF reads as
// one line break. Shared by the platforms; needs no runtime library.
#pragma once

#include <cstddef>

#include "platform/console.h"

namespace voskarin {

class text_input {
public:
    // Fills up to `capacity` bytes; returns the count, 0 at end of input
    // and negative on failure.
    using raw_read = int (*)(void* source, char* buffer, size_t capacity);

    text_input(raw_read read, void* source) : read_(read), source_(source) {}

    int next_char() {
        if (position_ == filled_ && !refill()) return end_of_input;
        char c = buffer_[position_++];
        if (c == '\r' && position_ < filled_ && buffer_[position_] == '\n') c = buffer_[position_++];
        return static_cast<unsigned char>(c);
    }

private:
    bool refill() {
        const int count = read_(source_, buffer_, sizeof(buffer_));
        position_ = 0;
        filled_ = count > 0 ? size_t(count) : 0;
        return filled_ > 0;
    }

    raw_read read_;
    void* source_;
    char buffer_[256];
    size_t position_ = 0;
    size_t filled_ = 0;
};

}  // namespace voskarin
