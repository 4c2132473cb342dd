// A whole number as a person types it on a command line or in a line file: plain decimal
// and nothing else. No blank, no plus sign, no digits of other scripts, and no leading zero
// ("010" is 10 to one reader and 8 to another): a port read loosely could mark another phone.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace cli {

// A number from `lowest` to `highest` without a sign; empty when `text` is not one.
std::optional<std::uint64_t> ParseWhole(std::string_view text, std::uint64_t lowest, std::uint64_t highest);

// The same with a leading minus sign allowed, where `lowest` is below zero ("-0" is refused).
std::optional<long long> ParseDecimal(std::string_view text, long long lowest, long long highest);

}  // namespace cli
