// A desk command that cannot change a port's phone says so in its own words: the command
// and its port, why, with the file that stood in the way, and what to try.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "desk_at.hpp"
#include "phone_commands.hpp"
#include "record_build.hpp"

namespace {

namespace fs = std::filesystem;

// Each case plants what stands in the way into a fresh desk folder, runs one command and expects
// it to fail; the step and remedy must match exactly, while only part of the cause must appear in
// the outcome's cause.
struct FailedCommand {
    const char* name;
    std::function<void(const fs::path& desk)> plant;  // what stands in the command's way
    std::function<desk::CommandOutcome(const desk::Folder&)> command;
    const char* step;
    const char* cause;  // a part of it
    const char* remedy;
};

// The record is value-initialised before format::NewPhoneRecord fills it, so any bytes it leaves
// alone are zero.
format::Record NewPhone() {
    format::Record record{};
    format::NewPhoneRecord("3579024680", record);
    return record;
}

TEST(DeskCommand, AFailureNamesTheCommandItsPortTheCauseAndWhatToTry) {
    const fs::path desk = fs::temp_directory_path() / "desk-command-test";
    PointDeskAt(desk);
    // This puts a directory holding a "held" entry where the phone file should be, so the command
    // meets a non-empty folder instead of a file it can read or remove.
    const auto folder_in = [](const fs::path& at) { fs::create_directories(at / "held"); };
    const FailedCommand cases[] = {
        {"a port out of range", [](const fs::path&) {},
         [](const desk::Folder& f) { return desk::InsertPhone(f, 300, NewPhone()); }, "inserting a phone on COM300",
         "the port is not a number from 0 to 255", "name such a port"},
        {"a phone file that will not go", [&](const fs::path& d) { folder_in(d / "port1.phone"); },
         [](const desk::Folder& f) { return desk::RemovePhone(f, 1); }, "removing the phone on COM1",
         "port1.phone could not be removed (", "check the desk folder's permissions"},
        {"stages on a phone file that cannot be read", [&](const fs::path& d) { folder_in(d / "port2.phone"); },
         [](const desk::Folder& f) {
             // The first entry is 1 and the other seven are -1; the command should fail on the
             // unreadable port2.phone whatever these stages hold.
             const signed char states[8] = {1, -1, -1, -1, -1, -1, -1, -1};
             return desk::SetPhoneStages(f, 2, states);
         },
         "setting stages on COM2", "port2.phone is damaged or cannot be read",
         "take it away with 'stagemark-phone remove --port 2', then insert a new phone"},
        {"a move onto its own port", [](const fs::path&) {},
         [](const desk::Folder& f) { return desk::MovePhone(f, 3, 3); }, "moving the phone on COM3",
         "the phone would move onto the port it is on", "name two ports"},
    };
    for (const FailedCommand& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from no desk folder at all, so an obstruction planted by an earlier
        // case cannot leak into this one; the Usable assertion below shows that Open makes the
        // folder again.
        fs::remove_all(desk);
        const desk::Folder folder = desk::Folder::Open();
        ASSERT_TRUE(folder.Usable()) << folder.Problem();
        // Planting after Open means the folder already exists, so the obstruction lands inside it.
        c.plant(desk);
        const desk::CommandOutcome outcome = c.command(folder);
        ASSERT_FALSE(outcome.Done());
        EXPECT_EQ(outcome.Why().step, c.step);
        // The cause is matched as a substring: in the removal case the expected text ends at "(",
        // and whatever follows it is not fixed here.
        EXPECT_NE(outcome.Why().cause.find(c.cause), std::string::npos) << outcome.Why().cause;
        EXPECT_EQ(outcome.Why().remedy, c.remedy);
    }
    // The last case's folder and obstruction are removed so the temp directory is left clean.
    fs::remove_all(desk);
}

}  // namespace
