// This process and thread, and whether another process still runs: for the trace and
// for naming who holds a port.
#pragma once

#include <string>

namespace desk {

long ProcessId();
long ThreadId();
bool ProcessAlive(long pid);

// This process's program: its file's name without the folder ("station", "python3.11",
// "stagemark.exe"), for the trace; "unknown" when it cannot be told.
const std::string& ProgramName();

// The line run this process belongs to, from STAGEMARK_LINE_RUN as the line that started
// it (or its station) set it: "LINE:RUN", or empty outside every line. Children inherit it,
// so a helper a station leaves behind is still known by the run that started it.
std::string LineRun();

// The line part of a run ("LINE" of "LINE:RUN"), or empty.
std::string LineOfRun(const std::string& run);

// The run part ("RUN" of "LINE:RUN") as a number, or -1 when it is not one: no digits,
// anything beside them, or more than a line ever runs.
long RunNumberOf(const std::string& run);

}  // namespace desk
