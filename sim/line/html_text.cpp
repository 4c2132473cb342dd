/*
 * Escapes text for HTML. The five markup characters become entities, tab and newline pass through,
 * and other control characters become U+FFFD. Bytes at 0x80 and above pass only as whole,
 * well-formed UTF-8 sequences. Each byte that starts no valid sequence becomes one U+FFFD and is
 * skipped on its own.
 */
#include "html_text.hpp"

namespace line {
namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the UTF-8 sequence at `at`, or 0 when none starts there: no overlong form,
// no surrogate, nothing past U+10FFFF.
std::size_t SequenceAt(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the byte after the lead
    // C0 and C1 could only begin overlong two-byte forms, so two-byte leads start at C2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After E0 the second byte must be at least A0, which excludes overlong forms. After ED it
        // must be at most 9F, which excludes surrogates.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // After F0 the second byte must be at least 90, which excludes overlong forms. After F4 it
        // must be at most 8F, which stops at U+10FFFF.
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // The length is checked against the text before any continuation byte is read.
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = at + 2; i < at + length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    }
    return length;
}

}  // namespace

std::string HtmlText(std::string_view text) {
    std::string safe;
    safe.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        if (static_cast<unsigned char>(c) >= 0x80) {
            const std::size_t length = SequenceAt(text, at);
            safe += length == 0 ? std::string_view(kReplacement) : text.substr(at, length);
            // An invalid lead moves on by one byte, so the bytes after it are examined afresh. For
            // example, E2 41 gives U+FFFD followed by A.
            at += length == 0 ? 1 : length;
            continue;
        }
        switch (c) {
            case '&': safe += "&amp;"; break;
            case '<': safe += "&lt;"; break;
            case '>': safe += "&gt;"; break;
            case '"': safe += "&quot;"; break;
            case '\'': safe += "&#39;"; break;
            case '\t':
            case '\n': safe += c; break;
            // Only ASCII bytes reach this switch, so c < 0x20 means a control character whether
            // char is signed or not.
            default: safe += c < 0x20 || c == 0x7F ? std::string_view(kReplacement) : std::string_view(&c, 1);
        }
        ++at;
    }
    return safe;
}

}  // namespace line
