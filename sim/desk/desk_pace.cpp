/*
 * Turns a port's pacing on or off by whether a regular .pace file is in the desk folder, and
 * sleeps out a transfer's link time while it is there.
 */
#include "desk_pace.hpp"

#include <chrono>
#include <thread>

namespace desk {

bool PaceOn(const Folder& folder, int port) { return port >= 0 && folder.HasRegularFile(PortFile(port, ".pace")); }

format::Outcome SetPace(const Folder& folder, int port, bool on) {
    if (!on) return folder.Remove(PortFile(port, ".pace")).Failed();
    const unsigned char mark[] = {'1', '\n'};
    return folder.Write(PortFile(port, ".pace"), mark, sizeof mark, true).Failed();
}

void PaceTransfer(const Folder& folder, int port, unsigned bytes) {
    if (!PaceOn(folder, port)) return;
    // For 1000 bytes: 86.805 ms, which truncates to 86805 microseconds.
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long long>(LinkMilliseconds(bytes) * 1000)));
}

}  // namespace desk
