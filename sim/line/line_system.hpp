// What the line asks of the system: finding a station's program, running it as a process
// of its own with a time limit, and reading the line file. Each platform has its own file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "desk_folder.hpp"
#include "outcome.hpp"

namespace line {

// A word with a path separator is a file relative to the current folder; a bare name is
// looked up on PATH. Windows also tries the name with .exe.
std::optional<std::filesystem::path> FindProgram(const std::string& word);

struct StationRun {
    bool timed_out = false;  // stopped at the time limit
    bool stopped = false;    // ended by the line, which was told to stop (StopSignal)
    int exit_code = 0;       // when it ended by itself; on Windows also the code of a crash
    int signal = 0;          // when a signal ended it, not the line's limit: its number (Linux)
    unsigned crashed_code = 0;  // when it ended by an exception, its code: 0xC0000005... (Windows)
    int helpers_ended = 0;   // processes it started that still ran after it and had to be ended
    std::string stderr_text;  // what it printed on its standard error, its middle cut when long
};

// Names the line run that the stations started from now on belong to (STAGEMARK_LINE_RUN),
// which their children inherit; empty: none.
void SetLineRun(const std::string& run);

// Runs the program with the arguments, never through a shell, its input and output the
// null device, its standard error kept; stops it when it runs past `limit_seconds` or the
// line is told to stop. Nothing it started outlives the run. Fails when the station cannot
// be started.
format::Result<StationRun> RunStation(const std::string& station, const std::filesystem::path& program,
                                      const std::vector<std::string>& arguments, int limit_seconds);

// The station's program could not be started: the system's reason, worded once for both systems.
inline format::Failure NotStarted(const std::string& station, const std::filesystem::path& program,
                                  std::string cause) {
    return {"starting station " + station + " (" + desk::PathText(program) + ")", std::move(cause),
            "check that the program can be run"};
}

// From now on SIGINT, SIGTERM and SIGHUP (Ctrl-C and Ctrl-Break on Windows) only note that
// the line must stop: the station running is ended, and the line takes its things off the desk.
void CatchStopSignals();

// The signal that told the line to stop (Ctrl-C is 2, Ctrl-Break 21 on Windows), or 0.
int StopSignal();

// "SIGTERM", "Ctrl-C", or "signal N".
std::string SignalName(int signal);

// The line file's text: only a regular file, opened without waiting, and at most `limit` bytes.
format::Result<std::string> ReadLineFile(const std::filesystem::path& path, std::size_t limit);

// The line file could not be read: the system's reason, worded once for both systems.
inline format::Failure LineFileUnread(const std::filesystem::path& path, std::string cause) {
    return {"reading the line file " + desk::PathText(path), std::move(cause), "name a line file, one station a line"};
}

}  // namespace line
