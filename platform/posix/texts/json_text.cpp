/*
 * Builds the --json records by joining text fragments. json_string turns arbitrary bytes into a
 * quoted string and reports whether they survived intact; json_name_field acts on that report,
 * adding the exact bytes in base64 when they did not. A number field brings its own leading comma,
 * so it must follow another field in an object already opened.
 */
#include "platform/posix/texts/json_text.h"

#include <cstdint>

#include "core/utf8.h"
#include "platform/posix/texts/host_text_format.h"

namespace voskarin::posix {

std::string json_string(const std::string& bytes, bool& valid) {
    valid = true;
    std::string json = "\"";
    for (size_t i = 0; i < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        uint32_t code = 0;
        // A zero byte is never decoded: it takes the replacement branch and clears valid, so a
        // name holding one also gets its base64 field.
        const size_t length = byte == 0 ? 0 : utf8_sequence(bytes.c_str() + i, code);
        if (length == 0) {
            json += "\\ufffd";
            valid = false;
            // Stepping one byte lets decoding resume at once: FF 41 gives the replacement
            // character, then A.
            ++i;
        } else if (byte == '"' || byte == '\\') {
            json += '\\';
            json += char(byte);
            ++i;
        } else if (byte < 0x20 || byte == 0x7F) {
            json += formatted("\\u%04x", unsigned(byte));
            ++i;
        } else {
            json.append(bytes, i, length);
            i += length;
        }
    }
    return json + "\"";
}

std::string base64_of(const std::string& bytes) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // Missing bytes stay zero bits: "Hi" packs to 0x486900, whose sextets 18, 6 and 36 give
        // "SGk", then one "=".
        uint32_t group = uint32_t(static_cast<unsigned char>(bytes[i])) << 16;
        if (i + 1 < bytes.size()) group |= uint32_t(static_cast<unsigned char>(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) group |= uint32_t(static_cast<unsigned char>(bytes[i + 2]));
        text += digits[group >> 18 & 63];
        text += digits[group >> 12 & 63];
        text += i + 1 < bytes.size() ? digits[group >> 6 & 63] : '=';
        text += i + 2 < bytes.size() ? digits[group & 63] : '=';
    }
    return text;
}

// The key is written unescaped, so it must need no escaping.
std::string json_name_field(const char* key, const std::string& bytes) {
    bool valid = true;
    std::string field = formatted("\"%s\":", key) + json_string(bytes, valid);
    if (!valid) field += formatted(",\"%s_base64\":\"", key) + base64_of(bytes) + "\"";
    return field;
}

std::string json_number_field(const char* key, int64_t value) {
    return formatted(",\"%s\":%lld", key, (long long)value);
}

std::string json_summary(const run_totals& totals) {
    // Unsigned figures keep values above the int64_t maximum from printing as negative.
    const auto figure = [](const char* key, uint64_t value) {
        return formatted(",\"%s\":%llu", key, (unsigned long long)value);
    };
    return formatted("{\"type\":\"summary\",\"dry_run\":%s", totals.dry_run ? "true" : "false") +
           json_number_field("files_deleted", totals.files_deleted) +
           json_number_field("troubles", int64_t(totals.troubles)) + figure("bytes", totals.bytes) +
           figure("slack", totals.slack) + figure("total", totals.bytes + totals.slack) +
           json_number_field("elapsed_ms", totals.elapsed_milliseconds) +
           json_number_field("exit_status", totals.status) + "}\n";
}

}  // namespace voskarin::posix
