/*
 * Carries out each desk control request through the function the link library exported for it,
 * passing the request's integers and bytes in and filling the reply's result and returned bytes. A
 * library without that control leaves the result at -1.
 */
#include "desk_controls.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace host {
namespace {

// The station's desk folder, as the station names it when it turns the desk on.
void TakeDeskFolder(const wire::Request& request, const std::vector<unsigned char>& in) {
    // With no bytes given the folder is empty. Otherwise it is the text of `in` up to its first
    // zero byte.
    const std::string folder = (request.flags & wire::kBytesGiven) != 0 ? reinterpret_cast<const char*>(in.data()) : "";
#ifdef _WIN32
    _putenv_s("STAGEMARK_SIM_DIR", folder.c_str());
#else
    // An empty folder removes the variable rather than setting it to an empty value.
    if (folder.empty()) {
        unsetenv("STAGEMARK_SIM_DIR");
    } else {
        setenv("STAGEMARK_SIM_DIR", folder.c_str(), 1);
    }
#endif
}

}  // namespace

void CallDeskControl(const DeskControls& desk, const wire::Request& request, const std::vector<unsigned char>& in,
                     wire::Reply& reply, std::vector<unsigned char>& out) {
    const std::int32_t* ints = request.ints;
    // ints[0] is the call index for DeskCall and DeskCallBytes, and a plain argument in the other
    // cases.
    const auto index = static_cast<std::size_t>(ints[0]);
    const bool given = (request.flags & wire::kBytesGiven) != 0;
    const bool whole_record = in.size() > SIM_RECORD_SIZE;  // the bytes sent and a zero after them
    // -1 stands unless a case reaches its control, so an unknown op or a missing function answers
    // -1.
    reply.result = -1;
    switch (static_cast<wire::Op>(request.op)) {
        case wire::Op::DeskReset:
            // The comma runs the control and then sets 0, both only when it exists. Controls with
            // no value answer 0, the others pass on their own result.
            if (desk.reset) desk.reset(), reply.result = 0;
            break;
        case wire::Op::DeskUseDesk:
            TakeDeskFolder(request, in);
            if (desk.use_desk) desk.use_desk(ints[1]), reply.result = 0;
            break;
        case wire::Op::DeskLinkIsOpen:
            if (desk.link_is_open) reply.result = desk.link_is_open(ints[0]);
            break;
        case wire::Op::DeskCurrentPort:
            if (desk.current_port) reply.result = desk.current_port();
            break;
        case wire::Op::DeskTlsAllocated:
            if (desk.tls_allocated) reply.result = desk.tls_allocated();
            break;
        case wire::Op::DeskFail:
            if (desk.fail) desk.fail(static_cast<SimOp>(ints[0]), ints[1], ints[2], ints[3]), reply.result = 0;
            break;
        case wire::Op::DeskClearFaults:
            if (desk.clear_faults) desk.clear_faults(), reply.result = 0;
            break;
        case wire::Op::DeskCallCount:
            if (desk.call_count) reply.result = static_cast<std::int64_t>(desk.call_count());
            break;
        case wire::Op::DeskCall:
            if (desk.call) {
                SimCall call{};
                reply.result = desk.call(index, &call);
                // The call's record goes back byte for byte as the reply's data, whatever the call
                // returned.
                const auto* bytes = reinterpret_cast<const unsigned char*>(&call);
                out.assign(bytes, bytes + sizeof call);
            }
            break;
        case wire::Op::DeskCallBytes:
            if (desk.call_bytes) {
                // The wanted length is ints[1], with a negative taken as zero and capped at
                // wire::kMaxBytes. For example, -5 gives an empty buffer, and a value above the
                // cap gives kMaxBytes zeros.
                out.assign(std::min(static_cast<std::size_t>(ints[1] > 0 ? ints[1] : 0), wire::kMaxBytes), 0);
                // The buffer is cut to the count call_bytes returns, and that count is the result.
                out.resize(desk.call_bytes(index, out.data(), out.size()));
                reply.result = static_cast<std::int64_t>(out.size());
            }
            break;
        case wire::Op::DeskClearCalls:
            if (desk.clear_calls) desk.clear_calls(), reply.result = 0;
            break;
        case wire::Op::DeskOpCount:
            if (desk.op_count) reply.result = static_cast<std::int64_t>(desk.op_count(static_cast<SimOp>(ints[0])));
            break;
        case wire::Op::DeskSetLogging:
            if (desk.set_logging) desk.set_logging(ints[0]), reply.result = 0;
            break;
        case wire::Op::DeskSetRecord:
            // With the zero counted, a request of exactly SIM_RECORD_SIZE bytes passes, and one
            // byte fewer answers -1.
            if (desk.set_record && whole_record) desk.set_record(in.data()), reply.result = 0;
            break;
        case wire::Op::DeskGetRecord:
            if (desk.get_record) {
                // get_record fills a zeroed SIM_RECORD_SIZE buffer, which is sent back whole
                // whatever it returns.
                out.assign(SIM_RECORD_SIZE, 0);
                reply.result = desk.get_record(out.data());
            }
            break;
        case wire::Op::DeskPutRecord:
            if (desk.put_record && whole_record) reply.result = desk.put_record(ints[0], in.data());
            break;
        case wire::Op::DeskScriptRead:
            // Without given bytes the script read gets a null pointer. ints[0] is cut to an
            // unsigned short.
            if (desk.script_read) desk.script_read(given ? in.data() : nullptr, static_cast<unsigned short>(ints[0])), reply.result = 0;
            break;
        default:
            break;
    }
}

}  // namespace host
