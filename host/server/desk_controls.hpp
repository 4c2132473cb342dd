// The desk's controls reached through the host, so that the library's tests drive the
// stand-ins behind it as they drive them in process. A control the link library lacks
// (the vendor's has none) answers -1.
#pragma once

#include <vector>

#include "../wire.hpp"
#include "vendor_libraries.hpp"

namespace host {

void CallDeskControl(const DeskControls& desk, const wire::Request& request, const std::vector<unsigned char>& in,
                     wire::Reply& reply, std::vector<unsigned char>& out);

}  // namespace host
