// The desk's trace read from a cursor, across its generations: every line traced since the
// cursor is read once, in order, and a line dropped before it was read is said to be lost;
// and the run tag each line carries.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "desk_at.hpp"
#include "desk_trace.hpp"
#include "process_ids.hpp"

namespace {

namespace fs = std::filesystem;

class DeskTraceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                (std::string("desk-trace-test-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        PointDeskAt(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    // Traces `count` calls of some 1 KB each, numbered on from the last.
    void Trace(const desk::Folder& folder, int count) {
        for (int i = 0; i < count; ++i) {
            desk::TraceLine line = desk::NewTraceLine(1, "read");
            line.detail = std::to_string(next_++) + " " + std::string(1000, 'x');
            ASSERT_TRUE(desk::AppendTrace(folder, line));
        }
    }

    // Traces calls until the current generation has just become the old one, so that no
    // current generation is there; the count traced.
    int TraceUntilRotated(const desk::Folder& folder) {
        const std::string old = SizeText(root_ / "desk.trace.old");
        int count = 0;
        while (fs::exists(root_ / "desk.trace") || SizeText(root_ / "desk.trace.old") == old) {
            Trace(folder, 1);
            if (++count > 2000) break;
        }
        return count;
    }

    // The file's size as text, empty when it is not there.
    static std::string SizeText(const fs::path& file) {
        std::error_code error;
        return fs::exists(file, error) ? std::to_string(fs::file_size(file, error)) : "";
    }

    // The numbers of the lines read.
    static std::vector<int> Numbers(const desk::TraceSince& since) {
        std::vector<int> numbers;
        for (const desk::TraceLine& line : since.lines) numbers.push_back(std::stoi(line.detail));
        return numbers;
    }

    static std::vector<int> Range(int first, int last) {
        std::vector<int> range;
        for (int n = first; n <= last; ++n) range.push_back(n);
        return range;
    }

    fs::path root_;
    int next_ = 0;
};

TEST_F(DeskTraceTest, EachLineTracedSinceTheCursorIsReadOnceAcrossRotations) {
    // How the trace stands when the cursor is set, what is traced until each read, and
    // whether each read says lines were lost.
    enum class Start { Empty, Written, JustRotated };
    struct Step {
        int traced;  // calls traced before the read; -1: until the generation rotates
        bool lost;
    };
    struct CursorCase {
        const char* name;
        Start start;
        std::vector<Step> steps;
    };
    const CursorCase cases[] = {
        {"a first generation, rotated once", Start::Empty, {{600, false}, {10, false}}},
        {"a first generation, read just as it rotated", Start::Empty, {{-1, false}, {5, false}}},
        {"a generation begun before, rotated once", Start::Written, {{600, false}, {10, false}}},
        {"a generation begun before, read just as it rotated", Start::Written, {{-1, false}, {5, false}}},
        {"begun just after a rotation", Start::JustRotated, {{5, false}, {600, false}, {10, false}}},
        {"two rotations before a read of a first generation", Start::Empty, {{1200, true}, {10, false}}},
        {"two rotations before a read, begun after a rotation", Start::JustRotated, {{1200, true}, {10, false}}},
    };
    for (const CursorCase& test : cases) {
        SCOPED_TRACE(test.name);
        fs::remove_all(root_);
        next_ = 0;
        const desk::Folder folder = desk::Folder::Open();
        ASSERT_TRUE(folder.Usable());
        if (test.start == Start::Written) Trace(folder, 3);
        if (test.start == Start::JustRotated) {
            Trace(folder, 600);  // an old generation that is no line's
            TraceUntilRotated(folder);
            ASSERT_FALSE(fs::exists(root_ / "desk.trace"));
        }
        desk::TraceCursor cursor = desk::TraceEnd(folder);
        for (const Step& step : test.steps) {
            const int first = next_;
            if (step.traced < 0) {
                TraceUntilRotated(folder);
                ASSERT_FALSE(fs::exists(root_ / "desk.trace")) << "read with no current generation";
            } else {
                Trace(folder, step.traced);
            }
            const desk::TraceSince since = desk::ReadTraceSince(folder, cursor);
            EXPECT_EQ(since.lost, step.lost);
            if (!step.lost) {
                EXPECT_EQ(Numbers(since), Range(first, next_ - 1));
            }
        }
    }
}

// A run tag as a station may leave it (the line's own, or forged): only "LINE:DIGITS" names
// a run; anything else names none, and so is never blamed on the line's first station.
TEST(RunTag, OnlyDigitsAfterTheLineNameARun) {
    struct TagCase {
        const char* tag;
        const char* line;
        long run;
    };
    const TagCase cases[] = {
        {"L12-34:0", "L12-34", 0},        {"L12-34:17", "L12-34", 17},  {"L12-34:junk", "L12-34", -1},
        {"L12-34:", "L12-34", -1},        {"L12-34", "", -1},           {"L12-34:3x", "L12-34", -1},
        {"L12-34:-1", "L12-34", -1},      {"L1:99999999999999999999", "L1", -1},
        {"L1:1:2", "L1", -1},             {"", "", -1},
    };
    for (const TagCase& test : cases) {
        SCOPED_TRACE(test.tag);
        EXPECT_EQ(desk::LineOfRun(test.tag), test.line);
        EXPECT_EQ(desk::RunNumberOf(test.tag), test.run);
    }
}

}  // namespace
