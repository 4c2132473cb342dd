#include "port_name.hpp"

#include "decimal.hpp"
#include "port_number.hpp"

namespace desk {
namespace {

constexpr std::string_view kShortPrefix = "COM";
constexpr std::string_view kDevicePrefix = "\\\\.\\COM";

// The port a name's digits give, as the library writes them: 0 too, which the link refuses.
std::optional<int> ParseNumber(std::string_view digits) {
    const std::optional<std::uint64_t> port = cli::ParseWhole(digits, 0, cli::kHighestPort);
    if (!port) return std::nullopt;
    return static_cast<int>(*port);
}

}  // namespace

std::optional<int> ParsePortName(std::string_view name) {
    if (name.starts_with(kDevicePrefix)) return ParseNumber(name.substr(kDevicePrefix.size()));
    if (!name.starts_with(kShortPrefix)) return std::nullopt;
    // Windows opens COM10 and above only through the device namespace.
    std::optional<int> port = ParseNumber(name.substr(kShortPrefix.size()));
    if (port && *port >= 10) return std::nullopt;
    return port;
}

}  // namespace desk
