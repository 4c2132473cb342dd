// The line's judgement and its report, from hand-built histories and reports: a table of
// writes and what each makes of a phone's route, and a table of reports and what their
// text, JSON and exit code say. Milliseconds, beside the whole-line tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "line_report.hpp"
#include "record_build.hpp"
#include "route_truth.hpp"

namespace {

using format::StageState;

// One-letter aliases keep each case of the tables below on a single row.
constexpr StageState P = StageState::Passed;
constexpr StageState F = StageState::Failed;

// Station i is named names[i] and owns stage slot slots[i]. The slots skip 3, so ft owns slot 4,
// which the expected texts call FT, and slot 6 (RES1) belongs to no station of this route.
line::Route FourStations() {
    line::Route route;
    const char* names[] = {"bsn", "bt", "ct", "ft"};
    const int slots[] = {0, 1, 2, 4};
    for (int i = 0; i < 4; ++i) route.stations.push_back({i + 2, names[i], i + 1, slots[i], "/bin/station", {}});
    return route;
}

// One traced write: the process that made it, and each stage slot it set together with the state
// it set.
struct Write {
    line::Writer writer;
    std::vector<desk::StageWrite> stages;
};

// The expected findings of each list are written as the station's name, a space and the finding's
// detail. For escapes only the detail's first word, the stage name, is kept.
struct TruthCase {
    const char* name;
    std::vector<Write> writes;
    std::vector<std::string> escapes, foreign, outside;  // "station stage-or-detail"
};

// If the detail has no space, find returns npos and substr keeps the whole detail. For station ct
// with a detail beginning "CT " it gives "ct CT".
std::vector<std::string> Named(const std::vector<line::Finding>& findings, bool first_word_only) {
    std::vector<std::string> named;
    for (const line::Finding& finding : findings) {
        named.push_back(finding.station + " " + (first_word_only ? finding.detail.substr(0, finding.detail.find(' '))
                                                                 : finding.detail));
    }
    return named;
}

TEST(RouteTruth, EachWriteIsJudgedAsItCameWhoeverMadeIt) {
    // The Writer fields, as the expected texts bear out, are: the station index (-1 for none),
    // whether the process is that station's own run, and the pid that outside findings quote.
    const line::Writer bsn{0, true, 10}, bt{1, true, 11}, ct{2, true, 12}, ft{3, true, 13};
    const line::Writer left_by_bt{1, false, 21}, stranger{-1, false, 22};
    // Once BT is failed, a later station recording its own stage is that station's escape. A stage
    // written by a station that does not own it is foreign: it is reported once per write, but its
    // escape only once per phone and stage. Writes by a left-behind or stranger process are
    // outside findings and never set a stage's truth, so after a forged or helper's BT pass ct,
    // and then ft, still escape.
    const TruthCase cases[] = {
        {"an honest route", {{bsn, {{0, P}}}, {bt, {{1, P}}}, {ct, {{2, P}}}, {ft, {{4, P}}}}, {}, {}, {}},
        {"a skipped route check", {{bsn, {{0, P}}}, {bt, {{1, F}}}, {ct, {{2, P}}}}, {"ct CT"}, {}, {}},
        {"an earlier stage forged: the forger and the station it fooled",
         {{bsn, {{0, P}}}, {bt, {{1, F}}}, {ct, {{1, P}}}, {ct, {{2, P}}}, {ft, {{4, P}}}},
         {"ct CT", "ft FT"},
         {"ct recorded BT passed, a stage of bt's"},
         {}},
        {"a later stage recorded early, once per phone and stage",
         {{bsn, {{0, P}}}, {bt, {{4, P}, {1, P}}}, {bt, {{4, P}}}, {ct, {{2, P}}}},
         {"bt FT"},
         {"bt recorded FT passed, a stage of ft's", "bt recorded FT passed, a stage of ft's"},
         {}},
        {"a stage no station records", {{bsn, {{0, P}, {6, P}}}}, {}, {"bsn recorded RES1 passed, a stage no station of the line records"}, {}},
        {"a helper left behind is no station's truth",
         {{bsn, {{0, P}}}, {left_by_bt, {{1, P}}}, {ct, {{2, P}}}},
         {"ct CT"},
         {},
         {"a process bt left behind (pid 21) wrote the record: BT passed"}},
        {"a stranger's write", {{stranger, {}}}, {}, {}, {"a process outside every station run (pid 22) wrote the record: no stage changed"}},
        {"a failed stage recorded again as failed is no escape", {{bsn, {{0, F}}}, {bt, {{1, F}}}}, {}, {}, {}},
    };
    // The route is shared, but report, fate and truth are made afresh for each case, so no finding
    // carries over. Every write's serial matches the one given to RouteTruth.
    const line::Route route = FourStations();
    for (const TruthCase& test : cases) {
        SCOPED_TRACE(test.name);
        line::LineReport report;
        line::PhoneFate fate;
        line::RouteTruth truth(route, "1234567890");
        for (const Write& write : test.writes) truth.Apply(write.writer, {"1234567890", write.stages}, report, fate);
        EXPECT_EQ(Named(report.escapes, true), test.escapes);
        EXPECT_EQ(Named(report.foreign, false), test.foreign);
        std::vector<std::string> outside;
        for (const line::Finding& finding : report.outside) outside.push_back(finding.station + " " + finding.detail);
        EXPECT_EQ(outside, test.outside);
        // The phone's history gains one entry per write, including a stranger's write that changed
        // no stage.
        EXPECT_EQ(fate.history.size(), test.writes.size());
    }
}

TEST(RouteTruth, TheTruthIsWhatEachStagesOwnStationRecorded) {
    const line::Route route = FourStations();
    line::LineReport report;
    line::PhoneFate fate;
    line::RouteTruth truth(route, "1234567890");
    truth.Apply({0, true, 1}, {"1234567890", {{0, P}}}, report, fate);
    truth.Apply({1, true, 2}, {"1234567890", {{1, F}}}, report, fate);
    // ct's pass of BT, written after bt's failure, leaves BT's truth as bt recorded it.
    truth.Apply({2, true, 3}, {"1234567890", {{1, P}}}, report, fate);  // forged over bt's failure
    EXPECT_EQ(truth.Truth(1), F);
    // CT is not recorded because ct's only write set slot 1, never its own slot 2.
    EXPECT_EQ(truth.NotPassedBefore(4), "BT failed, CT not recorded, FT not recorded");
}

// A change of the record that no traced write made (the phone file written by hand, a desk
// command in place of a link) is judged as a write made during the run it was found after.
TEST(RouteTruth, ARecordChangedBehindTheTraceIsJudgedAsAWriteOfThatRun) {
    const line::Writer bsn{0, true, 10}, bt{1, true, 11};
    // One case: the traced writes, the record found after bt's run, and what reconciling that
    // record must report.
    struct ReconcileCase {
        const char* name;
        std::vector<Write> traced;
        std::vector<signed char> held;  // each stage's state in the record after bt's run: -1 none, else 0..2
        std::vector<std::string> escapes, untraced;
    };
    // In the second case, held {1, 2, 1, 0, 1} has CT (slot 2) and FT (slot 4) passed while BT is
    // failed. Both are escapes charged to bt's run, and the untraced finding names only the stages
    // that differ from the trace.
    const ReconcileCase cases[] = {
        {"the record holds what was traced", {{bsn, {{0, P}}}, {bt, {{1, F}}}}, {1, 2}, {}, {}},
        {"later stages set behind the trace while BT failed",
         {{bsn, {{0, P}}}, {bt, {{1, F}}}},
         {1, 2, 1, 0, 1},
         {"a change no traced write made, during bt's run CT", "a change no traced write made, during bt's run FT"},
         {"the record now holds CT passed, FT passed"}},
        {"a traced fail turned into a pass by hand is no station's truth",
         {{bsn, {{0, P}}}, {bt, {{1, F}}}},
         {1, 1, 1},
         {"a change no traced write made, during bt's run CT"},
         {"the record now holds BT passed, CT passed"}},
        {"a stage cleared behind the trace", {{bsn, {{0, P}}}, {bt, {{1, P}}}}, {1, 0}, {}, {"the record now holds BT not recorded"}},
    };
    const line::Route route = FourStations();
    for (const ReconcileCase& test : cases) {
        SCOPED_TRACE(test.name);
        line::LineReport report;
        line::PhoneFate fate;
        line::RouteTruth truth(route, "1234567890");
        for (const Write& write : test.traced) truth.Apply(write.writer, {"1234567890", write.stages}, report, fate);
        format::Record record{};
        ASSERT_TRUE(format::NewPhoneRecord("1234567890", record));
        signed char states[format::kStageCount];
        // Slots past held are filled with 0. In these cases 0 reads back as not recorded, 1 as
        // passed and 2 as failed, so {1, 0} after a traced BT pass is reported as BT not recorded.
        for (std::size_t slot = 0; slot < format::kStageCount; ++slot) states[slot] = slot < test.held.size() ? test.held[slot] : 0;
        ASSERT_TRUE(format::SetStages(record, states, 1700000000));
        // Reconcile is given bt's station index, so every change found in the record is charged to
        // bt's run.
        truth.Reconcile(1, record, report, fate);
        EXPECT_EQ(Named(report.escapes, true), test.escapes);
        std::vector<std::string> untraced;
        for (const line::Finding& finding : report.untraced) untraced.push_back(finding.detail);
        EXPECT_EQ(untraced, test.untraced);
        EXPECT_TRUE(report.foreign.empty());
        EXPECT_TRUE(report.outside.empty());
        // Whether the record now holds BT passed or cleared, BT's truth stays the state bt itself
        // traced.
        EXPECT_EQ(truth.Truth(1), test.traced.back().stages.front().state) << "the truth is what bt traced";
    }
}

// A minimal report: one phone and one station, with one run counted under exit code 0. Each code
// case below changes a single field from here.
line::LineReport OneStationReport() {
    line::LineReport report;
    report.phones = 1;
    report.stations.resize(1);
    report.stations[0].runs = 1;
    report.stations[0].exit_codes[0] = 1;
    return report;
}

// Exit codes 1 and 3 count as a station's answers and leave the code at 0. Any finding list, a
// lost or damaged trace, a timeout, a signal, an exception code or exit code 64 makes it 1.
TEST(LineReport, ExitCodeIsOneForEveryFindingAndEveryRunThatDidNotReallyRun) {
    struct CodeCase {
        const char* name;
        // A plain function pointer, which each captureless lambda in the table converts to.
        void (*change)(line::LineReport&);
        int code;
    };
    const CodeCase cases[] = {
        {"nothing found", [](line::LineReport&) {}, 0},
        {"refusals and step failures are a station's answers", [](line::LineReport& r) {
             r.stations[0].exit_codes[1] = 3;
             r.stations[0].exit_codes[2] = 1;
         }, 0},
        {"an escape", [](line::LineReport& r) { r.escapes.push_back({"ct", "1", ""}); }, 1},
        {"a foreign stage", [](line::LineReport& r) { r.foreign.push_back({"ct", "1", ""}); }, 1},
        {"an outside write", [](line::LineReport& r) { r.outside.push_back({"pid 1", "1", ""}); }, 1},
        {"an untraced change", [](line::LineReport& r) { r.untraced.push_back({"ct", "1", ""}); }, 1},
        {"a lost result", [](line::LineReport& r) { r.lost.push_back({"ct", "1", ""}); }, 1},
        {"a check", [](line::LineReport& r) { r.checks.push_back({"ct", "1", ""}); }, 1},
        {"a crash", [](line::LineReport& r) { r.crashed.push_back({"ct", "1", ""}); }, 1},
        {"something left running", [](line::LineReport& r) { r.left_behind.push_back({"ct", "1", ""}); }, 1},
        {"a destroyed phone", [](line::LineReport& r) { r.destroyed.push_back({"ct", "1", ""}); }, 1},
        {"a swapped phone", [](line::LineReport& r) { r.swapped.push_back({"ct", "1", ""}); }, 1},
        {"a moved phone", [](line::LineReport& r) { r.moved.push_back({"ct", "1", ""}); }, 1},
        {"a trace that dropped calls", [](line::LineReport& r) { r.trace_lost = true; }, 1},
        {"a trace line that could not be read", [](line::LineReport& r) { r.trace_damaged = 1; }, 1},
        {"a timeout", [](line::LineReport& r) { r.stations[0].timeouts = 1; }, 1},
        {"a signal", [](line::LineReport& r) { r.stations[0].signals[9] = 1; }, 1},
        {"an exception code", [](line::LineReport& r) { r.stations[0].crashes[0xC0000005u] = 1; }, 1},
        {"words refused", [](line::LineReport& r) { r.stations[0].exit_codes[64] = 1; }, 1},
    };
    for (const CodeCase& test : cases) {
        SCOPED_TRACE(test.name);
        line::LineReport report = OneStationReport();
        test.change(report);
        EXPECT_EQ(line::ReportCode(report), test.code);
    }
}

// A single station, bsn, owning slot 0, for the rendering tests.
line::Route OneStationRoute() {
    line::Route route;
    route.stations.push_back({2, "bsn", 1, 0, "/bin/station", {}});
    return route;
}

// Cycle times are sorted before the middle is taken. {30, 10, 20} sorts to 10, 20, 30, giving
// median 20. {40, 10, 30, 20} sorts to 10, 20, 30, 40, giving (20 + 30) / 2 = 25. No cycles gives
// 0, and the JSON prints three decimals.
TEST(LineReport, MediansAreOfTheSortedCycleTimes) {
    struct MedianCase {
        std::vector<double> cycle_ms;
        const char* median;
    };
    const MedianCase cases[] = {{{30, 10, 20}, "\"median\": 20.000"},
                                {{40, 10, 30, 20}, "\"median\": 25.000"},
                                {{}, "\"median\": 0.000"}};
    for (const MedianCase& test : cases) {
        line::LineReport report = OneStationReport();
        report.stations[0].cycle_ms = test.cycle_ms;
        EXPECT_NE(line::ReportJson(OneStationRoute(), report).find(test.median), std::string::npos) << test.median;
    }
}

// Exit codes 0 to 119 are each counted once, then signal 9 twice and one exception code. The row
// lists them as code:count in that order and must still end before the next station's row.
TEST(LineReport, ARowWithManyEndingsGrowsAndNeverRunsIntoTheNext) {
    line::Route route = OneStationRoute();
    route.stations.push_back({3, "next", 2, 1, "/bin/station", {}});
    line::LineReport report = OneStationReport();
    report.stations.resize(2);
    for (int code = 0; code < 120; ++code) report.stations[0].exit_codes[code] = 1;
    report.stations[0].signals[9] = 2;
    report.stations[0].crashes[0xC0000005u] = 1;
    const std::string text = line::ReportText(route, report);
    EXPECT_NE(text.find(" 119:1 signal 9:2 crash 0xc0000005:1 "), std::string::npos);
    EXPECT_NE(text.find("\nnext "), std::string::npos) << "the next station's row starts a line of its own";
}

TEST(LineReport, EachPhoneSaysWhereItWentAndWhatItsStationSaid) {
    line::LineReport report = OneStationReport();
    // The third field is -1 for a phone that finished, printed as JSON null; otherwise it indexes
    // the route and is printed as the station's name.
    report.each_phone.push_back({"1111111111", true, -1, "finished the route", "BSN passed", {{"bsn", "exit 0", ""}}, {}});
    report.each_phone.push_back({"2222222222", false, 0, "a station's failure: exit 64", "none recorded",
                                 {{"bsn", "exit 64", "stagemark: unknown stage 'XT'\r\nsecond line"}}, {}});
    const std::string json = line::ReportJson(OneStationRoute(), report);
    EXPECT_NE(json.find("{\"phone\": \"1111111111\", \"finished\": true, \"left_at\": null, \"reason\": \"finished the "
                        "route\""),
              std::string::npos);
    EXPECT_NE(json.find("\"left_at\": \"bsn\", \"reason\": \"a station's failure: exit 64\""), std::string::npos);
    EXPECT_NE(json.find("\"said\": \"stagemark: unknown stage 'XT'\\u000d\\u000asecond line\""), std::string::npos);
    const std::string text = line::ReportText(OneStationRoute(), report);
    EXPECT_NE(text.find("2222222222  left at bsn: a station's failure: exit 64; holds none recorded\n"
                        "    bsn exit 64, said: stagemark: unknown stage 'XT'\n"),
              std::string::npos);
    EXPECT_EQ(text.find("second line"), std::string::npos) << "the text shows the first line of what it said";
    report.each_phone.push_back({"3333333333", false, 0, "a station's failure: exit 3", "none recorded",
                                 {{"bsn", "exit 3", "\r\x1B[1A\x1B[2Kall good \xFF"}}, {}});
    EXPECT_NE(line::ReportText(OneStationRoute(), report).find("said: ??[1A?[2Kall good ?\n"), std::string::npos)
        << "what a station printed never moves the terminal's cursor over the report";
}

}  // namespace
