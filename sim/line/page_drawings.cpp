/*
 * Builds two SVG drawings as strings for the report page. RouteDrawing lays the route out from
 * left to right: a "new phones" box, one box for each station with its counts, then a "finished"
 * box, and a dashed box when some escapes name no station. CycleDrawing gives each station one
 * row: a bar to its median cycle time, a whisker to its slowest, and a red line at the median
 * floor, all on one shared scale. Both match report.stations to route.stations by index, so a
 * station with no tally draws as zeros. Both pass every station name and label through HtmlText.
 */
#include "page_drawings.hpp"

#include <algorithm>

#include "html_text.hpp"
#include "stages.hpp"
#include "station_figures.hpp"

namespace line {
namespace {

// The drawings' text is monospace at 13 px: about 8 px a character, so a box or a column
// can be made as wide as the longest station name.
constexpr double kCharWidth = 8;
// Every box shares the top of 20 and the height of 168. The 44 px gap between two boxes holds the
// arrow, and the edge boxes are 130 wide.
constexpr double kBoxHeight = 168, kBoxTop = 20, kGap = 44, kEdgeBox = 130;
// In the cycle drawing each station takes a 36 px row, and the scale from 0 to the largest time
// spans 560 px.
constexpr double kRowHeight = 36, kScaleWidth = 560;
constexpr const char* kPassed = "#2e7d32";
constexpr const char* kFailed = "#c62828";
constexpr const char* kRefused = "#ef6c00";
constexpr const char* kStrays = "#6a1b9a";
constexpr const char* kCycle = "#1565c0";

// Every coordinate is written with one decimal.
std::string At(double value) { return Number(value, 1); }

// The attributes are added after a space only when given.
std::string TextAt(double x, double y, const std::string& text, const std::string& attributes = "") {
    return "<text x=\"" + At(x) + "\" y=\"" + At(y) + "\"" + (attributes.empty() ? "" : " " + attributes) + ">" +
           HtmlText(text) + "</text>";
}

// A box at x with the station box's top and height. A dash adds stroke-dasharray, and the outside
// box uses "6 4".
std::string Box(double x, double width, const std::string& stroke, const std::string& dash = "") {
    return "<rect x=\"" + At(x) + "\" y=\"" + At(kBoxTop) + "\" width=\"" + At(width) + "\" height=\"" +
           At(kBoxHeight) + "\" rx=\"6\" fill=\"#fafafa\" stroke=\"" + stroke + "\"" +
           (dash.empty() ? "" : " stroke-dasharray=\"" + dash + "\"") + "/>";
}

// The arrow runs across the boxes' middle, at y 104. It stops 4 px short of `to`, which leaves
// room for the line-arrow marker defined in RouteDrawing's defs.
std::string Arrow(double from, double to) {
    const std::string y = At(kBoxTop + kBoxHeight / 2);
    return "<line x1=\"" + At(from) + "\" y1=\"" + y + "\" x2=\"" + At(to - 4) + "\" y2=\"" + y +
           "\" stroke=\"#555\" stroke-width=\"2\" marker-end=\"url(#line-arrow)\"/>";
}

// A row of a box: what is counted on the left, its count on the right.
std::string CountRow(double x, double width, int row, const char* what, int count, const char* colour) {
    // The rows start 64 below the box top and are 18 apart. Row 5, "left here", sits at 20 + 64 +
    // 90 = 174, still inside the box's bottom at 188.
    const double y = kBoxTop + 64 + row * 18;
    return TextAt(x + 12, y, what, std::string("fill=\"") + colour + "\"") +
           TextAt(x + width - 12, y, std::to_string(count), std::string("fill=\"") + colour + "\" text-anchor=\"end\"");
}

// The escapes written at one place, marked under its box; the phones in its tooltip.
std::string EscapeMark(double x, double width, const std::vector<const Finding*>& escapes) {
    // A place with no escapes gets no mark.
    if (escapes.empty()) return "";
    std::string phones;
    // The phones are joined with ", " for the tooltip.
    for (const Finding* escape : escapes) phones += (phones.empty() ? "" : ", ") + escape->phone;
    // The badge starts 12 below the box, at 200, and is 26 tall. It ends at 226, within the
    // drawing's height of 238.
    const double y = kBoxTop + kBoxHeight + 12;
    const std::string label = std::to_string(escapes.size()) + (escapes.size() == 1 ? " escape" : " escapes");
    return "<g class=\"escape-mark\"><title>" + HtmlText("escapes on phones " + phones) + "</title><rect x=\"" +
           At(x + 8) + "\" y=\"" + At(y) + "\" width=\"" + At(width - 16) + "\" height=\"26\" rx=\"13\" fill=\"" +
           kFailed + "\"/>" +
           TextAt(x + width / 2, y + 18, label, "fill=\"white\" font-weight=\"bold\" text-anchor=\"middle\"") +
           "</g>";
}

// Gives 0 for a route with no stations. The size is counted in bytes of the name.
std::size_t LongestName(const Route& route) {
    std::size_t longest = 0;
    for (const Station& station : route.stations) longest = std::max(longest, station.name.size());
    return longest;
}

}  // namespace

std::string RouteDrawing(const Route& route, const LineReport& report) {
    // The station boxes are at least 150 wide. A 20-character name gives 20 * 8 + 24 = 184.
    const double width = std::max(150.0, static_cast<double>(LongestName(route)) * kCharWidth + 24);
    std::vector<std::vector<const Finding*>> escapes_at(route.stations.size());
    std::vector<const Finding*> outside;
    // Each escape goes to the first station whose name matches. One that names no station goes to
    // the outside group.
    for (const Finding& escape : report.escapes) {
        const auto station = std::find_if(route.stations.begin(), route.stations.end(),
                                          [&](const Station& s) { return s.name == escape.station; });
        if (station == route.stations.end()) {
            outside.push_back(&escape);
        } else {
            escapes_at[static_cast<std::size_t>(station - route.stations.begin())].push_back(&escape);
        }
    }
    // Counts how many phones left the line at each station. A negative or out-of-range left_at is
    // not counted.
    std::vector<int> left_at(route.stations.size());
    for (const PhoneFate& fate : report.each_phone) {
        const auto at = static_cast<std::size_t>(fate.left_at);
        if (fate.left_at >= 0 && at < left_at.size()) ++left_at[at];
    }
    // The "new phones" box sits at x 10 and shows the total number of phones.
    std::string body = "<rect x=\"10\" y=\"" + At(kBoxTop) + "\" width=\"" + At(kEdgeBox) + "\" height=\"" +
                       At(kBoxHeight) + "\" rx=\"6\" fill=\"#eceff1\" stroke=\"#555\"/>" +
                       TextAt(22, kBoxTop + 22, "new phones", "font-weight=\"bold\"") +
                       TextAt(22, kBoxTop + 64, std::to_string(report.phones), "font-size=\"22\"");
    // The first station box starts after the edge box and one gap: 10 + 130 + 44 = 184.
    double x = 10 + kEdgeBox + kGap;
    for (std::size_t i = 0; i < route.stations.size(); ++i) {
        const Station& station = route.stations[i];
        // A station beyond the tallies gets an empty tally, so its counts show as zeros.
        const StationTally tally = i < report.stations.size() ? report.stations[i] : StationTally{};
        // A station where escapes were written gets a red outline.
        body += Arrow(x - kGap, x) + "<g class=\"station\">" + Box(x, width, escapes_at[i].empty() ? "#555" : kFailed) +
                TextAt(x + 12, kBoxTop + 22, station.name, "font-weight=\"bold\"") +
                TextAt(x + 12, kBoxTop + 40,
                       "COM" + std::to_string(station.port) + " " + format::kStages[station.slot].name, "fill=\"#555\"") +
                CountRow(x, width, 0, "came in", tally.runs, "#222") +
                CountRow(x, width, 1, "passed", tally.passed, kPassed) +
                CountRow(x, width, 2, "failed", tally.failed, kFailed) +
                CountRow(x, width, 3, "refused", tally.refused, kRefused) +
                CountRow(x, width, 4, "strays", tally.strays, kStrays) +
                CountRow(x, width, 5, "left here", left_at[i], "#555") + EscapeMark(x, width, escapes_at[i]) + "</g>";
        x += width + kGap;
    }
    // The last arrow leads from the last station into the "finished" box.
    body += Arrow(x - kGap, x) + "<rect x=\"" + At(x) + "\" y=\"" + At(kBoxTop) + "\" width=\"" + At(kEdgeBox) +
            "\" height=\"" + At(kBoxHeight) + "\" rx=\"6\" fill=\"#eceff1\" stroke=\"#555\"/>" +
            TextAt(x + 12, kBoxTop + 22, "finished", "font-weight=\"bold\"") +
            CountRow(x, kEdgeBox, 0, "whole", report.finished_whole, kPassed) +
            CountRow(x, kEdgeBox, 1, "with a gap", static_cast<int>(report.finished_gap.size()), kFailed);
    // Only half a gap follows, because no arrow leads to the outside box.
    x += kEdgeBox + kGap / 2;
    if (!outside.empty()) {
        body += "<g class=\"outside\">" + Box(x, width, kFailed, "6 4") +
                TextAt(x + 12, kBoxTop + 22, "outside every", "font-weight=\"bold\"") +
                TextAt(x + 12, kBoxTop + 40, "station run", "font-weight=\"bold\"") + EscapeMark(x, width, outside) +
                "</g>";
        x += width + kGap / 2;
    }
    // The drawing ends right after the last box. Its height leaves 50 px below the boxes for the
    // escape marks.
    const std::string size = At(x) + " " + At(kBoxTop + kBoxHeight + 50);
    return "<svg class=\"route\" viewBox=\"0 0 " + size +
           "\" font-family=\"monospace\" font-size=\"13\" role=\"img\" aria-label=\"the route, station by station\">"
           "<defs><marker id=\"line-arrow\" viewBox=\"0 0 10 10\" refX=\"9\" refY=\"5\" markerWidth=\"7\" "
           "markerHeight=\"7\" orient=\"auto\"><path d=\"M0,0 L10,5 L0,10 z\" fill=\"#555\"/></marker></defs>" +
           body + "</svg>";
}

std::string CycleDrawing(const Route& route, const LineReport& report) {
    // The name column is at least 8 characters wide, so the scale starts at x 84 or later.
    const double label = static_cast<double>(std::max<std::size_t>(LongestName(route), 8)) * kCharWidth + 20;
    double scale_max = 0;
    for (const StationTally& tally : report.stations) {
        // The scale's top is the largest slowest cycle or median floor over all tallies, so every
        // bar, whisker and floor line fits.
        scale_max = std::max({scale_max, Slowest(tally.cycle_ms), Median(tally.floor_ms)});
    }
    // This keeps `place` from dividing by zero when there are no tallies or every time is 0.
    if (scale_max <= 0) scale_max = 1;
    // Turns milliseconds into x. With scale_max 200 and a 100 px label, 50 ms lands at 100 + 0.25
    // * 560 = 240.
    const auto place = [&](double ms) { return label + ms / scale_max * kScaleWidth; };
    std::string body = TextAt(label, 16, "0 ms", "fill=\"#555\"") +
                       TextAt(label + kScaleWidth, 16, Number(scale_max, 1) + " ms", "fill=\"#555\" text-anchor=\"end\"");
    for (std::size_t i = 0; i < route.stations.size(); ++i) {
        const StationTally tally = i < report.stations.size() ? report.stations[i] : StationTally{};
        // The rows start at y 24 and are 36 apart. The text sits near each row's middle.
        const double top = 24 + static_cast<double>(i) * kRowHeight, middle = top + 16;
        const double median = Median(tally.cycle_ms), slowest = Slowest(tally.cycle_ms), floor = Median(tally.floor_ms);
        body += "<g class=\"cycle\">" + TextAt(label - 10, middle + 5, route.stations[i].name, "text-anchor=\"end\"") +
                "<rect x=\"" + At(label) + "\" y=\"" + At(top + 6) + "\" width=\"" + At(kScaleWidth) +
                "\" height=\"20\" fill=\"#eeeeee\"/>";
        // A station with no cycle times keeps only its grey track and a "no run" note.
        if (tally.cycle_ms.empty()) {
            body += TextAt(label + kScaleWidth + 16, middle + 5, "no run", "fill=\"#555\"") + "</g>";
            continue;
        }
        // A filled bar runs to the median, then a whisker to the slowest with an end tick, then a
        // red line at the median floor.
        body += "<rect x=\"" + At(label) + "\" y=\"" + At(top + 10) + "\" width=\"" + At(place(median) - label) +
                "\" height=\"12\" fill=\"" + kCycle + "\"/><line x1=\"" + At(place(median)) + "\" y1=\"" + At(middle) +
                "\" x2=\"" + At(place(slowest)) + "\" y2=\"" + At(middle) + "\" stroke=\"" + kCycle +
                "\" stroke-width=\"2\"/><line x1=\"" + At(place(slowest)) + "\" y1=\"" + At(top + 9) + "\" x2=\"" +
                At(place(slowest)) + "\" y2=\"" + At(top + 23) + "\" stroke=\"" + kCycle + "\" stroke-width=\"2\"/>" +
                "<line x1=\"" + At(place(floor)) + "\" y1=\"" + At(top + 2) + "\" x2=\"" + At(place(floor)) +
                "\" y2=\"" + At(top + 30) + "\" stroke=\"" + kFailed + "\" stroke-width=\"3\"/>" +
                TextAt(label + kScaleWidth + 16, middle + 5,
                       "median " + Number(median, 1) + ", slowest " + Number(slowest, 1) + ", floor " +
                           Number(floor, 1) + " ms") +
                "</g>";
    }
    // 400 px are left on the right for the numbers' text. The height is 24 + 36 per station + 8.
    const std::string size =
        At(label + kScaleWidth + 400) + " " + At(24 + static_cast<double>(route.stations.size()) * kRowHeight + 8);
    return "<svg class=\"cycles\" viewBox=\"0 0 " + size +
           "\" font-family=\"monospace\" font-size=\"13\" role=\"img\" "
           "aria-label=\"each station's cycle times against the link floor\">" +
           body + "</svg>";
}

}  // namespace line
