#include <windows.h>

#include <cstdint>
#include <cstdlib>

#include "control.hpp"

namespace host {

Channel ControlFromArgument(const std::string& text) {
    // The inherited handle's value, in decimal, as the station's library put it there.
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value == 0) return Channel();
    return Channel(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value)));
}

std::optional<Channel> ReceiveLane(Channel& control) {
    // The station duplicated the lane's handle into this process and sends its value.
    std::uint64_t value = 0;
    if (!control.Receive(&value, sizeof value) || value == 0) return std::nullopt;
    return Channel(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value)));
}

}  // namespace host
