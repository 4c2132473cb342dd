// Putting a phone on a port, taking it away, finding it, and setting its stages.
#include <cstdio>
#include <cstring>
#include <string>

#include "desk_commands.hpp"
#include "op_names.hpp"
#include "phone_commands.hpp"
#include "record_text.hpp"
#include "stages.hpp"

namespace phone_tool {
namespace {

// Returns the stage's slot, or -1 when FindStage knows no stage by that name. Set uses the slot as
// an index into its eight-entry states array and into kStages.
int StageSlot(const std::string& name) {
    const format::StageEntry* stage = format::FindStage(name);
    return stage != nullptr ? stage->slot : -1;
}

// Maps a state word, compared through SameWord, to the code Set stores and later reads back: 0
// unrecorded, 1 passed, 2 failed. Any other word gives -1, which Set turns into a usage error.
int StateValue(const std::string& state) {
    if (desk::SameWord(state, "unrecorded")) return 0;
    if (desk::SameWord(state, "passed")) return 1;
    if (desk::SameWord(state, "failed")) return 2;
    return -1;
}

}  // namespace

// The full path of the port's phone file, named by PortFile with the ".phone" ending; it is used
// only in messages.
std::string PhonePath(const desk::Folder& folder, int port) { return folder.PathOf(desk::PortFile(port, ".phone")); }

// Prints the folder's own problem and returns kFailure, so a caller can refuse an unusable desk in
// one line.
int FolderRefused(const desk::Folder& folder) {
    std::fprintf(stderr, "stagemark-phone: %s\n", folder.Problem().c_str());
    return kFailure;
}

namespace {

// Says that a phone file stands where a phone was to go, and returns the exit code.
int PhoneFileThere(const char* what, const desk::Folder& folder, int port) {
    // The message names the file that is in the way and the remove command for the same port, so
    // the user can clear it and retry.
    std::fprintf(stderr,
                 "stagemark-phone: %s COM%d refused: a phone file is already there (%s); take it away first with "
                 "'stagemark-phone remove --port %d'\n",
                 what, port, PhonePath(folder, port).c_str(), port);
    return kFailure;
}

}  // namespace

// Usage errors are found before the desk is opened, so a refused command leaves the desk
// untouched.
int Insert(const Arguments& args) {
    const bool erased = args.flags.count("--erased") != 0;
    if (erased && args.bsn != nullptr) return Usage("--erased and --bsn exclude each other: an erased phone has no BSN");
    const char* bsn = args.bsn != nullptr ? args.bsn : "3579024680";
    // The record starts erased and is replaced by NewPhoneRecord only for a phone that is not
    // erased. A false return from NewPhoneRecord is reported as a BSN that is not ten digits,
    // whether or not the BSN came from --bsn.
    format::Record record = format::ErasedRecord();
    if (!erased && !format::NewPhoneRecord(bsn, record)) {
        return Usage("the BSN '" + std::string(bsn) + "' is not ten decimal digits");
    }
    const desk::Folder folder = desk::Folder::Open();
    const desk::CommandOutcome outcome = desk::InsertPhone(folder, args.port, record);
    // A false Done() means the desk itself failed; its reason goes out through Failed, before any
    // result is looked at.
    if (!outcome.Done()) return Failed(outcome.Why());
    switch (outcome.Value()) {
        case desk::CommandResult::Done:
            if (erased) {
                std::printf("new erased phone on COM%d: its record was never written\n", args.port);
            } else {
                std::printf("new phone %s on COM%d\n", bsn, args.port);
            }
            return 0;
        case desk::CommandResult::PhoneThere:
        // Any result other than Done falls out of the switch and is reported as a phone file
        // already being on the port.
        case desk::CommandResult::NoPhone: break;
    }
    return PhoneFileThere("inserting a phone on", folder, args.port);
}

int Remove(const Arguments& args) {
    const desk::Folder folder = desk::Folder::Open();
    const desk::CommandOutcome outcome = desk::RemovePhone(folder, args.port);
    if (!outcome.Done()) return Failed(outcome.Why());
    // Any result other than Done is reported as no phone on the port.
    if (outcome.Value() == desk::CommandResult::Done) {
        std::printf("phone taken off COM%d\n", args.port);
        return 0;
    }
    std::fprintf(stderr, "stagemark-phone: no phone on COM%d (%s)\n", args.port, PhonePath(folder, args.port).c_str());
    return kFailure;
}

int Move(const Arguments& args) {
    const desk::Folder folder = desk::Folder::Open();
    const desk::CommandOutcome outcome = desk::MovePhone(folder, args.from, args.to);
    if (!outcome.Done()) return Failed(outcome.Why());
    // NoPhone blames the source port. PhoneThere falls through to PhoneFileThere, which names the
    // destination port.
    switch (outcome.Value()) {
        case desk::CommandResult::Done:
            std::printf("phone moved from COM%d to COM%d, with its record\n", args.from, args.to);
            return 0;
        case desk::CommandResult::NoPhone:
            std::fprintf(stderr,
                         "stagemark-phone: moving the phone from COM%d refused: no phone there (%s); put one there "
                         "with 'stagemark-phone insert --port %d'\n",
                         args.from, PhonePath(folder, args.from).c_str(), args.from);
            return kFailure;
        case desk::CommandResult::PhoneThere: break;
    }
    return PhoneFileThere("moving the phone to", folder, args.to);
}

int Where(const Arguments& args) {
    const desk::Folder folder = desk::Folder::Open();
    // Where checks the folder itself, rather than leaving it to a desk call, so that its message
    // says that finding the desk failed.
    if (!folder.Usable()) {
        std::fprintf(stderr, "stagemark-phone: finding the desk folder failed: %s\n", folder.Problem().c_str());
        return kFailure;
    }
    // Looked at, never opened: a FIFO there would hold the command. A damaged or unreadable
    // phone file is still named: it is what a station failed to read.
    const desk::FileKind kind = folder.KindOf(desk::PortFile(args.port, ".phone"));
    if (kind == desk::FileKind::Missing) {
        std::fprintf(stderr,
                     "stagemark-phone: no phone on COM%d (its file would be %s); put one there with "
                     "'stagemark-phone insert --port %d'\n",
                     args.port, PhonePath(folder, args.port).c_str(), args.port);
        return kFailure;
    }
    // Unknown passes along with Regular, so a file whose kind could not be told is printed rather
    // than refused. A link, a FIFO or a folder is refused, with its kind named.
    if (kind != desk::FileKind::Regular && kind != desk::FileKind::Unknown) {
        std::fprintf(stderr,
                     "stagemark-phone: the phone file of COM%d, %s, is %s, not a regular phone file, so no station "
                     "can read a phone there; remove it, then put a phone there with 'stagemark-phone insert "
                     "--port %d'\n",
                     args.port, PhonePath(folder, args.port).c_str(), desk::KindText(kind), args.port);
        return kFailure;
    }
    std::printf("%s\n", PhonePath(folder, args.port).c_str());
    return 0;
}

int Set(const Arguments& args) {
    // -1 marks a stage not given. The whole array goes to SetPhoneStages, indexed by slot.
    signed char states[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    for (const std::string& word : args.words) {
        // Without '=', find gives npos, so substr takes the whole word as the stage name and the
        // state stays -1. For example, "BT" alone is a usage error even though BT is a stage.
        const std::size_t equals = word.find('=');
        const int slot = StageSlot(word.substr(0, equals));
        const int state = equals == std::string::npos ? -1 : StateValue(word.substr(equals + 1));
        if (slot < 0 || state < 0) {
            return Usage("'" + word + "' is not STAGE=STATE (stages: BSN BT CT LAMA FT IMEI RES1 RES2; states: " +
                         "passed, failed, unrecorded)");
        }
        // A second word for a slot already set is refused rather than overriding the first. The
        // message uses the table's spelling of the stage.
        if (states[slot] != -1) return Usage(std::string(format::kStages[slot].name) + " is given twice");
        states[slot] = static_cast<signed char>(state);
    }
    const desk::Folder folder = desk::Folder::Open();
    const desk::CommandOutcome outcome = desk::SetPhoneStages(folder, args.port, states);
    if (!outcome.Done()) return Failed(outcome.Why());
    // Any result other than Done is reported as there being no sound phone on the port.
    if (outcome.Value() != desk::CommandResult::Done) {
        std::fprintf(stderr,
                     "stagemark-phone: setting stages on COM%d failed: no sound phone there; put one there with "
                     "'stagemark-phone insert --port %d'\n",
                     args.port, args.port);
        return kFailure;
    }
    std::string done;
    // The summary follows slot order, not the order the words were typed. With no words at all,
    // every entry stays -1 and the line ends empty after the colon.
    for (int slot = 0; slot < 8; ++slot) {
        if (states[slot] == -1) continue;
        const char* word = states[slot] == 0 ? "not recorded" : states[slot] == 1 ? "passed" : "failed";
        done += (done.empty() ? "" : ", ") + std::string(format::kStages[slot].name) + " " + word;
    }
    std::printf("phone on COM%d: %s\n", args.port, done.c_str());
    return 0;
}

}  // namespace phone_tool
