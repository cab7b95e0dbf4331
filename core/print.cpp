#include "core/print.h"

#include "core/text.h"
#include "core/utf8.h"

namespace voskarin {
namespace {

// Collects output and hands it to the console in pieces, so a line costs
// one console write rather than one per character.
class output_buffer {
public:
    explicit output_buffer(console& out) : out_(out), encoding_(out.names_read_as()) {}
    ~output_buffer() { flush(); }
    void put(char c) {
        if (used_ == sizeof(bytes_)) flush();
        bytes_[used_++] = c;
    }
    void put_repeated(char c, size_t count) {
        for (size_t i = 0; i < count; ++i) put(c);
    }
    // Bytes up to `end`, or the printable ASCII at the start of `text`
    // (shown as itself in any encoding), copied a buffer's room at a time
    // rather than checked for room one by one; returns how many.
    size_t put_run(const char* text, char end) {
        return put_while(text, [end](char c) { return c != end && c != '\0'; });
    }
    size_t put_plain(const char* text) {
        return put_while(text, [](char c) { return c >= 0x20 && c < 0x7F; });
    }
    void flush() {
        if (used_ != 0) out_.write(bytes_, used_);
        used_ = 0;
    }
    text_encoding encoding() const { return encoding_; }

private:
    template <typename rule>
    size_t put_while(const char* text, rule takes) {
        size_t count = 0;
        for (;;) {
            if (used_ == sizeof(bytes_)) flush();
            char* to = bytes_ + used_;
            const size_t room = sizeof(bytes_) - used_;
            size_t taken = 0;
            for (; taken < room && takes(text[taken]); ++taken) to[taken] = text[taken];
            used_ += taken;
            count += taken;
            text += taken;
            if (taken < room) return count;
        }
    }

    console& out_;
    text_encoding encoding_;
    char bytes_[128];
    size_t used_ = 0;
};

// A C0 control, DEL or a byte of a name that is not a letter in the way
// the console reads names: none of them reaches the terminal as itself.
bool is_control(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// The C1 controls (CSI and OSC among them), the bidirectional controls
// that reorder the rest of a line, and the invisible format characters
// that hide or break a name: zero-width characters and marks, the line
// and paragraph separators, the Arabic letter mark and the byte order mark.
bool is_hidden_character(uint32_t code) {
    return (code >= 0x80 && code <= 0x9F) || (code >= 0x200B && code <= 0x200F) || code == 0x2028 || code == 0x2029 ||
           (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069) || code == 0x061C || code == 0xFEFF;
}

// Puts the character at `text` as it is shown; returns its length in
// bytes. Each character that cannot be shown becomes one "?".
size_t put_shown_character(output_buffer& buffer, const char* text, text_encoding encoding) {
    const auto byte = static_cast<unsigned char>(*text);
    if (encoding == text_encoding::code_page || byte < 0x80) {
        buffer.put(is_control(byte) ? '?' : *text);
        return 1;
    }
    uint32_t code = 0;
    const size_t length = utf8_sequence(text, code);
    if (length == 0 || is_hidden_character(code)) {
        buffer.put('?');
        return length == 0 ? 1 : length;
    }
    for (size_t i = 0; i < length; ++i) buffer.put(text[i]);
    return length;
}

// The width counts bytes: only numbers are written with one.
void put_padded_text(output_buffer& buffer, const char* text, size_t width) {
    const size_t length = width != 0 ? text_length(text) : 0;
    if (width > length) buffer.put_repeated(' ', width - length);
    while (*text != '\0') {
        text += buffer.put_plain(text);
        if (*text != '\0') text += put_shown_character(buffer, text, buffer.encoding());
    }
}

// Decimal digits of a value, written backwards from `end`; returns the
// first digit. The caller's buffer needs 20 characters before `end`.
char* decimal_digits(figure value, char* end) {
    char* first = end;
    do {
        *--first = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return first;
}

void put_number(output_buffer& buffer, const format_arg& arg, size_t width) {
    char digits[24];
    char* end = digits + sizeof(digits) - 1;
    *end = '\0';
    bool negative = false;
    figure magnitude = arg.unsigned_value;
    if (arg.kind == format_arg::signed_number && arg.signed_value < 0) {
        negative = true;
        magnitude = figure(0) - figure(arg.signed_value);
    }
    char* first = decimal_digits(magnitude, end);
    if (negative) *--first = '-';
    put_padded_text(buffer, first, width);
}

void put_conversion(output_buffer& buffer, char conversion, const format_arg* arg, size_t width) {
    if (arg == nullptr) return;
    if (conversion == 's' && arg->kind == format_arg::text) {
        put_padded_text(buffer, arg->text_value != nullptr ? arg->text_value : "", width);
    } else if (conversion == 'c' && arg->kind == format_arg::character) {
        const char character[2] = {arg->char_value, '\0'};
        buffer.put_repeated(' ', width > 1 ? width - 1 : 0);
        put_shown_character(buffer, character, buffer.encoding());
    } else if ((conversion == 'd' || conversion == 'u') &&
               (arg->kind == format_arg::signed_number || arg->kind == format_arg::unsigned_number)) {
        put_number(buffer, *arg, width);
    }
}

}  // namespace

void print_formatted(console& out, const char* format, const format_arg* args, size_t arg_count) {
    output_buffer buffer(out);
    size_t next_arg = 0;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            p += buffer.put_run(p, '%') - 1;
            continue;
        }
        if (p[1] == '%') {
            buffer.put('%');
            ++p;
            continue;
        }
        size_t width = 0;
        const char* q = p + 1;
        for (; *q >= '0' && *q <= '9'; ++q) width = width * 10 + size_t(*q - '0');
        if (*q == 'l') ++q;
        if (*q == '\0') break;
        const format_arg* arg = next_arg < arg_count ? &args[next_arg] : nullptr;
        ++next_arg;
        put_conversion(buffer, *q, arg, width);
        p = q;
    }
}

void write_line(console& out, const char* text) {
    out.write(text, text_length(text));
    out.write("\n", 1);
}

}  // namespace voskarin
