// What a station's library and its host say to each other: one request and one reply per
// vendor call, on the lane of the station thread that makes it. Both ends are built from
// one commit, so the layouts are the same bytes on a 64-bit station and a 32-bit host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace wire {

// A host from another build is refused: its requests could mean something else.
inline constexpr char kVersion[16] = "stagemark-1";

// The vendor's eight operations, then the desk's controls that the tests reach through the
// host (only the stand-ins have those).
enum class Op : std::uint32_t {
    TlsAllocate,
    InitSl,
    InitTatVar,
    BackgroundLoop,
    ReadRecord,
    WriteRecord,
    CloseSl,
    TlsFree,
    DeskReset,
    DeskUseDesk,
    DeskLinkIsOpen,
    DeskCurrentPort,
    DeskTlsAllocated,
    DeskFail,
    DeskClearFaults,
    DeskCallCount,
    DeskCall,
    DeskCallBytes,
    DeskClearCalls,
    DeskOpCount,
    DeskSetLogging,
    DeskSetRecord,
    DeskGetRecord,
    DeskPutRecord,
    DeskScriptRead,
    Count
};

// `flags` bits. Given: the bytes stand for a pointer that was not null. Set: the driver's
// read set its pointer argument (to null, or to the bytes that follow).
inline constexpr std::uint32_t kBytesGiven = 1;
inline constexpr std::uint32_t kPointerSet = 2;

// A request: the call's int arguments in their order, then `size` bytes of its text or record.
struct Request {
    std::uint32_t op;
    std::int32_t ints[8];
    std::uint32_t flags;
    std::uint32_t size;
};
static_assert(sizeof(Request) == 44);

// A reply: the call's result and the length a read reported, then `size` bytes of what
// the call handed back.
struct Reply {
    std::int64_t result;
    std::int32_t length;
    std::uint32_t flags;
    std::uint32_t size;
    std::uint32_t unused;
};
static_assert(sizeof(Reply) == 24);

// The host's first words on its control channel: its build, and whether the vendor's
// libraries loaded (why not, stagemark-host --check says).
struct Hello {
    char version[16];
    std::int32_t ready;
};
static_assert(sizeof(Hello) == 20);

// A host of this build whose vendor libraries loaded: the only one a station is served by.
inline bool Serves(const Hello& hello) {
    return std::memcmp(hello.version, kVersion, sizeof hello.version) == 0 && hello.ready == 1;
}

// Nothing that crosses is longer than a record the driver can report (65535 bytes) and
// the largest request beside it.
inline constexpr std::size_t kMaxBytes = 65536;

}  // namespace wire
