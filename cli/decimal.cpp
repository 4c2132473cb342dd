/*
 * Reads plain decimal text into a number within given bounds: ParseWhole handles the digits and
 * the range, and ParseDecimal maps a signed range onto it by magnitude.
 */
#include "decimal.hpp"

namespace cli {

std::optional<std::uint64_t> ParseWhole(std::string_view text, std::uint64_t lowest, std::uint64_t highest) {
    if (text.empty() || (text.front() == '0' && text.size() > 1)) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // The check comes before multiplying, so nothing wraps. With highest 255, after "25" the
        // digit 6 fails because (255 - 6) / 10 is 24.
        if (digit > highest || value > (highest - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    if (value < lowest) return std::nullopt;
    return value;
}

std::optional<long long> ParseDecimal(std::string_view text, long long lowest, long long highest) {
    // Magnitudes as unsigned numbers, so that the lowest long long has one too.
    const auto magnitude = [](long long n) { return n < 0 ? 0 - static_cast<std::uint64_t>(n) : std::uint64_t{0}; };
    if (text.starts_with('-')) {
        if (lowest >= 0) return std::nullopt;
        const std::optional<std::uint64_t> value =
            ParseWhole(text.substr(1), highest < 0 ? magnitude(highest) : 1, magnitude(lowest));
        if (!value) return std::nullopt;
        // Negating in unsigned arithmetic lets the magnitude 2^63 come back as the lowest long
        // long.
        return static_cast<long long>(0 - *value);
    }
    if (highest < 0) return std::nullopt;
    const std::optional<std::uint64_t> value = ParseWhole(
        text, lowest > 0 ? static_cast<std::uint64_t>(lowest) : 0, static_cast<std::uint64_t>(highest));
    if (!value) return std::nullopt;
    return static_cast<long long>(*value);
}

}  // namespace cli
