#include "desk_call.hpp"

#include "call_log.hpp"
#include "desk_faults.hpp"
#include "desk_trace.hpp"
#include "op_names.hpp"
#include "station_state.hpp"

namespace desk {
namespace {

// The trace line's words after the op name. For an InitSL call with args[1] of 9600 they read
// "<port name> 9600 8N1"; any op not listed gets none.
std::string Detail(const SimCall& call) {
    switch (call.op) {
        case SIM_INIT_SL: return std::string(call.port_name) + " " + std::to_string(call.args[1]) + " 8N1";
        case SIM_BACKGROUND_LOOP: return "value " + std::to_string(call.args[0]);
        case SIM_READ_RECORD:
        case SIM_WRITE_RECORD:
            return "record " + std::to_string(call.args[0]) + ", " + std::to_string(call.length) + " bytes";
        case SIM_CLOSE_SL: return "port " + std::to_string(call.args[0]);
        default: return "";
    }
}

}  // namespace

// The op is set even when the desk is off, so Finish still logs the right op; folder_ then stays
// null.
DeskCall::DeskCall(SimOp op, int port) : port_(port) {
    call_.op = op;
    if (!DeskOn()) return;
    // A CurrentPort below 0 means no link is open, so a fresh folder is opened for this call
    // alone.
    if (const int open = CurrentPort(); open >= 0 && Port(open).folder) {
        folder_ = Port(open).folder;
    } else {
        folder_ = std::make_shared<const Folder>(Folder::Open());
    }
}

int DeskCall::Fault() {
    // A fault planned in this process wins, and its result is returned as it is.
    if (const int result = TakeProcessFault(call_.op)) return result;
    // With no usable folder, or no port for any op but TlsAllocate, no desk fault can apply.
    if (!folder_ || !folder_->Usable() || (port_ < 0 && call_.op != SIM_TLS_ALLOCATE)) return 0;
    const format::Result<FaultMet> met = TakeFault(*folder_, port_, call_.op);
    // Only a read that could not be done reaches the lines below: the call fails anyway, and a
    // check line says how to clear the faults.
    if (met.Done()) return met.Value() == FaultMet::Yes ? kFailure : 0;
    Note(port_, "a call of " + std::string(kOpNames[call_.op]) + " failed as if a fault were planned: " +
                    met.Why().Text() + "; or clear the planned faults with 'stagemark-phone fault --port " +
                    std::to_string(port_ < 0 ? 0 : port_) + " --clear'");
    return kFailure;
}

void DeskCall::Note(int port, const std::string& text) const {
    if (!folder_ || !folder_->Usable()) return;
    TraceLine line = NewTraceLine(port, "check");
    line.detail = text;
    AppendTrace(*folder_, line);
}

int DeskCall::Finish(int result, const unsigned char* bytes, std::size_t count, unsigned traced_bytes) {
    call_.result = result;
    LogCall(call_, bytes, count);
    if (folder_ && folder_->Usable()) {
        TraceLine line = NewTraceLine(port_, kOpNames[call_.op]);
        line.result = result;
        line.detail = Detail(call_);
        if (!described_.empty()) line.detail += "; " + described_;
        // Bytes are traced only when the call succeeded with 0.
        line.bytes = result == 0 ? traced_bytes : 0;
        AppendTrace(*folder_, line);
    }
    return result;
}

}  // namespace desk
