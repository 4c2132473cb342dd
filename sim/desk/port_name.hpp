// The port names a serial link accepts: "COMn" below 10, "\\.\COMn" for any port; and
// the port numbers the desk's commands and line files accept.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace desk {

std::optional<int> ParsePortName(std::string_view name);

// A port from 1 to 255 in plain decimal: empty when `value` is one, else what is wrong.
std::string ParsePortNumber(const char* value, int& port);

}  // namespace desk
