// What a run of the line found, counted from each phone's whole history on the line: for
// each station its runs, how they ended, its yield and cycle times against the link's
// floor; the escapes, the stages written by a station that does not own them, the writes
// of processes outside every station run, the lost results and the trace's checks, each
// with its station and phone; and where every phone went.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "line_file.hpp"

namespace line {

struct StationTally {
    int runs = 0;
    int timeouts = 0;
    int helpers_ended = 0;               // processes its runs started that still ran after them, ended
    std::map<int, int> exit_codes;       // a count per code of the runs that ended by themselves
    std::map<int, int> signals;          // a count per signal of the runs a signal ended
    std::map<unsigned, int> crashes;     // a count per exception code of the runs that crashed (Windows)
    int passed = 0, failed = 0;          // phones it recorded as passed or failed
    int refused = 0;                     // phones it recorded nothing on and said so (exit 1)
    int strays = 0;                      // phones carried on from it although it did not pass them
    std::vector<double> cycle_ms;        // each run's wall time
    std::vector<double> floor_ms;        // each run's link floor: its record transfers at 115200 baud
};

struct Finding {
    std::string station, phone, detail;
};

// One station's run on a phone: how it ended ("exit 0", "exit 64", "signal 9",
// "crash 0xc0000005", "timeout") and, when it did not exit 0, what it printed on its
// standard error, bounded.
struct RunNote {
    std::string station, outcome, said;
};

// Where a phone went: whether it finished the route, the station it left the line at (an
// index into the route, or -1) and why, the stages its record holds at the end, its runs
// and every record write made on it while it was on the line.
struct PhoneFate {
    std::string phone;
    bool finished = false;
    int left_at = -1;
    std::string reason;
    std::string stages;
    std::vector<RunNote> runs;
    std::vector<std::string> history;
};

struct LineReport {
    std::uint64_t seed = 0;
    int phones = 0;
    std::vector<StationTally> stations;  // in the route's order
    std::vector<Finding> escapes;        // a stage recorded as passed while an earlier one had not passed
    std::vector<Finding> foreign;        // a stage written by a station that does not own it
    std::vector<Finding> outside;        // a write by a process outside every station run
    std::vector<Finding> untraced;       // a change of the record that no traced write made
    std::vector<Finding> lost, checks;
    std::vector<Finding> crashed;     // a station ended by a signal or an exception
    std::vector<Finding> left_behind; // what a station left running or holding its port after its run
    std::vector<Finding> destroyed;   // phones a station deleted or damaged: off the line
    std::vector<Finding> swapped;     // phones a station left another phone in place of: off the line
    std::vector<Finding> moved;       // phones a station moved to another port: followed and taken off
    std::vector<PhoneFate> each_phone;
    int finished_whole = 0;                 // finished with every stage of the route passed
    std::vector<std::string> finished_gap;  // finished with a failed or missing stage
    bool trace_lost = false;                // the desk's trace dropped calls the line had not read
    std::size_t trace_damaged = 0;          // lines of the trace since the line began that could not be read
    double total_s = 0, stations_s = 0;     // the whole run, and its time in station processes
};

// "exit 3", "signal 9", "crash 0xc0000005", "timeout": how a run ended.
std::string OutcomeText(bool timed_out, int signal, unsigned crash, int exit_code);

// The name of the station the phone left the line at; empty when it left at none.
std::string LeftAtName(const Route& route, const PhoneFate& fate);

std::string ReportText(const Route& route, const LineReport& report);
std::string ReportJson(const Route& route, const LineReport& report);

// Whether every run of the station really ran on its phone: none stopped at the limit, ended
// by a signal or an exception, or refused its words (exit 64).
bool EveryRunRan(const StationTally& tally);

// 0 when the line's report has no finding and every station really ran: none stopped at the
// limit, ended by a signal or an exception, or refused its words (exit 64); else 1.
int ReportCode(const LineReport& report);

}  // namespace line
