// Faults planned on the desk for the station processes to come: the next call of an
// operation on a port fails, once or from now on, until cleared. Kept in portN.faults; a
// tls fault, which comes before any port is named, in the one desk-wide desk.faults.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "desk_folder.hpp"
#include "outcome.hpp"
#include "stagemark_sim.h"

namespace desk {

struct DeskFault {
    SimOp op;
    bool from_now;      // else once: the call that meets it consumes it
    std::string line;   // a line's own fault meets only that line's station processes; empty: any
};

struct PlannedFaults {
    std::vector<DeskFault> faults;
    std::size_t damaged = 0;  // lines, or a whole file, that could not be read
};

// The faults for the port: planned on it, and any tls fault of the desk.
PlannedFaults ListFaults(const Folder& folder, int port);
format::Outcome PlanFault(const Folder& folder, int port, const DeskFault& fault);
// The port's faults and the desk's tls fault; a line clears only its own tls fault.
format::Outcome ClearFaults(const Folder& folder, int port, const std::string& line = "");

enum class FaultMet { No, Yes };

// Whether a planned fault meets this call, which then consumes a once-fault. Faults that
// are planned but cannot be read or consumed fail the call too, the failure saying why: a
// station never passes where a failure was planned.
format::Result<FaultMet> TakeFault(const Folder& folder, int port, SimOp op);

}  // namespace desk
