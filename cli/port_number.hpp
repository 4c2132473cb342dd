// The serial port a command names. Both tools take the same ports, from COM1 to COM255:
// the library names the port COM0 for 0 and hands it on, but serial ports are numbered from
// 1, so no station's link opens COM0 and a phone put there could never be reached. A port
// outside them is a usage error, before anything touches a phone or the desk.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cli {

inline constexpr int kLowestPort = 1;
inline constexpr int kHighestPort = 255;

// The port `text` names in plain decimal, or empty.
std::optional<int> ParsePort(std::string_view text);

// What is wrong with a port that ParsePort refuses, for a usage error.
std::string PortRefusal(std::string_view text);

}  // namespace cli
