// A host thread serving one station thread: each request becomes the vendor call the
// station made, on this thread, so the vendor's per-thread storage is the station thread's.
#pragma once

#include "../channel.hpp"
#include "vendor_libraries.hpp"

namespace host {

// Serves until the station thread's lane ends (the station let go, ended, or died), then
// closes the link it left open and frees its storage, as Windows frees a dead program's port.
void ServeLane(Channel& lane, const VendorLibraries& vendor);

}  // namespace host
