// The vendor's eight operations as a station's library meets them, each carried to the
// host, which makes the call in the vendor's 32-bit libraries. Every argument and result
// crosses unchanged; a call the host did not answer fails, and is never made again.
#include <cstring>

#include "forward.hpp"
#include "phone_driver.h"
#include "serial_link.h"

namespace {

constexpr int kFailure = -1;

int ResultOf(const host::Outcome& outcome) { return outcome.ok ? static_cast<int>(outcome.result) : kFailure; }

// The six areas of the detection loop, in argument order.
constexpr std::size_t kAreaSizes[6] = {4, 4, 4, 8, 16, 4};
constexpr std::size_t kAreaBytes = 40;

}  // namespace

extern "C" {

int DRIVER_CALL _SL1_12TLSAllocate(void) { return ResultOf(host::Forward(wire::Op::TlsAllocate, {}, nullptr, 0)); }

int DRIVER_CALL _SL3_02InitSL(char* port_name, int baud, int a, int b, int c, int d, int e, int f) {
    const std::size_t size = port_name != nullptr ? std::strlen(port_name) + 1 : 0;
    return ResultOf(host::Forward(wire::Op::InitSl, {baud, a, b, c, d, e, f}, port_name, size));
}

int DRIVER_CALL _SL3_04CloseSL(int port) { return ResultOf(host::Forward(wire::Op::CloseSl, {port}, nullptr, 0)); }

int DRIVER_CALL _SL1_13TLSFree(void) { return ResultOf(host::Forward(wire::Op::TlsFree, {}, nullptr, 0)); }

int DRIVER_CALL _dv0_25InitTatVar(void) { return ResultOf(host::Forward(wire::Op::InitTatVar, {}, nullptr, 0)); }

int DRIVER_CALL _dv10_00BackgroundLoop(int value, void* area4a, void* area4b, void* area4c, void* area8, void* area16,
                                       void* area4d) {
    // Which areas were given crosses as bits; the host hands back what its loop put there.
    void* const areas[6] = {area4a, area4b, area4c, area8, area16, area4d};
    int given = 0;
    for (int i = 0; i < 6; ++i) given |= areas[i] != nullptr ? 1 << i : 0;
    const host::Outcome outcome = host::Forward(wire::Op::BackgroundLoop, {value, given}, nullptr, 0);
    if (outcome.ok && outcome.bytes->size() == kAreaBytes) {
        std::size_t offset = 0;
        for (int i = 0; i < 6; ++i) {
            if (areas[i] != nullptr) std::memcpy(areas[i], outcome.bytes->data() + offset, kAreaSizes[i]);
            offset += kAreaSizes[i];
        }
    }
    return ResultOf(outcome);
}

int DRIVER_CALL _dva26_00ReadVirginParameterFromDataFlash(int record_id, unsigned char** data, unsigned short* length) {
    // The two out-pointers stay on this side: whether each was given crosses as a bit, and
    // the length as the station left it. What the driver set comes back, and only that.
    const int given = (data != nullptr ? 1 : 0) | (length != nullptr ? 2 : 0);
    const int before = length != nullptr ? *length : 0;
    const host::Outcome outcome = host::Forward(wire::Op::ReadRecord, {record_id, given, before}, nullptr, 0);
    if (!outcome.ok) return kFailure;
    if (data != nullptr && (outcome.flags & wire::kPointerSet) != 0) {
        // A record of no bytes still comes with a pointer that is not null.
        static unsigned char no_bytes;
        unsigned char* bytes = outcome.bytes->empty() ? &no_bytes : const_cast<unsigned char*>(outcome.bytes->data());
        *data = (outcome.flags & wire::kBytesGiven) != 0 ? bytes : nullptr;
    }
    if (length != nullptr) *length = static_cast<unsigned short>(outcome.length);
    return ResultOf(outcome);
}

int DRIVER_CALL _dva26_01WriteVirginParameterToDataFlash(int record_id, unsigned char* data, unsigned short length) {
    return ResultOf(host::Forward(wire::Op::WriteRecord, {record_id, length}, data, length));
}

}  // extern "C"
