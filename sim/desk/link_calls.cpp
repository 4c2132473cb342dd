/*
 * Opens and closes the station's one link on a serial port, and keeps the per-thread storage flag
 * that an open needs first. Each entry point builds a DeskCall for the trace and returns early
 * with the result of Fault() when that is nonzero. OpenLink needs TlsAllocate earlier on the same
 * thread, a valid port other than 0 that is not already open, and the port's hold taken through
 * HoldForLink. It records the opening thread, and OnLinkThread then fails record calls and ExitTat
 * made from any other thread. CloseLink releases the hold and the shared folder; the C entry
 * points let tests reset the station, switch the desk and inspect the link.
 */
#include "link_calls.hpp"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "call_log.hpp"
#include "desk_call.hpp"
#include "port_hold.hpp"
#include "port_name.hpp"
#include "process_ids.hpp"
#include "station_state.hpp"

namespace desk {
namespace {

// Windows numbers its serial ports from 1: the name COM0 is well formed but no device has it.
constexpr int kNoDevicePort = 0;

// Per thread: a TlsAllocate on one thread does not count for an OpenLink on another, and
// sim_link_reset clears only the calling thread's flag.
thread_local bool tls_allocated = false;

std::string Com(int port) { return "COM" + std::to_string(port); }

// Takes the port's hold for the link; false with the reason kept for the station's tool.
bool HoldForLink(DeskCall& call, int port) {
    const Folder* folder = call.folder();
    PortState& state = Port(port);
    // Cleared first, so a reason left by an earlier failed open is never shown for this one.
    state.open_problem.clear();
    // A desk named by a relative path is no desk at all: the link is refused at once, as a
    // port that does not exist, and the tool says why.
    if (folder != nullptr && !folder->Usable()) {
        if (const format::Outcome refusal = DeskPathRefusal()) {
            state.open_problem = refusal->Text();
            return false;
        }
    }
    // With no folder, or an unusable one whose path is not refused, the link opens without a hold;
    // state.hold stays empty, and SaveOnDesk later refuses record writes on such a link.
    if (folder == nullptr || !folder->Usable()) return true;  // nothing to hold against: the read will say why
    // Waits up to kLinkWaitForCommandMs; Busy means another holder still has the port when the
    // wait ends.
    HoldAttempt attempt = TakePort(*folder, port, Holder::Link, kLinkWaitForCommandMs);
    if (attempt.Busy()) {
        // A holder that has ended is described by InUseText; otherwise the text names the holder's
        // process only when its id is positive.
        state.open_problem = attempt.ended_holder > 0
                                 ? InUseText(port, 0, attempt.ended_holder)
                                 : "COM" + std::to_string(port) + " is in use by another program" +
                                       (attempt.holder > 0 ? " (process " + std::to_string(attempt.holder) + ")" : "") +
                                       ": it stays held until that program calls ExitTat or ends; wait until then, "
                                       "and run the command again";
    } else if (!attempt.result.Done()) {
        state.open_problem = attempt.result.Why().Text();
    }
    if (!state.open_problem.empty()) {
        call.Note(port, state.open_problem);
        return false;
    }
    // A former holder that left the port open is noted before this link keeps the hold.
    if (attempt.left_open_by != 0) NoteLeftOpen(*folder, port, attempt.left_open_by);
    // Moved into the port's state, so the hold lasts until CloseLink releases it; the shared
    // folder is kept alongside it.
    state.hold = std::move(attempt.lock);
    state.folder = call.shared_folder();
    return true;
}

}  // namespace

bool OnLinkThread(DeskCall& call, const char* what) {
    const int port = CurrentPort();
    // Passes when no link is open or the caller is the thread that opened it.
    if (port < 0 || ThreadId() == State().link_thread) return true;
    call.Note(port, std::string(what) + " was called on thread " + std::to_string(ThreadId()) + ", but the link on " +
                        Com(port) + " was opened on thread " + std::to_string(State().link_thread) +
                        ": the link library keeps its storage per thread, so the call fails; make InitTat, every "
                        "call on the phone and ExitTat from one thread (in LabVIEW, run the Call Library Function "
                        "Nodes in the UI thread)");
    return false;
}

int TlsAllocate() {
    DeskCall call(SIM_TLS_ALLOCATE, -1);
    if (const int fault = call.Fault()) return call.Finish(fault);
    tls_allocated = true;
    return call.Finish(0);
}

int OpenLink(const char* port_name, const int settings[7]) {
    // A null or unparsable name gives -1, which ValidPort rejects below, so the call is still
    // traced and then fails.
    const int port = port_name != nullptr ? ParsePortName(port_name).value_or(-1) : -1;
    DeskCall call(SIM_INIT_SL, port);
    std::memcpy(call.call().args + 1, settings, 7 * sizeof(int));
    if (port_name != nullptr) std::strncpy(call.call().port_name, port_name, sizeof call.call().port_name - 1);
    // Set before the fault check and every refusal, so TlsFree and sim_get_record can fall back to
    // the last port named even after a failed open.
    if (ValidPort(port)) State().last_port = port;
    if (const int fault = call.Fault()) return call.Finish(fault);
    // Only a note for the station's tool; the checks below decide the result.
    if (const int open = CurrentPort(); open >= 0) {
        call.Note(open, "InitTat for " + (ValidPort(port) ? Com(port) : std::string("another port")) +
                            " was called while the link on " + Com(open) +
                            " is open: one link at a time; call ExitTat with its port first");
    }
    // Fails when storage is not allocated on this thread, the port is out of range, the port is
    // COM0, or this port is already open.
    if (!tls_allocated || !ValidPort(port) || port == kNoDevicePort || Port(port).open) return call.Finish(kFailure);
    if (!HoldForLink(call, port)) return call.Finish(kFailure);
    Port(port).open = true;
    Port(port).has_seen = false;
    State().opened_order.push_back(port);
    // Every later record call and ExitTat is compared against this thread by OnLinkThread.
    State().link_thread = ThreadId();
    return call.Finish(0);
}

int CloseLink(int port) {
    DeskCall call(SIM_CLOSE_SL, port);
    call.call().args[0] = port;
    if (const int fault = call.Fault()) return call.Finish(fault);
    // The thread is checked before the port, so ExitTat from another thread fails even when it
    // names a wrong port.
    if (!OnLinkThread(call, "ExitTat")) return call.Finish(kFailure);
    if (!ValidPort(port) || !Port(port).open) {
        // A note is added only when some other link is open, telling which port to name.
        if (const int open = CurrentPort(); open >= 0) {
            call.Note(open, "ExitTat for port " + std::to_string(port) + " closed no link: the link is open on " +
                                Com(open) + "; call ExitTat with the port that InitTat opened");
        }
        return call.Finish(kFailure);
    }
    PortState& state = Port(port);
    state.open = false;
    state.has_seen = false;
    // The hold is released only after the port is marked closed, and the shared folder is dropped
    // after it.
    ReleasePort(state.hold);
    state.folder.reset();
    std::erase(State().opened_order, port);
    return call.Finish(0);
}

int TlsFree() {
    // With no link open it is traced against the last port that InitTat named.
    DeskCall call(SIM_TLS_FREE, CurrentPort() >= 0 ? CurrentPort() : State().last_port);
    if (const int fault = call.Fault()) return call.Finish(fault);
    if (!tls_allocated) return call.Finish(kFailure);
    tls_allocated = false;
    return call.Finish(0);
}

}  // namespace desk

extern "C" {

// Resets the station, turns the desk off, clears this thread's storage flag and clears the call
// log.
void SIM_CALL sim_link_reset(void) {
    desk::ResetStation();
    desk::SetDeskOn(false);
    desk::tls_allocated = false;
    desk::ResetCallLog();
}

void SIM_CALL sim_link_use_desk(int on) { desk::SetDeskOn(on != 0); }

int SIM_CALL sim_link_is_open(int port) { return desk::ValidPort(port) && desk::Port(port).open ? 1 : 0; }

int SIM_CALL sim_link_current_port(void) { return desk::CurrentPort(); }

int SIM_CALL sim_link_tls_allocated(void) { return desk::tls_allocated ? 1 : 0; }

}  // extern "C"
