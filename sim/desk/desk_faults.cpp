/*
 * Keeps planned faults as text files in the desk folder, one line per fault: an operation's name,
 * "once" or "from-now", then optionally " line=" and the owning line. ListFaults reads both the
 * desk-wide file and the port's. PlanFault, ClearFaults and TakeFault each hold the desk lock
 * across their load, change and save, so two processes never lose each other's update. Save
 * rewrites a file whole, or removes it once it is empty, so TakeFault's first look for a regular
 * file is usually all it does.
 */
#include "desk_faults.hpp"

#include <algorithm>
#include <string>

#include "op_names.hpp"
#include "process_ids.hpp"

namespace desk {
namespace {

// 64 KiB; a larger file reads as WrongSize, and Load counts it as one damaged entry.
constexpr std::size_t kFaultFileLimit = 64u << 10;

// Only a tls allocation uses the desk-wide file; port 3's other operations use "port3.faults".
std::string FaultFile(int port, SimOp op) {
    return op == SIM_TLS_ALLOCATE ? std::string("desk.faults") : PortFile(port, ".faults");
}

// A final line without a newline is still read. Empty lines are skipped, and any other line that
// fails to parse counts as damaged.
PlannedFaults Parse(const std::string& text) {
    PlannedFaults planned;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        const std::size_t space = line.find(' ');
        const auto op = OpFromName(line.substr(0, space));
        std::string mode = space == std::string::npos ? "" : line.substr(space + 1);
        std::string owner;
        // Everything after the first " line=" is the owner: "once line=A" gives mode "once" and
        // owner "A".
        if (const std::size_t scope = mode.find(" line="); scope != std::string::npos) {
            owner = mode.substr(scope + 6);
            mode.resize(scope);
        }
        if (op && (mode == "once" || mode == "from-now")) {
            planned.faults.push_back({*op, mode == "from-now", owner});
        } else if (!line.empty()) {
            ++planned.damaged;
        }
        start = end + 1;
    }
    return planned;
}

// A missing file plans nothing; a file that is there but cannot be read as text within the limit
// counts as one damaged entry.
PlannedFaults Load(const Folder& folder, const std::string& name) {
    const TextRead read = folder.Read(name, kFaultFileLimit);
    if (read.status == FileRead::Missing) return {};
    if (read.status != FileRead::Ok) return {{}, 1};
    return Parse(read.text);
}

// The output is in Parse's format; an empty list removes the file instead of writing an empty one.
format::Outcome Save(const Folder& folder, const std::string& name, const std::vector<DeskFault>& faults) {
    std::string text;
    for (const DeskFault& fault : faults) {
        text += std::string(kOpNames[fault.op]) + (fault.from_now ? " from-now" : " once") +
                (fault.line.empty() ? "" : " line=" + fault.line) + "\n";
    }
    if (text.empty()) return folder.Remove(name).Failed();
    return folder.Write(name, reinterpret_cast<const unsigned char*>(text.data()), text.size(), true).Failed();
}

// How long a fault's taker or planner waits for another process's short update.
constexpr int kDeskLockWaitMs = 2000;

// The desk's lock for its short updates, the faults' and the trace's, or why it cannot be had.
format::Result<std::unique_ptr<FileLock>> LockDesk(const Folder& folder) {
    std::unique_ptr<FileLock> lock;
    const format::Result<LockResult> locked = folder.LockWithin("desk.lock", kDeskLockWaitMs, lock);
    if (!locked.Done()) return locked.Why();
    if (locked.Value() == LockResult::Taken) return lock;
    return format::Failure{"locking the desk's lock " + folder.PathOf("desk.lock"),
                           "it stayed held for " + std::to_string(kDeskLockWaitMs / 1000) +
                               " s, by a program stopped while it updates the desk",
                           "end that program"};
}

}  // namespace

PlannedFaults ListFaults(const Folder& folder, int port) {
    PlannedFaults planned = Load(folder, FaultFile(port, SIM_TLS_ALLOCATE));
    const PlannedFaults on_port = Load(folder, FaultFile(port, SIM_READ_RECORD));
    planned.faults.insert(planned.faults.end(), on_port.faults.begin(), on_port.faults.end());
    planned.damaged += on_port.damaged;
    return planned;
}

// A fault with the same operation and line replaces the one already planned, so planning twice
// keeps one entry with the latest mode. Damaged lines are dropped on the rewrite.
format::Outcome PlanFault(const Folder& folder, int port, const DeskFault& fault) {
    const format::Result<std::unique_ptr<FileLock>> lock = LockDesk(folder);
    if (!lock.Done()) return lock.Why();
    const std::string name = FaultFile(port, fault.op);
    std::vector<DeskFault> faults = Load(folder, name).faults;
    std::erase_if(faults, [&](const DeskFault& planned) { return planned.op == fault.op && planned.line == fault.line; });
    faults.push_back(fault);
    return Save(folder, name, faults);
}

format::Outcome ClearFaults(const Folder& folder, int port, const std::string& line) {
    const format::Result<std::unique_ptr<FileLock>> lock = LockDesk(folder);
    if (!lock.Done()) return lock.Why();
    if (const format::Outcome failed = folder.Remove(FaultFile(port, SIM_READ_RECORD)).Failed()) return failed;
    // The desk's tls fault would meet a station on this port too; another line's stays its own.
    const std::string desk_wide = FaultFile(port, SIM_TLS_ALLOCATE);
    std::vector<DeskFault> kept = Load(folder, desk_wide).faults;
    // An empty line clears all of them; a named line keeps faults owned by other lines and faults
    // meant for any line.
    std::erase_if(kept, [&](const DeskFault& fault) { return line.empty() || fault.line == line; });
    return Save(folder, desk_wide, kept);
}

format::Result<FaultMet> TakeFault(const Folder& folder, int port, SimOp op) {
    const std::string name = FaultFile(port, op);
    if (!folder.HasRegularFile(name)) return FaultMet::No;  // the usual case, one look at the folder
    const format::Result<std::unique_ptr<FileLock>> lock = LockDesk(folder);
    if (!lock.Done()) return lock.Why();
    // A line that names no operation plans nothing: the listing says it is damaged.
    std::vector<DeskFault> faults = Load(folder, name).faults;
    // The first fault in file order for this operation, owned by this process's line or by no
    // line, is the one met.
    const std::string line = LineOfRun(LineRun());
    const auto fault = std::find_if(faults.begin(), faults.end(),
                                    [&](const DeskFault& f) { return f.op == op && (f.line.empty() || f.line == line); });
    if (fault == faults.end()) return FaultMet::No;
    // A once-fault is consumed under the lock, so two stations cannot both meet it.
    if (!fault->from_now) {
        faults.erase(fault);
        if (const format::Outcome failed = Save(folder, name, faults)) return *failed;
    }
    return FaultMet::Yes;
}

}  // namespace desk
