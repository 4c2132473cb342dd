#include "desk_faults.hpp"

#include <algorithm>
#include <string>

#include "op_names.hpp"
#include "process_ids.hpp"

namespace desk {
namespace {

constexpr std::size_t kFaultFileLimit = 64u << 10;

std::string FaultFile(int port, SimOp op) {
    return op == SIM_TLS_ALLOCATE ? std::string("desk.faults") : PortFile(port, ".faults");
}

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

PlannedFaults Load(const Folder& folder, const std::string& name) {
    const TextRead read = folder.Read(name, kFaultFileLimit);
    if (read.status == FileRead::Missing) return {};
    if (read.status != FileRead::Ok) return {{}, 1};
    return Parse(read.text);
}

std::string Save(const Folder& folder, const std::string& name, const std::vector<DeskFault>& faults) {
    std::string text;
    for (const DeskFault& fault : faults) {
        text += std::string(kOpNames[fault.op]) + (fault.from_now ? " from-now" : " once") +
                (fault.line.empty() ? "" : " line=" + fault.line) + "\n";
    }
    const bool saved = text.empty() ? folder.Remove(name) != FileRemove::Failed
                                    : folder.Write(name, reinterpret_cast<const unsigned char*>(text.data()),
                                                   text.size(), true) == FileWrite::Ok;
    return saved ? "" : folder.PathOf(name) + " could not be written; check that it is a regular file and that the "
                                              "desk folder is writable";
}

// How long a fault's taker or planner waits for another process's short update.
constexpr int kDeskLockWaitMs = 2000;

// The desk's lock for its short updates, the faults' and the trace's; null with `problem`
// set when it cannot be had.
std::unique_ptr<FileLock> LockDesk(const Folder& folder, std::string& problem) {
    std::unique_ptr<FileLock> lock;
    switch (folder.LockWithin("desk.lock", kDeskLockWaitMs, lock, problem)) {
        case LockResult::Taken: return lock;
        case LockResult::Busy:
            problem = "the desk's lock " + folder.PathOf("desk.lock") + " stayed held for " +
                      std::to_string(kDeskLockWaitMs / 1000) + " s, by a program stopped while it updates the desk; "
                                                                "end that program";
            return nullptr;
        case LockResult::Failed: problem = "the desk's lock " + problem + "; remove it"; return nullptr;
    }
    return nullptr;
}

}  // namespace

PlannedFaults ListFaults(const Folder& folder, int port) {
    PlannedFaults planned = Load(folder, FaultFile(port, SIM_TLS_ALLOCATE));
    const PlannedFaults on_port = Load(folder, FaultFile(port, SIM_READ_RECORD));
    planned.faults.insert(planned.faults.end(), on_port.faults.begin(), on_port.faults.end());
    planned.damaged += on_port.damaged;
    return planned;
}

std::string PlanFault(const Folder& folder, int port, const DeskFault& fault) {
    std::string problem;
    const std::unique_ptr<FileLock> lock = LockDesk(folder, problem);
    if (!lock) return problem;
    const std::string name = FaultFile(port, fault.op);
    std::vector<DeskFault> faults = Load(folder, name).faults;
    std::erase_if(faults, [&](const DeskFault& planned) { return planned.op == fault.op && planned.line == fault.line; });
    faults.push_back(fault);
    return Save(folder, name, faults);
}

std::string ClearFaults(const Folder& folder, int port, const std::string& line) {
    std::string problem;
    const std::unique_ptr<FileLock> lock = LockDesk(folder, problem);
    if (!lock) return problem;
    const std::string on_port = FaultFile(port, SIM_READ_RECORD);
    if (folder.Remove(on_port) == FileRemove::Failed) return folder.PathOf(on_port) + " could not be removed; remove it by hand";
    // The desk's tls fault would meet a station on this port too; another line's stays its own.
    const std::string desk_wide = FaultFile(port, SIM_TLS_ALLOCATE);
    std::vector<DeskFault> kept = Load(folder, desk_wide).faults;
    std::erase_if(kept, [&](const DeskFault& fault) { return line.empty() || fault.line == line; });
    return Save(folder, desk_wide, kept);
}

FaultMet TakeFault(const Folder& folder, int port, SimOp op, std::string& problem) {
    const std::string name = FaultFile(port, op);
    if (!folder.HasRegularFile(name)) return FaultMet::No;  // the usual case, one look at the folder
    const std::unique_ptr<FileLock> lock = LockDesk(folder, problem);
    if (!lock) return FaultMet::Unreadable;
    // A line that names no operation plans nothing: the listing says it is damaged.
    std::vector<DeskFault> faults = Load(folder, name).faults;
    const std::string line = LineOfRun(LineRun());
    const auto fault = std::find_if(faults.begin(), faults.end(),
                                    [&](const DeskFault& f) { return f.op == op && (f.line.empty() || f.line == line); });
    if (fault == faults.end()) return FaultMet::No;
    if (!fault->from_now) {
        faults.erase(fault);
        if (problem = Save(folder, name, faults); !problem.empty()) return FaultMet::Unreadable;
    }
    return FaultMet::Yes;
}

}  // namespace desk
