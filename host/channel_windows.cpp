#include <windows.h>

#include <utility>

#include "channel.hpp"

namespace host {
namespace {

using Clock = std::chrono::steady_clock;

// One overlapped read or write of at most `size` bytes, waited for until `deadline`; the
// station's ends of its pipes are opened for this. Bytes moved, or 0 on failure or time.
DWORD Overlapped(HANDLE pipe, bool write, void* data, DWORD size, Clock::time_point deadline) {
    OVERLAPPED request{};
    request.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (request.hEvent == nullptr) return 0;
    DWORD moved = 0;
    const BOOL done = write ? WriteFile(pipe, data, size, &moved, &request) : ReadFile(pipe, data, size, &moved, &request);
    if (!done && GetLastError() == ERROR_IO_PENDING) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (WaitForSingleObject(request.hEvent, left > 0 ? static_cast<DWORD>(left) : 0) != WAIT_OBJECT_0) {
            CancelIoEx(pipe, &request);  // the host is taken as gone; the request must end first
        }
        if (!GetOverlappedResult(pipe, &request, &moved, TRUE)) moved = 0;
    } else if (!done) {
        moved = 0;
    }
    CloseHandle(request.hEvent);
    return moved;
}

// The host's ends block: it waits as long as its station lives.
DWORD Blocking(HANDLE pipe, bool write, void* data, DWORD size) {
    DWORD moved = 0;
    const BOOL done = write ? WriteFile(pipe, data, size, &moved, nullptr) : ReadFile(pipe, data, size, &moved, nullptr);
    return done ? moved : 0;
}

template <class Step>
bool Whole(void* data, std::size_t size, Step step) {
    auto* bytes = static_cast<unsigned char*>(data);
    while (size > 0) {
        const DWORD chunk = size > 0x10000 ? 0x10000 : static_cast<DWORD>(size);
        const DWORD moved = step(bytes, chunk);
        if (moved == 0) return false;  // a broken pipe: the other end is gone
        bytes += moved;
        size -= moved;
    }
    return true;
}

}  // namespace

Channel::Channel(NativeEnd end) : end_(end), open_(end != nullptr && end != INVALID_HANDLE_VALUE) {}

Channel::Channel(Channel&& other) noexcept
    : end_(std::exchange(other.end_, nullptr)), open_(std::exchange(other.open_, false)) {}

Channel& Channel::operator=(Channel&& other) noexcept {
    if (this != &other) {
        Close();
        end_ = std::exchange(other.end_, nullptr);
        open_ = std::exchange(other.open_, false);
    }
    return *this;
}

Channel::~Channel() { Close(); }

void Channel::Close() {
    if (open_) CloseHandle(end_);
    open_ = false;
}

bool Channel::IsOpen() const { return open_; }

bool Channel::Send(const void* data, std::size_t size, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    return open_ && Whole(const_cast<void*>(data), size, [&](unsigned char* bytes, DWORD chunk) {
               return Overlapped(end_, true, bytes, chunk, deadline);
           });
}

bool Channel::Receive(void* data, std::size_t size, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    return open_ && Whole(data, size, [&](unsigned char* bytes, DWORD chunk) {
               return Overlapped(end_, false, bytes, chunk, deadline);
           });
}

bool Channel::Send(const void* data, std::size_t size) {
    return open_ && Whole(const_cast<void*>(data), size,
                          [&](unsigned char* bytes, DWORD chunk) { return Blocking(end_, true, bytes, chunk); });
}

bool Channel::Receive(void* data, std::size_t size) {
    return open_ && Whole(data, size, [&](unsigned char* bytes, DWORD chunk) { return Blocking(end_, false, bytes, chunk); });
}

void Channel::Interrupt() {
    if (open_) CancelIoEx(end_, nullptr);
}

}  // namespace host
