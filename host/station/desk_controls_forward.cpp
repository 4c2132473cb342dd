// The desk's controls for the library's tests when it runs through the host: each is
// carried to the stand-ins behind the host, on the calling thread's lane, so that the
// tests' one body drives the desk in process and through the host alike.
#include <cstdlib>
#include <cstring>

#include "forward.hpp"
#include "stagemark_sim.h"

namespace {

// The wire carries only 32-bit ints, so indexes and capacities are narrowed here.
std::int32_t Int(std::size_t value) { return static_cast<std::int32_t>(value); }

// With no bytes given, Forward sends size 0 and leaves kBytesGiven unset.
host::Outcome Control(wire::Op op, std::initializer_list<std::int32_t> ints = {}, const void* bytes = nullptr,
                      std::size_t size = 0) {
    return host::Forward(op, ints, bytes, size);
}

// An unanswered call reads as 0, which the tests see as false or none.
int IntResult(const host::Outcome& outcome) { return outcome.ok ? static_cast<int>(outcome.result) : 0; }

}  // namespace

extern "C" {

void SIM_CALL sim_reset(void) { Control(wire::Op::DeskReset); }

void SIM_CALL sim_link_use_desk(int on) {
    // The host takes the desk folder that this process names now.
    const char* folder = std::getenv("STAGEMARK_SIM_DIR");
    // The folder crosses with its closing null (strlen + 1), so the host can read it as a C
    // string; an unset variable sends no bytes.
    Control(wire::Op::DeskUseDesk, {0, on}, folder, folder != nullptr ? std::strlen(folder) + 1 : 0);
}

int SIM_CALL sim_link_is_open(int port) { return IntResult(Control(wire::Op::DeskLinkIsOpen, {port})); }

int SIM_CALL sim_link_current_port(void) {
    const host::Outcome outcome = Control(wire::Op::DeskCurrentPort);
    // -1 on no answer, not 0: 0 can be a port, and below 0 means none is open.
    return outcome.ok ? static_cast<int>(outcome.result) : -1;
}

int SIM_CALL sim_link_tls_allocated(void) { return IntResult(Control(wire::Op::DeskTlsAllocated)); }

void SIM_CALL sim_fail(SimOp op, int skip, int result, int sticky) {
    Control(wire::Op::DeskFail, {static_cast<std::int32_t>(op), skip, result, sticky});
}

void SIM_CALL sim_clear_faults(void) { Control(wire::Op::DeskClearFaults); }

size_t SIM_CALL sim_call_count(void) {
    const host::Outcome outcome = Control(wire::Op::DeskCallCount);
    // A negative result reads as 0 so it never wraps into a huge size_t.
    return outcome.ok && outcome.result > 0 ? static_cast<size_t>(outcome.result) : 0;
}

int SIM_CALL sim_call(size_t index, SimCall* out) {
    const host::Outcome outcome = Control(wire::Op::DeskCall, {Int(index)});
    // A result of 0 or a reply of another size than one SimCall leaves out untouched and returns
    // 0.
    if (!outcome.ok || outcome.result == 0 || outcome.bytes->size() != sizeof *out) return 0;
    std::memcpy(out, outcome.bytes->data(), sizeof *out);
    return 1;
}

size_t SIM_CALL sim_call_bytes(size_t index, unsigned char* out, size_t capacity) {
    // Capacity crosses too; a reply longer than it still returns 0 rather than a cut copy, so
    // capacity 16 with 20 bytes back gives 0.
    const host::Outcome outcome = Control(wire::Op::DeskCallBytes, {Int(index), Int(capacity)});
    if (!outcome.ok || outcome.bytes->size() > capacity) return 0;
    // An empty reply copies nothing, so out is never touched then.
    if (!outcome.bytes->empty()) std::memcpy(out, outcome.bytes->data(), outcome.bytes->size());
    return outcome.bytes->size();
}

void SIM_CALL sim_clear_calls(void) { Control(wire::Op::DeskClearCalls); }

unsigned long SIM_CALL sim_op_count(SimOp op) {
    const host::Outcome outcome = Control(wire::Op::DeskOpCount, {static_cast<std::int32_t>(op)});
    return outcome.ok && outcome.result > 0 ? static_cast<unsigned long>(outcome.result) : 0;
}

void SIM_CALL sim_set_logging(int on) { Control(wire::Op::DeskSetLogging, {on}); }

void SIM_CALL sim_set_record(const unsigned char record[SIM_RECORD_SIZE]) {
    Control(wire::Op::DeskSetRecord, {}, record, SIM_RECORD_SIZE);
}

int SIM_CALL sim_get_record(unsigned char record[SIM_RECORD_SIZE]) {
    const host::Outcome outcome = Control(wire::Op::DeskGetRecord);
    // The record is filled only on result 1 with exactly SIM_RECORD_SIZE bytes; otherwise it is
    // left as it was.
    if (!outcome.ok || outcome.result != 1 || outcome.bytes->size() != SIM_RECORD_SIZE) return 0;
    std::memcpy(record, outcome.bytes->data(), SIM_RECORD_SIZE);
    return 1;
}

int SIM_CALL sim_desk_put_record(int port, const unsigned char record[SIM_RECORD_SIZE]) {
    return IntResult(Control(wire::Op::DeskPutRecord, {port}, record, SIM_RECORD_SIZE));
}

void SIM_CALL sim_script_read(const unsigned char* bytes, unsigned short length) {
    // The length crosses as an int and as the byte count; at most 65535, it always fits under
    // wire::kMaxBytes (65536).
    Control(wire::Op::DeskScriptRead, {length}, bytes, length);
}

}  // extern "C"
