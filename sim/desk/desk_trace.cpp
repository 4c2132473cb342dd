#include "desk_trace.hpp"

#include <cstdlib>
#include <set>

#include "process_ids.hpp"
#include "utc_text.hpp"

namespace desk {
namespace {

constexpr const char* kCurrent = "desk.trace";
constexpr const char* kOld = "desk.trace.old";
constexpr const char* kDropped = "desk.trace.dropped";
// Each generation: a station process traces some 1 KB, so two keep hundreds of them.
constexpr std::uintmax_t kGenerationSize = 512u << 10;
constexpr std::size_t kReadLimit = 4 * kGenerationSize;
constexpr std::size_t kFields = 10;

// One line, tab-separated; a detail never carries a tab or a line break.
std::string Format(const TraceLine& line) {
    std::string detail = line.detail;
    for (char& c : detail) {
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    }
    return line.time + '\t' + std::to_string(line.pid) + '\t' + std::to_string(line.thread) + '\t' +
           std::to_string(line.port) + '\t' + line.op + '\t' + std::to_string(line.result) + '\t' +
           std::to_string(line.bytes) + '\t' + detail + '\t' + line.run + '\t' + line.program + '\n';
}

bool ParseLong(const std::string& text, long& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    out = std::strtol(text.c_str(), &end, 10);
    return *end == '\0';
}

bool Parse(const std::string& text, TraceLine& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab; fields.size() + 1 < kFields && (tab = text.find('\t', start)) != std::string::npos;
         start = tab + 1) {
        fields.push_back(text.substr(start, tab - start));
    }
    fields.push_back(text.substr(start));
    long port = 0, result = 0, bytes = 0;
    if (fields.size() != kFields || !ParseLong(fields[1], line.pid) || !ParseLong(fields[2], line.thread) ||
        !ParseLong(fields[3], port) || !ParseLong(fields[5], result) || !ParseLong(fields[6], bytes) || bytes < 0) {
        return false;
    }
    line.time = fields[0];
    line.port = static_cast<int>(port);
    line.op = fields[4];
    line.result = static_cast<int>(result);
    line.bytes = static_cast<unsigned>(bytes);
    line.detail = fields[7];
    line.run = fields[8];
    line.program = fields[9];
    return true;
}

// The lines of the text from `start` on.
void ParseLines(const std::string& text, std::size_t start, std::vector<TraceLine>& lines, std::size_t& damaged) {
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        TraceLine line;
        if (Parse(text.substr(start, end - start), line)) {
            lines.push_back(line);
        } else {
            ++damaged;
        }
        start = end + 1;
    }
}

void ReadGeneration(const Folder& folder, const char* name, Trace& trace) {
    const TextRead read = folder.Read(name, kReadLimit);
    if (read.status != FileRead::Ok) {
        if (read.status != FileRead::Missing) trace.status = read.status;
        return;
    }
    if (trace.status == FileRead::Missing) trace.status = FileRead::Ok;
    ParseLines(read.text, 0, trace.lines, trace.damaged);
}

// A generation's whole lines only: a line being appended right now is read next time.
std::string WholeLines(const Folder& folder, const char* name) {
    TextRead read = folder.Read(name, kReadLimit);
    if (read.status != FileRead::Ok) return "";
    read.text.resize(read.text.rfind('\n') == std::string::npos ? 0 : read.text.rfind('\n') + 1);
    return read.text;
}

std::string Head(const std::string& text) { return text.substr(0, text.find('\n')); }

// Under the desk's lock, and only when the current generation is full: it becomes the
// old one, and the old one is dropped.
void Rotate(const Folder& folder) {
    std::unique_ptr<FileLock> lock;
    // Another process rotating, or one stopped while it holds the lock: the next append tries again.
    if (!folder.LockWithin("desk.lock", 100, lock).Is(LockResult::Taken)) return;
    const TextRead size_check = folder.Read(kCurrent, kGenerationSize);
    if (size_check.status != FileRead::WrongSize) return;  // another process rotated it first
    // A line for each generation dropped, so that a reader can tell how many went.
    if (folder.HasRegularFile(kOld)) {
        std::uintmax_t size = 0;
        folder.Append(kDropped, format::UtcNow() + "\n", size);
    }
    folder.Rename(kCurrent, kOld);
}

}  // namespace

