/*
 * Manages a port's hold through a lock on the port's .link file. The file's text names the
 * holder's process id and whether a link or a desk command holds it. TakePort retries the lock
 * every 5 ms until its deadline and, once it succeeds, writes this process in as holder.
 * ReleasePort writes id 0 before dropping the lock. When the lock is busy, the holder text is read
 * back to name either a live holder or an ended link holder whose children still keep the lock. A
 * link holder still named after the lock came free marks a process that ended with its link open.
 */
#include "port_hold.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "desk_trace.hpp"
#include "process_ids.hpp"

namespace desk {
namespace {

// The process id twice, and who holds: written in place with one write and never
// truncated, so a reader sees the old text or the new one. A read torn between them
// shows two different ids and is not believed.
constexpr std::size_t kHolderTextSize = 24;

std::string HolderText(long pid, Holder who) {
    char text[kHolderTextSize + 1];
    // Both ids are padded to ten digits: 10 + 1 + 10 + 1 + 1 + 1 gives 24 characters. Every holder
    // text is therefore the same size, and an in-place write covers the old text completely.
    std::snprintf(text, sizeof text, "%010ld %010ld %c\n", pid, pid, who == Holder::Link ? 'L' : 'D');
    return text;
}

struct HolderRecord {
    long pid = 0;
    bool link = false;
};

HolderRecord ReadHolder(const Folder& folder, int port) {
    const TextRead read = folder.Read(PortFile(port, ".link"), 64);
    // Any text that is not exactly 24 bytes is not believed.
    if (read.status != FileRead::Ok || read.text.size() != kHolderTextSize) return {};
    char* end = nullptr;
    const long first = std::strtol(read.text.c_str(), &end, 10);
    // The layout is fixed: the first id ends at offset 10 with a space, the second ends at offset
    // 21, and offset 22 holds L or D.
    if (end != read.text.c_str() + 10 || *end != ' ') return {};
    const long second = std::strtol(end + 1, &end, 10);
    // Ids of zero or below are rejected, so a released hold, written with id 0, reads as no
    // holder.
    if (end != read.text.c_str() + 21 || first != second || first <= 0) return {};
    return {first, read.text[22] == 'L'};
}

long LiveHolder(const Folder& folder, int port) {
    const HolderRecord record = ReadHolder(folder, port);
    // This process's own id is never reported as a live holder.
    return record.pid > 0 && record.pid != ProcessId() && ProcessAlive(record.pid) ? record.pid : 0;
}

}  // namespace

HoldAttempt TakePort(const Folder& folder, int port, Holder who, int wait_ms) {
    HoldAttempt attempt;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    for (;;) {
        attempt.result = folder.Lock(PortFile(port, ".link"), attempt.lock);
        // With a wait_ms of zero the deadline has already passed at the first check, so there is
        // exactly one attempt.
        if (!attempt.Busy() || std::chrono::steady_clock::now() >= deadline) break;
        // A link stops waiting at once when another link holds the port. It keeps waiting only
        // while a desk command holds it.
        if (who == Holder::Link && ReadHolder(folder, port).link) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (attempt.Busy()) {
        attempt.holder = LiveHolder(folder, port);
        if (const HolderRecord named = ReadHolder(folder, port);
            attempt.holder == 0 && named.link && named.pid != ProcessId() && !ProcessAlive(named.pid)) {
            attempt.ended_holder = named.pid;
        }
    }
    if (!attempt.Taken()) return attempt;
    // A link that was let go says so; one still named here ended with its process.
    if (const HolderRecord before = ReadHolder(folder, port); before.link && before.pid != ProcessId()) {
        attempt.left_open_by = before.pid;
    }
    // The new holder text is written only after left_open_by has been read, because this write
    // replaces that text.
    attempt.lock->WriteInPlace(HolderText(ProcessId(), who));
    return attempt;
}

void ReleasePort(std::unique_ptr<FileLock>& lock) {
    if (!lock) return;
    // Writing id 0 before unlocking means the text never goes on naming a process that has let go.
    lock->WriteInPlace(HolderText(0, Holder::Command));
    lock.reset();
}

long PortHolder(const Folder& folder, int port) {
    std::unique_ptr<FileLock> probe;
    // The holder is read only when a probe lock is busy. A lock that is taken, or one that fails,
    // gives 0.
    if (!folder.Lock(PortFile(port, ".link"), probe).Is(LockResult::Busy)) return 0;
    return LiveHolder(folder, port);
}

void NoteLeftOpen(const Folder& folder, int port, long pid) {
    TraceLine line = NewTraceLine(port, "check");
    line.pid = pid;
    line.thread = 0;
    line.program.clear();  // that process's program is not known here
    line.detail = kLeftOpenCheck + std::to_string(port) +
                  " open: call ExitTat with the port before the program ends, on every path";
    AppendTrace(folder, line);
}

void FindLinkLeftOpen(const Folder& folder, int port) {
    if (!folder.HasRegularFile(PortFile(port, ".link"))) return;  // no link was ever here
    // A zero wait is used because a command that only shows the port does not wait for its holder.
    HoldAttempt attempt = TakePort(folder, port, Holder::Command, 0);
    if (!attempt.Taken()) return;
    if (attempt.left_open_by != 0) NoteLeftOpen(folder, port, attempt.left_open_by);
    ReleasePort(attempt.lock);
}

std::string InUseText(int port, long holder, long ended_holder) {
    const std::string com = "COM" + std::to_string(port);
    // A live holder is named first, then an ended link holder, and only then the generic text.
    if (holder > 0) return com + " is in use by process " + std::to_string(holder);
    if (ended_holder > 0) {
        return com + " is in use by a process that inherited the link of process " + std::to_string(ended_holder) +
               ", which has ended: a process it started (a fork or a helper) holds the port; end that process";
    }
    return com + " is in use by another program";
}

}  // namespace desk
