// Reading UTF-8 one character at a time, strictly: no overlong forms, no
// surrogates, nothing beyond U+10FFFF and no sequence cut short.
#pragma once

#include <cstddef>
#include <cstdint>

namespace voskarin {

// The length in bytes of the character that starts at `text`, with the
// character in `code`; 0 when the bytes there are not a valid sequence.
// The text is NUL-terminated, and a NUL ends any sequence.
inline size_t utf8_sequence(const char* text, uint32_t& code) {
    const auto lead = static_cast<unsigned char>(text[0]);
    size_t length = 0;
    uint32_t least = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, least = 0x80, code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, least = 0x800, code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, least = 0x10000, code = lead & 0x07;
    } else {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) return 0;
        code = code << 6 | (next & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

}  // namespace voskarin
