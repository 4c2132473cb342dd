// The host's control channel: the station's end of it is the host's life, and on it come
// the lanes of new station threads.
#pragma once

#include <optional>
#include <string>

#include "../channel.hpp"

namespace host {

// The control channel the station handed over, named on the command line; closed when the
// text names none.
Channel ControlFromArgument(const std::string& text);
// The next station thread's lane; nothing once the station has let go or ended.
std::optional<Channel> ReceiveLane(Channel& control);

}  // namespace host
