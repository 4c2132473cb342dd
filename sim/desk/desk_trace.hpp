// The desk's trace: every call that station programs made on the desk, across processes,
// oldest first, with the checks that caught a station's mistakes. It keeps the latest
// calls in two generations: when the current one grows past its size it becomes the old
// one and the one before is dropped, so a traced call costs the same however much is kept.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "desk_folder.hpp"

namespace desk {

struct TraceLine {
    std::string time;  // UTC, ISO 8601 with milliseconds
    long pid = 0;
    long thread = 0;
    int port = -1;       // -1: the call named no port
    std::string op;      // an operation's name, or "check"
    int result = 0;      // the call's result; 0 for a check
    unsigned bytes = 0;  // record bytes moved over the link
    std::string detail;  // the arguments, or what the check found and what to do
    std::string run;     // the line run of the process ("LINE:RUN"), or empty
    std::string program; // the process's program, its file's name
};

// A line stamped now, for this process and thread.
TraceLine NewTraceLine(int port, const std::string& op);

bool AppendTrace(const Folder& folder, const TraceLine& line);

struct Trace {
    FileRead status = FileRead::Missing;  // the worse of the two generations
    std::vector<TraceLine> lines;
    std::size_t damaged = 0;  // lines that could not be read
    bool dropped = false;     // older calls were dropped to keep the trace's size
};

Trace ReadTrace(const Folder& folder);

// The calls of one port: those made there, and the port-less calls (tls, free, a record
// call with no link) of the processes that used it; a process that named no port at all
// shows on every port.
std::vector<TraceLine> PortLines(const std::vector<TraceLine>& lines, int port);

format::Outcome ClearTrace(const Folder& folder);

// Where a reader of the trace stopped: the first line of the generation it was reading,
// and how far into it. A line reads only what was traced since its run began, so two
// lines on one desk never clear or miss each other's calls.
// With no generation begun (no trace yet, or just after a rotation) it keeps the old
// generation's first line and how many generations had been dropped, so that a generation
// begun since is read whole and one dropped unread is told apart from one already read.
struct TraceCursor {
    std::string head;
    std::size_t offset = 0;
    std::string old_head;
    std::size_t drops = 0;
};

// A cursor at the trace's end: what is traced from now on is read next.
TraceCursor TraceEnd(const Folder& folder);

struct TraceSince {
    std::vector<TraceLine> lines;
    std::size_t damaged = 0;
    bool lost = false;  // the trace was dropped or cleared since the cursor: lines may be missing
};

// The lines traced since the cursor, which moves past them.
TraceSince ReadTraceSince(const Folder& folder, TraceCursor& cursor);

}  // namespace desk