TraceLine NewTraceLine(int port, const std::string& op) {
    TraceLine line;
    line.time = format::UtcNow();
    line.pid = ProcessId();
    line.thread = ThreadId();
    line.port = port;
    line.op = op;
    line.run = LineRun();
    line.program = ProgramName();
    return line;
}

bool AppendTrace(const Folder& folder, const TraceLine& line) {
    std::uintmax_t size = 0;
    const bool appended = folder.Append(kCurrent, Format(line), size);
    if (appended && size > kGenerationSize) Rotate(folder);
    return appended;
}

Trace ReadTrace(const Folder& folder) {
    Trace trace;
    ReadGeneration(folder, kOld, trace);
    ReadGeneration(folder, kCurrent, trace);
    trace.dropped = folder.HasRegularFile(kDropped);
    return trace;
}

std::vector<TraceLine> PortLines(const std::vector<TraceLine>& lines, int port) {
    std::set<long> on_port, on_any_port;
    for (const TraceLine& line : lines) {
        if (line.port < 0) continue;
        on_any_port.insert(line.pid);
        if (line.port == port) on_port.insert(line.pid);
    }
    std::vector<TraceLine> kept;
    for (const TraceLine& line : lines) {
        const bool portless_here = line.port < 0 && (on_port.count(line.pid) != 0 || on_any_port.count(line.pid) == 0);
        if (line.port == port || portless_here) kept.push_back(line);
    }
    return kept;
}

namespace {

// How many generations the trace has dropped: one line each in the dropped file.
std::size_t Drops(const Folder& folder) {
    const std::string text = WholeLines(folder, kDropped);
    std::size_t drops = 0;
    for (const char c : text) drops += c == '\n' ? 1 : 0;
    return drops;
}

// A cursor past the whole lines of `current`; with none, past the old generation as it is now.
TraceCursor CursorAfter(const Folder& folder, const std::string& current) {
    TraceCursor cursor{Head(current), current.size(), "", 0};
    if (cursor.head.empty()) {
        cursor.old_head = Head(WholeLines(folder, kOld));
        cursor.drops = Drops(folder);
    }
    return cursor;
}

}  // namespace

TraceCursor TraceEnd(const Folder& folder) { return CursorAfter(folder, WholeLines(folder, kCurrent)); }

TraceSince ReadTraceSince(const Folder& folder, TraceCursor& cursor) {
    TraceSince since;
    const std::string current = WholeLines(folder, kCurrent);
    if (!cursor.head.empty() && Head(current) == cursor.head && current.size() >= cursor.offset) {
        ParseLines(current, cursor.offset, since.lines, since.damaged);
    } else {
        const std::string old = WholeLines(folder, kOld);
        std::size_t from = 0;
        if (!cursor.head.empty()) {
            // The generation the cursor was in became the old one; older still is lost.
            const bool continued = Head(old) == cursor.head && old.size() >= cursor.offset;
            since.lost = !continued;
            from = continued ? cursor.offset : 0;
        } else {
            // No generation had begun at the cursor: the old one then (if any) was read or is
            // not ours, and its drop is expected; the old one now, when another, began since.
            // A further drop took a generation begun since, unread; fewer drops, a cleared trace.
            from = Head(old) == cursor.old_head ? old.size() : 0;
            const std::size_t drops = Drops(folder);
            since.lost = drops < cursor.drops || drops > cursor.drops + (cursor.old_head.empty() ? 0 : 1);
        }
        ParseLines(old, from, since.lines, since.damaged);
        ParseLines(current, 0, since.lines, since.damaged);
    }
    cursor = CursorAfter(folder, current);
    return since;
}

format::Outcome ClearTrace(const Folder& folder) {
    format::Outcome first;
    for (const char* name : {kCurrent, kOld, kDropped}) {
        if (format::Outcome failed = folder.Remove(name).Failed(); failed && !first) first = std::move(failed);
    }
    return first;
}

}  // namespace desk
