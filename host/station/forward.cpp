#include "forward.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "host_process.hpp"
#include "host_timing.hpp"

namespace host {
namespace {

// A station thread's lane: one host thread serves it, so the vendor's per-thread storage
// is where the station thread expects it.
struct Lane {
    Channel channel;
    std::vector<unsigned char> bytes;
};

// One started host and its lanes. Lanes end before the process, so that the host sees its
// station let go and closes what is left open.
struct Session {
    std::unique_ptr<HostProcess> process;
    std::map<std::thread::id, std::shared_ptr<Lane>> lanes;
    bool gone = false;
};

std::mutex g_mutex;
std::shared_ptr<Session> g_session;

// The calling thread's lane. A host is started at the process's first call, and again at
// the first TLS allocation (InitTat) after the last one went: nothing is retried.
std::shared_ptr<Lane> LaneForThisThread(wire::Op op) {
    std::shared_ptr<Session> replaced;
    std::lock_guard lock(g_mutex);
    if (!g_session || (g_session->gone && op == wire::Op::TlsAllocate)) {
        replaced = std::move(g_session);
        auto session = std::make_shared<Session>();
        session->process = HostProcess::Start();
        session->gone = session->process == nullptr;
        g_session = std::move(session);
    }
    if (g_session->gone) return nullptr;
    auto& lane = g_session->lanes[std::this_thread::get_id()];
    if (!lane) {
        auto channel = g_session->process->OpenLane();
        if (!channel) {
            g_session->gone = true;
            g_session->lanes.erase(std::this_thread::get_id());
            return nullptr;
        }
        lane = std::make_shared<Lane>();
        lane->channel = std::move(*channel);
    }
    return lane;
}

void HostGone() {
    std::lock_guard lock(g_mutex);
    if (g_session) g_session->gone = true;
}

bool Exchange(Lane& lane, const wire::Request& request, const void* bytes, Outcome& outcome) {
    // One message: each write to the host is a round of the system's, under Wine a slow one.
    lane.bytes.resize(sizeof request + request.size);
    std::memcpy(lane.bytes.data(), &request, sizeof request);
    if (request.size > 0) std::memcpy(lane.bytes.data() + sizeof request, bytes, request.size);
    if (!lane.channel.Send(lane.bytes.data(), lane.bytes.size(), kCallLimit)) return false;
    wire::Reply reply{};
    if (!lane.channel.Receive(&reply, sizeof reply, kCallLimit) || reply.size > wire::kMaxBytes) return false;
    lane.bytes.resize(reply.size);
    if (reply.size > 0 && !lane.channel.Receive(lane.bytes.data(), reply.size, kCallLimit)) return false;
    outcome.ok = true;
    outcome.result = reply.result;
    outcome.length = reply.length;
    outcome.flags = reply.flags;
    outcome.bytes = &lane.bytes;
    return true;
}

}  // namespace

Outcome Forward(wire::Op op, std::initializer_list<std::int32_t> ints, const void* bytes, std::size_t size) noexcept {
    Outcome outcome;
    try {
        wire::Request request{};
        request.op = static_cast<std::uint32_t>(op);
        std::copy_n(ints.begin(), std::min<std::size_t>(ints.size(), 8), request.ints);
        request.flags = bytes != nullptr ? wire::kBytesGiven : 0;
        request.size = bytes != nullptr ? static_cast<std::uint32_t>(std::min(size, wire::kMaxBytes)) : 0;
        const auto lane = LaneForThisThread(op);
        if (lane && !Exchange(*lane, request, bytes, outcome)) {
            outcome = Outcome{};
            HostGone();  // every later call fails at once, until InitTat starts a new host
        }
    } catch (...) {
        outcome = Outcome{};  // out of memory: the call failed, and the station is told so
    }
    return outcome;
}

}  // namespace host
