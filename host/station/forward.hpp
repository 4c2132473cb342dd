// One vendor call carried to the host, on the lane of the calling station thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "../wire.hpp"

namespace host {

// What the host answered. `ok` is false when no answer came: the host could not start,
// died, hung or broke the channel; the call then failed, whatever it may have done.
struct Outcome {
    bool ok = false;
    std::int64_t result = 0;
    std::int32_t length = 0;
    std::uint32_t flags = 0;
    // The bytes the call handed back; they stay until this thread's next call.
    const std::vector<unsigned char>* bytes = nullptr;
};

// `ints` are the call's int arguments in order; `bytes` its text or record, or null.
// Never throws.
Outcome Forward(wire::Op op, std::initializer_list<std::int32_t> ints, const void* bytes, std::size_t size) noexcept;

}  // namespace host
