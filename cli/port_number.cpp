/*
 * Ports are read through ParseWhole with bounds 1 and 255, so "0", "256" and "01" are refused and
 * the cast to int cannot overflow.
 */
#include "port_number.hpp"

#include "decimal.hpp"

namespace cli {

std::optional<int> ParsePort(std::string_view text) {
    const std::optional<std::uint64_t> port = ParseWhole(text, kLowestPort, kHighestPort);
    if (!port) return std::nullopt;
    return static_cast<int>(*port);
}

std::string PortRefusal(std::string_view text) {
    return "port '" + std::string(text) + "' is not a number from 1 to 255, COM1 to COM255";
}

}  // namespace cli
