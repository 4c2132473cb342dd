#include "lane_server.hpp"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "../wire.hpp"
#include "desk_controls.hpp"

namespace host {
namespace {

constexpr int kNoPort = -1;

// What a station thread has open in the vendor's libraries, so that it can be closed
// when the station is gone.
struct LeftOpen {
    bool storage = false;
    int port = kNoPort;
};

// The port number in a link's name, "COM3" or "\\.\COM12"; kNoPort when there is none.
int PortOf(const char* name) {
    const char* com = name != nullptr ? std::strstr(name, "COM") : nullptr;
    if (com == nullptr || com[3] < '0' || com[3] > '9') return kNoPort;
    return static_cast<int>(std::strtol(com + 3, nullptr, 10));
}

constexpr std::size_t kAreaSizes[6] = {4, 4, 4, 8, 16, 4};

// The vendor call the request names, made here; its result, and what it handed back.
void Call(const VendorOperations& vendor, const wire::Request& request, std::vector<unsigned char>& in,
          wire::Reply& reply, std::vector<unsigned char>& out, LeftOpen& left) {
    const std::int32_t* ints = request.ints;
    unsigned char* given = (request.flags & wire::kBytesGiven) != 0 ? in.data() : nullptr;
    switch (static_cast<wire::Op>(request.op)) {
        case wire::Op::TlsAllocate:
            reply.result = vendor.tls_allocate();
            left.storage = left.storage || reply.result == 0;
            break;
        case wire::Op::InitSl: {
            char* name = reinterpret_cast<char*>(given);
            reply.result = vendor.init_sl(name, ints[0], ints[1], ints[2], ints[3], ints[4], ints[5], ints[6]);
            if (reply.result == 0) left.port = PortOf(name);
            break;
        }
        case wire::Op::InitTatVar:
            reply.result = vendor.init_tat_var();
            break;
        case wire::Op::BackgroundLoop: {
            out.assign(40, 0);
            void* areas[6] = {};
            std::size_t offset = 0;
            for (int i = 0; i < 6; ++i) {
                if ((ints[1] & (1 << i)) != 0) areas[i] = out.data() + offset;
                offset += kAreaSizes[i];
            }
            reply.result = vendor.background_loop(ints[0], areas[0], areas[1], areas[2], areas[3], areas[4], areas[5]);
            break;
        }
        case wire::Op::ReadRecord: {
            // The pointer starts at a mark of ours: only a pointer the driver set crosses back.
            static unsigned char unset;
            unsigned char* data = &unset;
            auto length = static_cast<unsigned short>(ints[2]);
            reply.result = vendor.read_record(ints[0], (ints[1] & 1) != 0 ? &data : nullptr,
                                              (ints[1] & 2) != 0 ? &length : nullptr);
            reply.length = length;
            if (data != &unset) {
                reply.flags |= wire::kPointerSet;
                if (data != nullptr) {
                    reply.flags |= wire::kBytesGiven;
                    out.assign(data, data + ((ints[1] & 2) != 0 ? length : 0));
                }
            }
            break;
        }
        case wire::Op::WriteRecord:
            reply.result = vendor.write_record(ints[0], given, static_cast<unsigned short>(ints[1]));
            break;
        case wire::Op::CloseSl:
            reply.result = vendor.close_sl(ints[0]);
            if (reply.result == 0 && left.port == ints[0]) left.port = kNoPort;
            break;
        case wire::Op::TlsFree:
            reply.result = vendor.tls_free();
            left.storage = left.storage && reply.result != 0;
            break;
        default:
            break;
    }
}

bool IsVendorOperation(std::uint32_t op) { return op < static_cast<std::uint32_t>(wire::Op::DeskReset); }


// Each request of the lane in turn, until it ends.
void Serve(Channel& lane, const VendorLibraries& vendor, LeftOpen& left) {
    std::vector<unsigned char> in, out;
    for (;;) {
        wire::Request request{};
        if (!lane.Receive(&request, sizeof request)) break;
        if (request.size > wire::kMaxBytes || request.op >= static_cast<std::uint32_t>(wire::Op::Count)) break;
        // One byte more than sent, zero: a port name always ends, and an empty record has an address.
        in.assign(request.size + 1, 0);
        if (request.size > 0 && !lane.Receive(in.data(), request.size)) break;
        wire::Reply reply{};
        out.clear();
        if (IsVendorOperation(request.op)) {
            Call(vendor.operations, request, in, reply, out, left);
        } else {
            CallDeskControl(vendor.desk, request, in, reply, out);
        }
        reply.size = static_cast<std::uint32_t>(out.size());
        // One message, as the station sends its requests.
        const auto* head = reinterpret_cast<const unsigned char*>(&reply);
        out.insert(out.begin(), head, head + sizeof reply);
        if (!lane.Send(out.data(), out.size())) break;
    }
}

}  // namespace

void ServeLane(Channel& lane, const VendorLibraries& vendor) {
    LeftOpen left;
    try {
        Serve(lane, vendor, left);
    } catch (...) {
        // Out of memory: the lane ends, and its station thread's call fails as with a gone host.
    }
    if (left.port != kNoPort) {
        // On a desk, the station's mistake shows in the trace as a 32-bit station's would.
        if (vendor.desk.station_ended) vendor.desk.station_ended(left.port);
        vendor.operations.close_sl(left.port);
    }
    if (left.storage) vendor.operations.tls_free();
}

}  // namespace host
