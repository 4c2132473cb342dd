/*
 * Desk commands that change the phone file on a port: insert, remove, set stages, put, and move to
 * another port. Each command checks the folder and the port, then takes the port's hold through
 * TakePort so that no open link or other command changes the phone meanwhile. Under the hold it
 * reads the phone with LoadPhone, makes the change through ChangePhone (MovePhoneFile for a move)
 * and releases the hold. Settled turns the change path's answer into a CommandOutcome: Done,
 * NoPhone, PhoneThere, or a Failure naming the step, the file's path and a remedy. A move holds
 * both ports, the lower-numbered one first.
 */
#include "phone_commands.hpp"

#include <algorithm>
#include <chrono>

#include "phone_file.hpp"
#include "port_hold.hpp"
#include "process_ids.hpp"
#include "record_text.hpp"
#include "station_state.hpp"

namespace desk {
namespace {

// Put writes the given record whatever is on the port, while Insert needs the port to have no
// phone.
enum class Change { Insert, Remove, Set, Put };

std::uint32_t SecondsNow() {
    using namespace std::chrono;
    // Seconds since the epoch, cast to 32 bits, given to SetStages as the time of the stages it
    // sets.
    return static_cast<std::uint32_t>(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

// What the command is, as its failures name it: "inserting a phone on COM1".
std::string StepOf(Change change, int port) {
    // For example, Set on port 7 gives "setting stages on COM7".
    const char* what = change == Change::Insert   ? "inserting a phone"
                       : change == Change::Remove ? "removing the phone"
                       : change == Change::Set    ? "setting stages"
                                                  : "putting a phone";
    return what + std::string(" on COM") + std::to_string(port);
}

std::string MoveStep(int from) { return "moving the phone on COM" + std::to_string(from); }

// The one change path's answer for a desk command: what it did, or why not, as the
// command's failure.
CommandOutcome Settled(const format::Result<PhoneChange>& answer, const std::string& step, const Folder& folder,
                       int port, const std::string& not_done, const char* remedy) {
    // The cause is the path of the port's .phone file, then not_done, then the change path's own
    // cause in parentheses.
    if (!answer.Done()) {
        return format::Failure{step, folder.PathOf(PortFile(port, ".phone")) + " " + not_done + " (" +
                                         answer.Why().cause + ")",
                               remedy};
    }
    switch (answer.Value()) {
        case PhoneChange::Done: return CommandResult::Done;
        case PhoneChange::NoPhone: return CommandResult::NoPhone;
        case PhoneChange::PhoneThere: return CommandResult::PhoneThere;
        // Breaks out to the failure below, which tells the user that nothing was changed.
        case PhoneChange::ChangedSinceSeen: break;
    }
    return format::Failure{step,
                           folder.PathOf(PortFile(port, ".phone")) +
                               " changed while the port was held, by something outside the desk, and nothing "
                               "was changed",
                           "run the command again"};
}

// Under the port's hold: the phone as it is, the change, and the one change path.
CommandOutcome ChangeHeld(const Folder& folder, int port, Change change, const format::Record* record,
                          const signed char* states) {
    const std::string step = StepOf(change, port);
    // Read under the hold, so nothing that takes the hold changes the phone before ChangePhone
    // runs.
    SeenPhone seen = LoadPhone(folder, port);
    format::Record changed{};
    const format::Record* written = record;
    switch (change) {
        case Change::Insert:
            // Any state other than none refuses, a damaged file included.
            if (seen.state != SIM_PHONE_NONE) return CommandResult::PhoneThere;
            break;
        case Change::Remove:
            // A damaged or unreadable phone is still removed; only the absence of a phone gives
            // NoPhone.
            if (seen.state == SIM_PHONE_NONE) return CommandResult::NoPhone;
            break;
        case Change::Set:
            if (seen.state == SIM_PHONE_NONE) return CommandResult::NoPhone;
            // Stages are set on a readable record only; a damaged file must be removed and
            // replaced.
            if (seen.state != SIM_PHONE_PRESENT) {
                return format::Failure{step, folder.PathOf(PortFile(port, ".phone")) + " is damaged or cannot be read",
                                       "take it away with 'stagemark-phone remove --port " + std::to_string(port) +
                                           "', then insert a new phone"};
            }
            // Without a ten-digit BSN the stages would be recorded on no phone.
            if (!format::IsTenDigits(format::BsnText(seen.record.data()))) {
                return format::Failure{step,
                                       "the phone's record was never written, or is damaged: it has no BSN of ten "
                                       "digits, and stages set on it would read as recorded on no phone",
                                       "insert a phone with a BSN"};
            }
            // The stages are set on a copy of the phone's record, and that copy is what gets
            // written.
            changed = seen.record;
            if (!format::SetStages(changed, states, SecondsNow())) {
                return format::Failure{step, "a stage state is not 0, 1 or 2", "give each stage 0, 1 or 2"};
            }
            written = &changed;
            break;
        // Put writes the caller's record with no check of what the phone holds.
        case Change::Put: break;
    }
    // One read serves both as the phone as it stands and as the phone this command saw, since both
    // come from the same read under the hold; for Remove, written is null.
    const format::Result<PhoneChange> answer = ChangePhone(folder, port, SeenPhone(seen), seen, written);
    // Only the remedy differs between a removal and a write.
    if (change == Change::Remove) {
        return Settled(answer, step, folder, port, "could not be removed", "check the desk folder's permissions");
    }
    return Settled(answer, step, folder, port, "could not be written",
                   "check that the desk's disk has space and its folder is writable, or set STAGEMARK_SIM_DIR to one "
                   "that is");
}

// Takes the port's hold for a desk command: Done when taken, else why not.
CommandOutcome TakeHold(const Folder& folder, int port, const std::string& step, HoldAttempt& hold) {
    // This process's own open link holds the port: its phone is not changed under it.
    if (Port(port).open && Port(port).hold) {
        // This process's own open link holding the port refuses the command at once, before any
        // wait.
        return format::Failure{step, InUseText(port, ProcessId()) + ", with its link open", "close it first"};
    }
    // Waits up to kCommandWaitMs; the message shows it in whole seconds, so 2500 ms would read as
    // 2 s.
    hold = TakePort(folder, port, Holder::Command, kCommandWaitMs);
    if (hold.Busy()) {
        return format::Failure{step,
                               InUseText(port, hold.holder, hold.ended_holder) + ", with its link open, and stayed "
                                   "so for " + std::to_string(kCommandWaitMs / 1000) + " s",
                               "the phone is not changed under a station, so run the command again when the "
                               "station has ended"};
    }
    // Any other failure to take the hold is returned as it is.
    if (!hold.result.Done()) return hold.result.Why();
    if (hold.left_open_by != 0) NoteLeftOpen(folder, port, hold.left_open_by);
    return CommandResult::Done;
}

CommandOutcome Run(const Folder& folder, int port, Change change, const format::Record* record,
                   const signed char* states) {
    const std::string step = StepOf(change, port);
    // An unusable folder fails with its own problem and no remedy.
    if (!folder.Usable()) return format::Failure{step, folder.Problem(), ""};
    if (!ValidPort(port)) return format::Failure{step, "the port is not a number from 0 to 255", "name such a port"};
    // With no phone to change, the port's hold is not taken, so its hold file is never made.
    if ((change == Change::Remove || change == Change::Set) && folder.KindOf(PortFile(port, ".phone")) == FileKind::Missing) {
        return CommandResult::NoPhone;
    }
    HoldAttempt hold;
    if (CommandOutcome taken = TakeHold(folder, port, step, hold); !taken.Done()) return taken;
    const CommandOutcome outcome = ChangeHeld(folder, port, change, record, states);
    // Released whatever ChangeHeld returned, a failure included.
    ReleasePort(hold.lock);
    return outcome;
}

// Under both ports' holds: the phone as it is on `from`, nothing on `to`, and the move.
CommandOutcome MoveHeld(const Folder& folder, int from, int to) {
    // Looked at before it is read: a FIFO there would hold the move, and a folder or a link
    // carried on would let two ports share one record.
    const FileKind kind = folder.KindOf(PortFile(from, ".phone"));
    if (kind == FileKind::Missing) return CommandResult::NoPhone;
    // Unknown is let through to LoadPhone; any other kind that is not regular is refused.
    if (kind != FileKind::Regular && kind != FileKind::Unknown) {
        return format::Failure{MoveStep(from),
                               folder.PathOf(PortFile(from, ".phone")) + " is " + KindText(kind) +
                                   ", not a regular phone file, so it is not carried as a phone",
                               "remove it, then put a phone there with 'stagemark-phone insert --port " +
                                   std::to_string(from) + "'"};
    }
    const SeenPhone seen = LoadPhone(folder, from);
    // The file may exist and still read as no phone.
    if (seen.state == SIM_PHONE_NONE) return CommandResult::NoPhone;
    // Anything at the destination, even a damaged file, counts as PhoneThere, so nothing is
    // overwritten.
    if (folder.KindOf(PortFile(to, ".phone")) != FileKind::Missing) return CommandResult::PhoneThere;
    // The failure names the source port's file, with the destination's path in its text.
    return Settled(MovePhoneFile(folder, from, seen, to), MoveStep(from), folder, from,
                   "could not be moved to " + folder.PathOf(PortFile(to, ".phone")),
                   "check the desk folder's permissions");
}

}  // namespace

CommandOutcome InsertPhone(const Folder& folder, int port, const format::Record& record) {
    return Run(folder, port, Change::Insert, &record, nullptr);
}

CommandOutcome RemovePhone(const Folder& folder, int port) {
    return Run(folder, port, Change::Remove, nullptr, nullptr);
}

// SetStages checks each of the eight states for 0, 1 or 2 under the hold.
CommandOutcome SetPhoneStages(const Folder& folder, int port, const signed char states[8]) {
    return Run(folder, port, Change::Set, nullptr, states);
}

CommandOutcome PutPhone(const Folder& folder, int port, const format::Record& record) {
    return Run(folder, port, Change::Put, &record, nullptr);
}

CommandOutcome MovePhone(const Folder& folder, int from, int to) {
    const std::string step = MoveStep(from);
    if (!folder.Usable()) return format::Failure{step, folder.Problem(), ""};
    if (!ValidPort(from) || !ValidPort(to)) {
        return format::Failure{step, "the port is not a number from 0 to 255", "name such ports"};
    }
    // Refused before any hold, since one port cannot be held twice for one move.
    if (from == to) return format::Failure{step, "the phone would move onto the port it is on", "name two ports"};
    // A missing source gives NoPhone without taking either hold.
    if (folder.KindOf(PortFile(from, ".phone")) == FileKind::Missing) return CommandResult::NoPhone;
    // The lower port first, whichever way the phone goes: two moves never wait on each other.
    HoldAttempt lower, higher;
    // If the lower hold fails nothing is held; if the higher one fails, the lower is still
    // released below.
    if (CommandOutcome taken = TakeHold(folder, std::min(from, to), step, lower); !taken.Done()) return taken;
    CommandOutcome outcome = TakeHold(folder, std::max(from, to), step, higher);
    if (outcome.Done()) outcome = MoveHeld(folder, from, to);
    // Released in the reverse of the order they were taken.
    ReleasePort(higher.lock);
    ReleasePort(lower.lock);
    return outcome;
}

}  // namespace desk
