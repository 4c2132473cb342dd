// The line's page from hand-built reports: what a station named or printed never becomes
// markup, every finding and every phone is on the page, the route has one drawn station a
// station with its escapes where they were written, and nothing is fetched from elsewhere.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "html_text.hpp"
#include "line_page.hpp"

namespace {

// One station per name, each running /bin/station with no arguments; slots[i] is i, so at most
// eight names fit.
line::Route RouteOf(const std::vector<std::string>& names) {
    line::Route route;
    const int slots[] = {0, 1, 2, 3, 4, 5, 6, 7};
    for (std::size_t i = 0; i < names.size(); ++i) {
        route.stations.push_back({static_cast<int>(i) + 2, names[i], static_cast<int>(i) + 1, slots[i], "/bin/station", {}});
    }
    return route;
}

// Two phones, and for each station two runs that both exited 0 and passed, with cycle times of 10,
// 30 and 20 ms against a floor of 179.861 ms. The cycles test expects these as median 20.0,
// slowest 30.0 and floor 179.9.
line::LineReport ReportFor(const line::Route& route) {
    line::LineReport report;
    report.phones = 2;
    report.seed = 1;
    report.stations.resize(route.stations.size());
    for (line::StationTally& tally : report.stations) {
        tally.runs = 2;
        tally.exit_codes[0] = 2;
        tally.passed = 2;
        tally.cycle_ms = {10, 30, 20};
        tally.floor_ms = {179.861, 179.861, 179.861};
    }
    return report;
}

// Every tag of the page, from '<' to '>': all text on the page is escaped, so each '<'
// left in it opens a tag the page meant.
std::vector<std::string> Tags(const std::string& page) {
    // A '<' with no '>' after it gives a tag running to the end of the page, because substr caps
    // its count.
    std::vector<std::string> tags;
    for (std::size_t at = page.find('<'); at != std::string::npos; at = page.find('<', at + 1)) {
        tags.push_back(page.substr(at, page.find('>', at) - at + 1));
    }
    return tags;
}

// Skips the '/' of a closing tag and stops at a space, '>' or '/', so "</td>" gives "td" and
// "<!DOCTYPE html>" gives "!DOCTYPE".
std::string TagName(const std::string& tag) {
    const std::size_t start = tag[1] == '/' ? 2 : 1;
    return tag.substr(start, tag.find_first_of(" >/", start) - start);
}

// The tags the page may use; any other name, such as img or script, counts as reaching out.
const std::set<std::string> kPageTags = {"!DOCTYPE", "html", "head", "meta", "title", "style", "body", "h1", "h2",
                                         "h3", "p", "b", "a", "code", "pre", "ul", "ol", "li", "div", "details",
                                         "summary", "table", "tr", "th", "td", "svg", "defs", "marker", "path", "g",
                                         "rect", "line", "text"};

// What a browser would fetch from elsewhere or run: a script, a source, a link that leaves
// the page, a style's import or outside picture. Empty when the page needs nothing but itself.
std::vector<std::string> ReachesOut(const std::string& page) {
    // An event handler attribute, such as " onerror=" in a hostile name.
    static const std::regex kHandler("\\son[a-z]+\\s*=");
    std::vector<std::string> found;
    for (const std::string& tag : Tags(page)) {
        const std::size_t href = tag.find("href=");
        const std::size_t url = tag.find("url(");
        // A tag is flagged for an unlisted name, any src, an href whose first seven characters are
        // not href="#, a url( not followed by #, or a handler. References that stay within the
        // page are allowed.
        if (kPageTags.count(TagName(tag)) == 0 || tag.find("src=") != std::string::npos ||
            (href != std::string::npos && tag.compare(href, 7, "href=\"#") != 0) ||
            (url != std::string::npos && tag.compare(url, 5, "url(#") != 0) || std::regex_search(tag, kHandler)) {
            found.push_back(tag);
        }
    }
    // The style sheet is scanned whole, because an import or url there is not inside a tag. The
    // page must have a <style> element, or substr throws and the test fails.
    const std::size_t style = page.find("<style>");
    const std::string sheet = page.substr(style, page.find("</style>") - style);
    if (sheet.find("url(") != std::string::npos || sheet.find("@import") != std::string::npos) found.push_back(sheet);
    return found;
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // Counts without overlap, moving past each match, so "aa" is found once in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// The five markup characters become entities, and tab and newline stay. Every other control byte,
// and each byte of ill-formed UTF-8, becomes kReplaced, one per byte, so a three-byte surrogate
// gives three. The control case is built with length 10 so its final NUL is kept.
TEST(HtmlText, MarkupIsEscapedAndWhatIsNotTextIsReplaced) {
    const std::string kReplaced = "\xEF\xBF\xBD";
    const struct {
        const char* name;
        std::string text, safe;
    } cases[] = {
        {"plain text", "bt 2 BT", "bt 2 BT"},
        {"markup's characters", "<a href=\"x\">&'", "&lt;a href=&quot;x&quot;&gt;&amp;&#39;"},
        {"a tab and newlines stay", "a\tb\nc", "a\tb\nc"},
        {"UTF-8 stays", "Stra\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x93\xB1", "Stra\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x93\xB1"},
        {"control characters", std::string("\x1b[31mred\x7f\0", 10), kReplaced + "[31mred" + kReplaced + kReplaced},
        {"a stray byte", "a\xFF" "b", "a" + kReplaced + "b"},
        {"a sequence cut short at the end", "a\xE2\x82", "a" + kReplaced + kReplaced},
        {"an overlong slash", "\xC0\xAF", kReplaced + kReplaced},
        {"a surrogate", "\xED\xA0\x80", kReplaced + kReplaced + kReplaced},
        {"past U+10FFFF", "\xF4\x90\x80\x80", kReplaced + kReplaced + kReplaced + kReplaced},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(line::HtmlText(test.text), test.safe) << test.name;
    }
}

// Each hostile text goes in as a station name, cut to kNameLimit, and in the fields of an escape,
// a check and a phone's entry. The raw text must be absent and its escaped form present.
// "&lt;already&gt;" passes only if its '&' is escaped again, to "&amp;lt;already&amp;gt;".
TEST(LinePage, WhatAStationNamedOrPrintedNeverBecomesMarkup) {
    const std::string hostile[] = {
        "<script>alert(1)</script>",
        "x\"><img src=x onerror=alert(1)>",
        "</pre></td></table><a href=\"http://elsewhere\">",
        "&lt;already&gt;",
    };
    for (const std::string& text : hostile) {
        SCOPED_TRACE(text);
        const std::string name = text.substr(0, line::kNameLimit);
        const line::Route route = RouteOf({"bsn", name});
        line::LineReport report = ReportFor(route);
        report.escapes.push_back({name, text, text});
        report.checks.push_back({"a process outside every station run (pid 9)", text, text});
        report.each_phone.push_back({text, false, 1, text, text, {{name, "exit 2", text}}, {name + ": " + text}});
        const std::string page = line::ReportPage(route, report);
        EXPECT_EQ(ReachesOut(page), std::vector<std::string>{});
        EXPECT_EQ(page.find(text), std::string::npos) << "the text stands on the page only escaped";
        EXPECT_NE(page.find(line::HtmlText(text)), std::string::npos);
        EXPECT_NE(page.find(line::HtmlText(name)), std::string::npos);
    }
}

// One finding per list, each on its own phone, numbered from 1000000000 so every phone number is
// ten digits and distinct. Each heading carries its count and appears once, with the apostrophe
// escaped as &#39;. Each phone's reason, output and history appear twice, and there is one table
// row per phone, the finished one included.
TEST(LinePage, EveryFindingAndEveryPhoneIsShownWithItsHistory) {
    const line::Route route = RouteOf({"bsn", "bt", "ct", "ft"});
    line::LineReport report = ReportFor(route);
    // each list of findings, its heading on the page, and one finding on a phone of its own
    const struct {
        // A pointer into the report, so the loop fills each list in place.
        std::vector<line::Finding>* findings;
        const char* heading;
    } lists[] = {{&report.escapes, "Escapes (1)"},
                 {&report.foreign, "Stages written by a station that does not own them (1)"},
                 {&report.outside, "Writes by a process outside every station run (1)"},
                 {&report.lost, "Lost results (1)"},
                 {&report.checks, "Checks (1)"},
                 {&report.crashed, "Stations crashed (1)"},
                 {&report.left_behind, "Left running after a station&#39;s run (1)"},
                 {&report.destroyed, "Phones destroyed (1)"},
                 {&report.swapped, "Phones swapped (1)"},
                 {&report.moved, "Phones moved (1)"}};
    int number = 0;
    for (const auto& list : lists) {
        const std::string phone = std::to_string(1000000000 + number), at = std::to_string(number);
        list.findings->push_back({"ct", phone, "finding " + at});
        report.each_phone.push_back({phone, false, 2, "reason " + at, "stages " + at,
                                     {{"ct", "exit 2", "said " + at}}, {"ct: history " + at}});
        ++number;
    }
    report.each_phone.push_back({"2000000000", true, -1, "finished the route", "BSN passed", {}, {}});
    const std::string page = line::ReportPage(route, report);
    for (std::size_t i = 0; i < std::size(lists); ++i) {
        SCOPED_TRACE(lists[i].heading);
        const std::string at = std::to_string(i);
        EXPECT_EQ(Count(page, "<h3>" + std::string(lists[i].heading) + "</h3>"), 1u);
        EXPECT_EQ(Count(page, ": finding " + at + "</p>"), 1u);
        // Once with its finding, once in the table of every phone.
        EXPECT_EQ(Count(page, "left at ct: reason " + at), 2u);
        EXPECT_EQ(Count(page, "said " + at), 2u);
        EXPECT_EQ(Count(page, "<li>ct: history " + at + "</li>"), 2u);
    }
    EXPECT_EQ(Count(page, "<tr id=\"phone-"), report.each_phone.size());
    EXPECT_NE(page.find("<code>2000000000</code></td><td>yes</td><td>finished the route</td>"), std::string::npos);
    EXPECT_NE(page.find("The line exits 1. Escapes: 1, Stages written by a station that does not own them: 1, "),
              std::string::npos);
}

// Each station group's escape marks are counted up to its first </g>, and then 1 is added when an
// outside group comes before </svg>. Two escapes written at ct still give ct one mark. Writers
// that are no station, including a process ct left behind, mark the outside group rather than ct.
TEST(LinePage, TheRouteIsDrawnStationByStationWithEachEscapeWhereItWasWritten) {
    const struct {
        const char* name;
        std::vector<std::string> stations;
        std::vector<std::string> escape_writers;
        std::vector<std::size_t> marks;  // the escape marks of each station, then of the place outside every run
    } cases[] = {
        {"one station, no escape", {"bsn"}, {}, {0, 0}},
        {"an escape at ct", {"bsn", "bt", "ct", "ft"}, {"ct", "ct"}, {0, 0, 1, 0, 0}},
        {"escapes at two stations and outside every run",
         {"bsn", "bt", "ct", "ft", "lama", "imei"},
         {"bt", "a process outside every station run (pid 7)", "imei", "a process ct left behind (pid 8)"},
         {0, 1, 0, 0, 0, 1, 1}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const line::Route route = RouteOf(test.stations);
        line::LineReport report = ReportFor(route);
        for (const std::string& writer : test.escape_writers) report.escapes.push_back({writer, "1234567890", "CT"});
        const std::string page = line::ReportPage(route, report);
        const std::string drawing = page.substr(page.find("<svg class=\"route\""));
        std::vector<std::size_t> marks;
        // Stops after as many groups as there are stations; the ASSERT ends the case when a group
        // is missing.
        for (std::size_t at = drawing.find("<g class=\"station\">"); marks.size() < test.stations.size();
             at = drawing.find("<g class=\"station\">", at + 1)) {
            ASSERT_NE(at, std::string::npos) << "a group for station " << marks.size() + 1;
            marks.push_back(Count(drawing.substr(at, drawing.find("</g>", at) - at), "escape-mark"));
        }
        EXPECT_EQ(Count(drawing.substr(0, drawing.find("</svg>")), "<g class=\"station\">"), test.stations.size());
        const std::size_t outside = drawing.find("<g class=\"outside\">");
        // npos is larger than any position, so a missing outside group counts as 0.
        marks.push_back(outside < drawing.find("</svg>") ? 1 : 0);
        EXPECT_EQ(marks, test.marks);
    }
}

// Station 1 gets an empty tally and is drawn as "no run", yet both stations get a cycle group.
// Station 0's cycles of 10, 30 and 20 give median 20.0 and slowest 30.0. The scale is stretched to
// the 179.9 ms floor even though no cycle comes near it.
TEST(LinePage, EachStationsCyclesStandAgainstTheLinkFloor) {
    const line::Route route = RouteOf({"bsn", "bt"});
    line::LineReport report = ReportFor(route);
    report.stations[1] = {};
    const std::string page = line::ReportPage(route, report);
    const std::string drawing = page.substr(page.find("<svg class=\"cycles\""));
    EXPECT_EQ(Count(drawing.substr(0, drawing.find("</svg>")), "<g class=\"cycle\">"), 2u);
    EXPECT_NE(drawing.find(">median 20.0, slowest 30.0, floor 179.9 ms</text>"), std::string::npos);
    EXPECT_NE(drawing.find(">no run</text>"), std::string::npos) << "a station no phone reached";
    EXPECT_NE(drawing.find(">179.9 ms</text>"), std::string::npos) << "the scale reaches the floor";
}

// Each case alters a fresh report and checks the verdict. A timeout, a signal or an exit code of
// 64 each make the station "not really run", and a trace that dropped calls adds a second verdict
// line. Every page must also hold no "http" at all.
TEST(LinePage, TheVerdictSaysWhatMakesTheExitCodeAndNothingIsFromElsewhere) {
    const struct {
        const char* name;
        void (*change)(line::LineReport&);
        const char* verdict;
    } cases[] = {
        {"a clean line", [](line::LineReport&) {}, "No finding, and every station really ran: the line exits 0."},
        {"an escape", [](line::LineReport& r) { r.escapes.push_back({"ct", "1111111111", "CT"}); },
         "The line exits 1. Escapes: 1</p>"},
        {"a station stopped at its limit and a crash", [](line::LineReport& r) {
             r.stations[1].timeouts = 1;
             r.crashed.push_back({"ft", "1111111111", ""});
             r.stations[3].signals[11] = 1;
         }, "The line exits 1. Stations crashed: 1, bt did not really run on every phone (stopped at its limit, ended "
            "by a signal or an exception, or refusing its words), ft did not really run"},
        {"words refused", [](line::LineReport& r) { r.stations[0].exit_codes[64] = 1; },
         "The line exits 1. bsn did not really run"},
        {"a trace that dropped calls", [](line::LineReport& r) { r.trace_lost = true; },
         "The line exits 1.</p><p class=\"verdict bad\">The desk's trace dropped calls"},
    };
    const line::Route route = RouteOf({"bsn", "bt", "ct", "ft"});
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        line::LineReport report = ReportFor(route);
        // A phone that finished the route, so every case has a row in the phone table.
        report.each_phone.push_back({"1111111111", true, -1, "finished the route", "BSN passed",
                                     {{"bsn", "exit 0", ""}}, {"bsn: BSN passed"}});
        test.change(report);
        const std::string page = line::ReportPage(route, report);
        EXPECT_NE(page.find(test.verdict), std::string::npos);
        EXPECT_EQ(ReachesOut(page), std::vector<std::string>{});
        EXPECT_EQ(page.find("http"), std::string::npos);
    }
}

}  // namespace
