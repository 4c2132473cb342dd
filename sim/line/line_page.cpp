/*
 * Builds the report page as one HTML string from a Route and a LineReport. ReportPage joins a
 * summary, the route and cycle drawings, a station table, the findings and a phone table, in that
 * order. Each table pairs route.stations[i] with report.stations[i] by index and stops at the
 * shorter of the two. Text from stations and phones goes through HtmlText, while fixed markup and
 * numbers are added as they are. Findings link to phone rows through the ids "phone-1", "phone-2"
 * and so on.
 */
#include "line_page.hpp"

#include <map>

#include "html_text.hpp"
#include "page_drawings.hpp"
#include "stages.hpp"
#include "station_figures.hpp"

namespace line {
namespace {

// The style sheet is written into the page itself; its class names (verdict, good, bad, n, whole,
// finding) are the ones the functions below emit.
constexpr const char* kStyle =
    "body{font-family:sans-serif;margin:24px;color:#222;max-width:1400px}"
    "h1{font-size:22px}h2{font-size:18px;margin-top:28px;border-bottom:1px solid #ccc}h3{font-size:15px}"
    "svg{display:block;max-width:100%;height:auto;margin:8px 0}"
    ".verdict{font-weight:bold;padding:8px 12px;border-radius:4px}"
    ".bad{background:#ffebee;color:#b71c1c}.good{background:#e8f5e9;color:#1b5e20}"
    "table{border-collapse:collapse;font-size:13px}th,td{border:1px solid #ddd;padding:3px 6px;text-align:left;"
    "vertical-align:top}td.n{text-align:right}tr.whole td{background:#f4fbf4}"
    "code,pre{font-family:monospace}pre{white-space:pre-wrap;margin:2px 0;background:#f5f5f5;padding:4px}"
    ".finding{border-left:4px solid #c62828;padding:4px 10px;margin:8px 0;background:#fff8f8}"
    "ul,ol{margin:2px 0;padding-left:22px}";

// Points into the LineReport's own vectors, so a list is only valid while the report it came from
// lives.
struct FindingList {
    const char* title;
    const std::vector<Finding>* findings;
};

// Each list of findings with its heading, in the order the text report gives them.
std::vector<FindingList> Findings(const LineReport& report) {
    // Summary and FindingsSection both walk this list, so a kind of finding added here appears in
    // both.
    return {{"Escapes", &report.escapes},
            {"Stages written by a station that does not own them", &report.foreign},
            {"Writes by a process outside every station run", &report.outside},
            {"Record changes that no traced write made", &report.untraced},
            {"Lost results", &report.lost},
            {"Checks", &report.checks},
            {"Stations crashed", &report.crashed},
            {"Left running after a station's run", &report.left_behind},
            {"Phones destroyed", &report.destroyed},
            {"Phones swapped", &report.swapped},
            {"Phones moved", &report.moved}};
}

// The text is escaped but cls is written as given; the callers here pass only the fixed name "n".
std::string Cell(const std::string& text, const char* cls = nullptr) {
    return std::string("<td") + (cls != nullptr ? std::string(" class=\"") + cls + "\"" : "") + ">" + HtmlText(text) +
           "</td>";
}

std::string HeadingRow(const std::vector<std::string>& headings) {
    std::string row = "<tr>";
    for (const std::string& heading : headings) row += "<th>" + HtmlText(heading) + "</th>";
    return row + "</tr>";
}

// As the text report says it: "left at ct: failed CT", "finished the route".
std::string WhereItWent(const Route& route, const PhoneFate& fate) {
    // A finished phone shows its reason alone, one that left at a known station reads "left at
    // NAME: reason", and any other shows its reason or "left the line" when it has none, as
    // PhoneText does in the text report.
    if (fate.finished) return fate.reason;
    if (const std::string at = LeftAtName(route, fate); !at.empty()) return "left at " + at + ": " + fate.reason;
    return fate.reason.empty() ? "left the line" : fate.reason;
}

// Lists every run in the order fate.runs holds them, including the runs that exited 0, which the
// text report leaves out.
std::string Runs(const PhoneFate& fate) {
    std::string list = "<ul class=\"runs\">";
    for (const RunNote& run : fate.runs) {
        list += "<li>" + HtmlText(run.station + " " + run.outcome);
        // What a station said goes whole into a pre block with its line breaks kept, where the
        // text report shows only its first line.
        if (!run.said.empty()) list += ", said:<pre>" + HtmlText(run.said) + "</pre>";
        list += "</li>";
    }
    return list + "</ul>";
}

std::string History(const PhoneFate& fate) {
    std::string list = "<ol class=\"history\">";
    for (const std::string& write : fate.history) list += "<li>" + HtmlText(write) + "</li>";
    return list + "</ol>";
}

// The line's exit code and what makes it: each list of findings that has any, and each
// station that did not really run on some phone.
std::string Summary(const Route& route, const LineReport& report) {
    std::string causes;
    for (const FindingList& list : Findings(report)) {
        if (list.findings->empty()) continue;
        // Each list that is not empty adds "Title: count", separated by commas, for example
        // "Escapes: 2, Lost results: 1".
        causes += (causes.empty() ? "" : ", ") + HtmlText(list.title) + ": " + std::to_string(list.findings->size());
    }
    // A station is named here when EveryRunRan finds a timeout, signal, crash, exit 64 or ended
    // helper in its tally.
    for (std::size_t i = 0; i < route.stations.size() && i < report.stations.size(); ++i) {
        if (EveryRunRan(report.stations[i])) continue;
        causes += (causes.empty() ? "" : ", ") + HtmlText(route.stations[i].name) +
                  " did not really run on every phone (stopped at its limit, ended by a signal or an exception, or "
                  "refusing its words)";
    }
    // The verdict comes from ReportCode, so a lost or damaged trace gives exit 1 even when causes
    // is empty; the two notes below then say why.
    std::string html = ReportCode(report) == 0
                           ? "<p class=\"verdict good\">No finding, and every station really ran: the line exits 0.</p>"
                           : "<p class=\"verdict bad\">The line exits 1." + (causes.empty() ? "" : " " + causes) +
                                 "</p>";
    if (report.trace_lost) {
        html += "<p class=\"verdict bad\">The desk's trace dropped calls before the line read them: findings may be "
                "missing.</p>";
    }
    if (report.trace_damaged > 0) {
        html += "<p class=\"verdict bad\">The desk's trace holds " + std::to_string(report.trace_damaged) +
                " line(s) the line could not read: a write may hide there.</p>";
    }
    return html + "<p>Finished the route: " + std::to_string(report.finished_whole) +
           " with every stage passed, " + std::to_string(report.finished_gap.size()) +
           " with a failed or missing stage. Time: " + Number(report.total_s, 2) + " s, " +
           Number(report.stations_s, 2) + " s of it in station processes.</p>";
}

std::string StationTable(const Route& route, const LineReport& report) {
    std::string table = "<table class=\"stations\">" +
                        HeadingRow({"station", "port", "stage", "came in", "passed", "failed", "refused", "strays",
                             "how its runs ended", "median ms", "slowest ms", "floor ms"});
    for (std::size_t i = 0; i < route.stations.size() && i < report.stations.size(); ++i) {
        const Station& station = route.stations[i];
        const StationTally& tally = report.stations[i];
        std::string endings;
        // Endings gives pairs of ending and count, written "ending:count" and joined by spaces, or
        // "-" when there are none, as EndingsText does for the text report.
        for (const auto& [ending, count] : Endings(tally)) {
            endings += (endings.empty() ? "" : " ") + ending + ":" + std::to_string(count);
        }
        table += "<tr>" + Cell(station.name) + Cell(std::to_string(station.port), "n") +
                 Cell(format::kStages[station.slot].name) + Cell(std::to_string(tally.runs), "n") +
                 Cell(std::to_string(tally.passed), "n") + Cell(std::to_string(tally.failed), "n") +
                 Cell(std::to_string(tally.refused), "n") + Cell(std::to_string(tally.strays), "n") +
                 Cell(endings.empty() ? "-" : endings) + Cell(Number(Median(tally.cycle_ms), 1), "n") +
                 Cell(Number(Slowest(tally.cycle_ms), 1), "n") + Cell(Number(Median(tally.floor_ms), 1), "n") + "</tr>";
    }
    return table + "</table>";
}

std::string FindingsSection(const Route& route, const LineReport& report) {
    std::map<std::string, std::size_t> phone_at;
    // emplace keeps the first index when a phone appears twice, so a finding links to that phone's
    // first entry.
    for (std::size_t i = 0; i < report.each_phone.size(); ++i) phone_at.emplace(report.each_phone[i].phone, i);
    std::string html = "<ul class=\"finding-counts\">";
    for (const FindingList& list : Findings(report)) {
        html += "<li>" + HtmlText(list.title) + ": " + std::to_string(list.findings->size()) + "</li>";
    }
    html += "</ul>";
    for (const FindingList& list : Findings(report)) {
        if (list.findings->empty()) continue;
        html += "<h3>" + HtmlText(list.title) + " (" + std::to_string(list.findings->size()) + ")</h3>";
        for (const Finding& finding : *list.findings) {
            html += "<div class=\"finding\"><p><b>" + HtmlText(finding.station) + "</b>, phone <code>" +
                    HtmlText(finding.phone) + "</code>" +
                    (finding.detail.empty() ? "" : ": " + HtmlText(finding.detail)) +
                    "</p>";
            const auto fate = phone_at.find(finding.phone);
            // A finding whose phone has no entry in each_phone still gets its block, closed here,
            // with no runs or history.
            if (fate == phone_at.end()) {
                html += "<p>The line kept no history of this phone.</p></div>";
                continue;
            }
            const PhoneFate& phone = report.each_phone[fate->second];
            // The anchor number is the index plus one, which matches the id PhoneTable gives that
            // phone's row.
            html += "<p>The phone <a href=\"#phone-" + std::to_string(fate->second + 1) + "\">" +
                    HtmlText(WhereItWent(route, phone)) + "</a>; it holds <code>" +
                    HtmlText(phone.stages.empty() ? "nothing known" : phone.stages) + "</code>.</p><p>Its runs:</p>" +
                    Runs(phone) + "<p>Its record's writes on the line:</p>" + History(phone) + "</div>";
        }
    }
    return html;
}

std::string PhoneTable(const Route& route, const LineReport& report) {
    std::string table = "<table class=\"phones\">" +
                        HeadingRow({"#", "phone", "finished", "where it went", "stages it holds", "runs", "record writes"});
    for (std::size_t i = 0; i < report.each_phone.size(); ++i) {
        const PhoneFate& fate = report.each_phone[i];
        // Only a phone whose reason is exactly "finished the route" gets the green row; a finished
        // phone with any other reason does not.
        const bool whole = fate.finished && fate.reason == "finished the route";
        // The history sits in a details element, folded shut with its count as the summary, so a
        // long record does not stretch the table.
        table += "<tr id=\"phone-" + std::to_string(i + 1) + "\"" + (whole ? " class=\"whole\"" : "") + ">" +
                 Cell(std::to_string(i + 1), "n") + "<td><code>" + HtmlText(fate.phone) + "</code></td>" +
                 Cell(fate.finished ? "yes" : "no") + Cell(WhereItWent(route, fate)) +
                 Cell(fate.stages.empty() ? "nothing known" : fate.stages) + "<td>" + Runs(fate) +
                 "</td><td><details><summary>" + std::to_string(fate.history.size()) + " writes</summary>" +
                 History(fate) + "</details></td></tr>";
    }
    return table + "</table>";
}

}  // namespace

std::string ReportPage(const Route& route, const LineReport& report) {
    // The title holds only fixed words and numbers, so it goes into the page without HtmlText.
    const std::string title = "Line of " + std::to_string(route.stations.size()) + " stations, " +
                              std::to_string(report.phones) + " phones, seed " + std::to_string(report.seed);
    // The sections follow this order; RouteDrawing and CycleDrawing return the markup for the two
    // drawings.
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + title + "</title><style>" +
           kStyle + "</style></head><body><h1>" + title + "</h1>" + Summary(route, report) + "<h2>The route</h2>" +
           RouteDrawing(route, report) + StationTable(route, report) +
           "<h2>Cycle times against the link floor</h2><p>Each station's median cycle is the bar, its slowest run "
           "the whisker, and the red mark is the link floor: the time the record bytes its runs moved take at "
           "115200 baud, the median of its runs. A cycle left of the mark was faster than the phone's link "
           "allows (the desk unpaced).</p>" +
           CycleDrawing(route, report) + "<h2>Findings</h2>" + FindingsSection(route, report) +
           "<h2>Where every phone went (" + std::to_string(report.each_phone.size()) + ")</h2>" +
           PhoneTable(route, report) + "</body></html>\n";
}

}  // namespace line
