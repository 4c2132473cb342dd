/*
 * Writes a line run's results as aligned plain text (ReportText), as one JSON object (ReportJson)
 * and as the line's exit code (ReportCode). The text and the JSON walk the same lists of findings
 * in the same order. Both pair route.stations[i] with report.stations[i] by index, up to the
 * shorter list, and both name the station where a phone left through LeftAtName. EveryRunRan and
 * ReportCode decide what fails a line, and the HTML page's verdict uses the same two.
 */
#include "line_report.hpp"

#include <algorithm>

#include "json_text.hpp"
#include "stages.hpp"
#include "station_figures.hpp"

namespace line {
namespace {

constexpr int kUsageExit = 64;  // a station that refused its words never ran on the phone
constexpr std::size_t kSaidInText = 160;  // of what a station said, the text report shows this much of its first line

// The text padded to the width: left-aligned, or right-aligned for numbers. Longer text is
// kept whole, so a row grows rather than losing or overrunning anything.
std::string Left(const std::string& text, std::size_t width) {
    // Left("ct", 5) gives "ct   " and Right("42", 4) gives "  42", while Left("stations", 5)
    // returns "stations" unchanged.
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}
std::string Right(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// between goes only between parts, so one part gives that part alone and no parts give an empty
// string.
std::string Joined(const std::vector<std::string>& parts, const char* between) {
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty()) text += between;
        text += part;
    }
    return text;
}

std::string EndingsText(const StationTally& tally) {
    std::vector<std::string> counts;
    // Each pair from Endings becomes "ending:count", joined by spaces; with no pairs the cell
    // shows "-" so the column is never blank.
    for (const auto& [ending, count] : Endings(tally)) counts.push_back(ending + ":" + std::to_string(count));
    return counts.empty() ? "-" : Joined(counts, " ");
}

std::string FirstLine(const std::string& said) {
    // find returns npos when there is no newline, and substr then keeps the whole text.
    std::string line = said.substr(0, said.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();  // a Windows program's line end
    // A longer line keeps its first kSaidInText bytes and gains "...", so a line of 200 bytes
    // prints as 160 bytes and the dots.
    if (line.size() > kSaidInText) line = line.substr(0, kSaidInText) + "...";
    return line;
}

std::string FindingsText(const char* title, const std::vector<Finding>& findings) {
    // The heading and its count are written even for an empty list, so the text report always
    // shows every kind, with 0 where none was found.
    std::string text = std::string(title) + ": " + std::to_string(findings.size()) + "\n";
    for (const Finding& finding : findings) {
        text += "  " + finding.station + ", phone " + finding.phone;
        if (!finding.detail.empty()) text += ": " + finding.detail;
        text += "\n";
    }
    return text;
}

std::string FindingsJson(const std::vector<Finding>& findings) {
    std::vector<std::string> objects;
    for (const Finding& finding : findings) {
        std::string object = "{\"station\": " + format::JsonString(finding.station) +
                             ", \"phone\": " + format::JsonString(finding.phone);
        // An empty detail is left out of the object rather than written as an empty string.
        if (!finding.detail.empty()) object += ", \"detail\": " + format::JsonString(finding.detail);
        objects.push_back(object + "}");
    }
    return "[" + Joined(objects, ", ") + "]";
}

std::string StringsJson(const std::vector<std::string>& texts) {
    std::vector<std::string> quoted;
    for (const std::string& text : texts) quoted.push_back(format::JsonString(text));
    return "[" + Joined(quoted, ", ") + "]";
}

double DeskShare(const LineReport& report) {
    // The share of wall time spent outside station processes: a total of 10 s with 7 s in stations
    // gives 30 %. A total of 0 gives 0 instead of dividing by zero.
    return report.total_s > 0 ? (report.total_s - report.stations_s) / report.total_s * 100 : 0;
}

std::string PhoneText(const Route& route, const PhoneFate& fate) {
    std::string text = "  " + fate.phone + "  ";
    if (fate.finished) {
        text += fate.reason;
    } else if (const std::string at = LeftAtName(route, fate); !at.empty()) {
        text += "left at " + at + ": " + fate.reason;
    } else {
        text += fate.reason.empty() ? "left the line" : fate.reason;
    }
    text += "; holds " + (fate.stages.empty() ? std::string("nothing known") : fate.stages) + "\n";
    for (const RunNote& run : fate.runs) {
        // Only runs that did not end as "exit 0" are listed, each with the first line of what it
        // said; OutcomeText writes that exact string for a run with exit code 0.
        if (run.outcome == "exit 0") continue;
        text += "    " + run.station + " " + run.outcome;
        if (!run.said.empty()) text += ", said: " + FirstLine(run.said);
        text += "\n";
    }
    return text;
}

std::string PhoneJson(const Route& route, const PhoneFate& fate) {
    std::vector<std::string> runs;
    for (const RunNote& run : fate.runs) {
        std::string object = "{\"station\": " + format::JsonString(run.station) +
                             ", \"outcome\": " + format::JsonString(run.outcome);
        if (!run.said.empty()) object += ", \"said\": " + format::JsonString(run.said);
        runs.push_back(object + "}");
    }
    const std::string at = LeftAtName(route, fate);
    // left_at is null when LeftAtName finds no station; unlike the text report, this lists every
    // run with the whole of what it said.
    return "{\"phone\": " + format::JsonString(fate.phone) + ", \"finished\": " + (fate.finished ? "true" : "false") +
           ", \"left_at\": " + (at.empty() ? "null" : format::JsonString(at)) +
           ", \"reason\": " + format::JsonString(fate.reason) + ", \"stages\": " + format::JsonString(fate.stages) +
           ", \"runs\": [" + Joined(runs, ", ") + "], \"history\": " + StringsJson(fate.history) + "}";
}

}  // namespace

std::string LeftAtName(const Route& route, const PhoneFate& fate) {
    // A negative index, or one past the route's end, gives an empty name, which every caller here
    // treats as leaving at no station.
    return fate.left_at >= 0 && static_cast<std::size_t>(fate.left_at) < route.stations.size()
               ? route.stations[static_cast<std::size_t>(fate.left_at)].name
               : "";
}

std::string OutcomeText(bool timed_out, int signal, unsigned crash, int exit_code) {
    // The order sets precedence: a run that timed out reports "timeout" even if a signal, crash or
    // exit code was also recorded, and the exit code shows only when none of the other three is
    // set.
    if (timed_out) return "timeout";
    if (signal != 0) return "signal " + std::to_string(signal);
    if (crash != 0) return "crash " + CrashCode(crash);
    return "exit " + std::to_string(exit_code);
}

std::string ReportText(const Route& route, const LineReport& report) {
    std::string text = "line of " + std::to_string(route.stations.size()) + " stations, " +
                       std::to_string(report.phones) + " phones, seed " + std::to_string(report.seed) + "\n";
    // The name column as wide as the longest name, so each row stays under its heading.
    std::size_t width = 10;
    // Starts at 10 and grows to the longest name; ParseRoute refuses any name longer than
    // kNameLimit, so routes it read stay within 32.
    for (const Station& station : route.stations) width = std::max(width, station.name.size());
    // The heading widths match the row widths below, column by column, so a change to one needs
    // the same change to the other.
    text += Left("station", width) + " " + Right("port", 4) + "  " + Left("stage", 5) + " " + Right("runs", 5) + " " +
            Right("passed", 7) + Right("failed", 7) + Right("refused", 8) + Right("strays", 7) + "  " +
            Left("exit codes", 22) + Right("median ms", 10) + Right("slowest ms", 11) + Right("floor ms", 10) + "\n";
    for (std::size_t i = 0; i < route.stations.size() && i < report.stations.size(); ++i) {
        const Station& station = route.stations[i];
        const StationTally& tally = report.stations[i];
        text += Left(station.name, width) + " " + Right(std::to_string(station.port), 4) + "  " +
                Left(format::kStages[station.slot].name, 5) + " " + Right(std::to_string(tally.runs), 5) + " " +
                Right(std::to_string(tally.passed), 7) + Right(std::to_string(tally.failed), 7) +
                Right(std::to_string(tally.refused), 8) + Right(std::to_string(tally.strays), 7) + "  " +
                Left(EndingsText(tally), 22) + Right(Number(Median(tally.cycle_ms), 1), 10) +
                Right(Number(Slowest(tally.cycle_ms), 1), 11) + Right(Number(Median(tally.floor_ms), 1), 10) + "\n";
    }
    text += "floor ms: the link's time at 115200 baud for the record bytes a station's run moved, the median of its "
            "runs (a read alone 89.9, a read and a write 179.9)\n";
    // The lists come in the same order as in ReportJson and in the page's Findings.
    text += FindingsText("escapes", report.escapes) +
            FindingsText("stages written by a station that does not own them", report.foreign) +
            FindingsText("writes by a process outside every station run", report.outside) +
            FindingsText("record changes that no traced write made", report.untraced) +
            FindingsText("lost results", report.lost) + FindingsText("checks", report.checks) +
            FindingsText("stations crashed", report.crashed) +
            FindingsText("left running after a station's run", report.left_behind) +
            FindingsText("phones destroyed", report.destroyed) + FindingsText("phones swapped", report.swapped) +
            FindingsText("phones moved", report.moved);
    // Both trace problems also make ReportCode return 1.
    if (report.trace_lost) text += "the desk's trace dropped calls before the line read them: findings may be missing\n";
    if (report.trace_damaged > 0) {
        text += "the desk's trace holds " + std::to_string(report.trace_damaged) +
                " line(s) since the line began that could not be read: findings may be missing\n";
    }
    text += "each phone: " + std::to_string(report.each_phone.size()) + "\n";
    for (const PhoneFate& fate : report.each_phone) text += PhoneText(route, fate);
    // finished_whole is a count, while finished_gap lists the phones themselves, each printed on
    // its own line below.
    text += "finished the route: " + std::to_string(report.finished_whole) + " with every stage passed, " +
            std::to_string(report.finished_gap.size()) + " with a failed or missing stage\n";
    for (const std::string& phone : report.finished_gap) text += "  phone " + phone + "\n";
    text += "time: " + Number(report.total_s, 2) + " s, " + Number(report.stations_s, 2) +
            " s of it in station processes, the desk's share " + Number(DeskShare(report), 1) + " %\n";
    // What stations printed, and what they wrote into the desk's files, shows here: never as
    // terminal control.
    return format::TerminalText(text);
}

// Every text value goes through JsonString, while numbers go in as to_string or Number write them.
std::string ReportJson(const Route& route, const LineReport& report) {
    std::string json = "{\"seed\": " + std::to_string(report.seed) + ", \"phones\": " + std::to_string(report.phones) +
                       ", \"stations\": [";
    for (std::size_t i = 0; i < route.stations.size() && i < report.stations.size(); ++i) {
        const Station& station = route.stations[i];
        const StationTally& tally = report.stations[i];
        std::vector<std::string> codes, signals, crashes;
        // JSON object keys must be strings, so each exit code and signal number is quoted: exit
        // code 2 seen 3 times becomes "2": 3.
        for (const auto& [code, count] : tally.exit_codes) {
            codes.push_back(format::JsonString(std::to_string(code)) + ": " + std::to_string(count));
        }
        for (const auto& [signal, count] : tally.signals) {
            signals.push_back(format::JsonString(std::to_string(signal)) + ": " + std::to_string(count));
        }
        for (const auto& [code, count] : tally.crashes) {
            crashes.push_back(format::JsonString(CrashCode(code)) + ": " + std::to_string(count));
        }
        // The comma goes before every station but the first, so the array has no trailing comma.
        if (i > 0) json += ", ";
        json += "{\"name\": " + format::JsonString(station.name) + ", \"port\": " + std::to_string(station.port) +
                ", \"stage\": " + format::JsonString(format::kStages[station.slot].name) +
                ", \"runs\": " + std::to_string(tally.runs) + ", \"exit_codes\": {" + Joined(codes, ", ") +
                "}, \"signals\": {" + Joined(signals, ", ") + "}, \"crashes\": {" + Joined(crashes, ", ") +
                "}, \"timeouts\": " + std::to_string(tally.timeouts) + ", \"helpers_ended\": " + std::to_string(tally.helpers_ended) + ", \"yield\": {\"passed\": " +
                std::to_string(tally.passed) + ", \"failed\": " + std::to_string(tally.failed) +
                ", \"refused\": " + std::to_string(tally.refused) + ", \"strays\": " + std::to_string(tally.strays) +
                "}, \"cycle_ms\": {\"median\": " + Number(Median(tally.cycle_ms), 3) +
                ", \"slowest\": " + Number(Slowest(tally.cycle_ms), 3) +
                "}, \"link_floor_ms\": " + Number(Median(tally.floor_ms), 3) + "}";
    }
    std::vector<std::string> phones;
    for (const PhoneFate& fate : report.each_phone) phones.push_back(PhoneJson(route, fate));
    json += "], \"escapes\": " + FindingsJson(report.escapes) + ", \"foreign_stages\": " + FindingsJson(report.foreign) +
            ", \"outside_writes\": " + FindingsJson(report.outside) +
            ", \"untraced_changes\": " + FindingsJson(report.untraced) + ", \"lost_results\": " +
            FindingsJson(report.lost) + ", \"checks\": " + FindingsJson(report.checks) +
            ", \"crashed\": " + FindingsJson(report.crashed) + ", \"left_behind\": " + FindingsJson(report.left_behind) +
            ", \"phones_destroyed\": " + FindingsJson(report.destroyed) +
            ", \"phones_swapped\": " + FindingsJson(report.swapped) + ", \"phones_moved\": " +
            FindingsJson(report.moved) + ", \"trace_lost\": " + (report.trace_lost ? "true" : "false") +
            ", \"trace_damaged\": " + std::to_string(report.trace_damaged) +
            ", \"each_phone\": [" + Joined(phones, ", ") + "], \"finished\": {\"every_stage_passed\": " +
            std::to_string(report.finished_whole) + ", \"failed_or_missing\": " + StringsJson(report.finished_gap) +
            "}, \"time_s\": {\"total\": " + Number(report.total_s, 3) + ", \"stations\": " +
            Number(report.stations_s, 3) + ", \"desk_share_percent\": " + Number(DeskShare(report), 1) + "}}\n";
    return json;
}

// A station counts as having run only when no run timed out, was signalled, crashed, exited 64 or
// ended a helper; a single such run is enough to fail the line.
bool EveryRunRan(const StationTally& tally) {
    return tally.timeouts == 0 && tally.signals.empty() && tally.crashes.empty() &&
           tally.exit_codes.count(kUsageExit) == 0 && tally.helpers_ended == 0;
}

int ReportCode(const LineReport& report) {
    // all_of over an empty list is true, so a report with no station tallies fails only on
    // findings.
    const bool all_ran = std::all_of(report.stations.begin(), report.stations.end(), EveryRunRan);
    // A lost trace, or any trace line that could not be read, fails the line as a finding would.
    const bool no_finding = report.escapes.empty() && report.foreign.empty() && report.outside.empty() &&
                            report.untraced.empty() &&
                            report.lost.empty() && report.checks.empty() && report.crashed.empty() &&
                            report.left_behind.empty() && report.destroyed.empty() && report.swapped.empty() &&
                            report.moved.empty() && !report.trace_lost &&
                            report.trace_damaged == 0;
    // Exit 1 stands for every kind of failure; the report's lists say which one.
    return all_ran && no_finding ? 0 : 1;
}

}  // namespace line
