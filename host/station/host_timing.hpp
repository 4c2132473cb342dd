// How long a station waits on its host. A host that takes longer is taken as gone: the call
// fails, never hangs, and the station's next InitTat starts a new host.
#pragma once

#include <chrono>

namespace host {

// One vendor call, the driver's detection loop included, as the station waits for it.
inline constexpr std::chrono::milliseconds kCallLimit{30000};
// The host's start, its vendor libraries loaded: seconds under Wine on a loaded machine.
inline constexpr std::chrono::milliseconds kStartLimit{30000};
// The host's end once its station lets go: time to close a link the station left open.
inline constexpr std::chrono::milliseconds kEndLimit{3000};

}  // namespace host
