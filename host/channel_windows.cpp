/*
 * Implements Channel on a pipe HANDLE. Station-side calls use overlapped requests with one
 * manual-reset event made on first use, so each request can be waited for up to a shared deadline
 * and cancelled; host-side calls block. Writes go out in chunks of at most 64 KiB through Whole.
 * Reads fill the ahead_ buffer, and each Receive copies from it first, keeping any bytes past its
 * message for the next call. Interrupt cancels pending I/O on the handle.
 */
#include <windows.h>

#include <algorithm>
#include <utility>

#include "channel.hpp"

namespace host {
namespace {

using Clock = std::chrono::steady_clock;

// One overlapped read or write of at most `size` bytes, waited for until `deadline`; the
// station's ends of its pipes are opened for this. Bytes moved, or 0 on failure or time.
DWORD Overlapped(HANDLE pipe, HANDLE event, bool write, void* data, DWORD size, Clock::time_point deadline) {
    OVERLAPPED request{};
    request.hEvent = event;
    DWORD moved = 0;
    const BOOL done = write ? WriteFile(pipe, data, size, &moved, &request) : ReadFile(pipe, data, size, &moved, &request);
    if (!done && GetLastError() == ERROR_IO_PENDING) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // A deadline already past waits 0 ms, which only checks whether the request has finished.
        if (WaitForSingleObject(request.hEvent, left > 0 ? static_cast<DWORD>(left) : 0) != WAIT_OBJECT_0) {
            CancelIoEx(pipe, &request);  // the host is taken as gone; the request must end first
        }
        // Waiting with TRUE lets the cancelled request finish before request and data go out of
        // scope; if it completed first, its bytes still count.
        if (!GetOverlappedResult(pipe, &request, &moved, TRUE)) moved = 0;
    } else if (!done) {
        moved = 0;
    }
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
        // Chunks keep each request within a DWORD; 150000 bytes go as 65536, 65536 and 18928.
        const DWORD chunk = size > 0x10000 ? 0x10000 : static_cast<DWORD>(size);
        const DWORD moved = step(bytes, chunk);
        if (moved == 0) return false;  // a broken pipe: the other end is gone
        bytes += moved;
        size -= moved;
    }
    return true;
}

constexpr DWORD kReadAhead = 0x10000;

}  // namespace

// Both null and INVALID_HANDLE_VALUE mean no handle, so either one leaves the channel closed.
Channel::Channel(NativeEnd end) : end_(end), open_(end != nullptr && end != INVALID_HANDLE_VALUE) {}

// Moving carries the event and any unread buffered bytes along with the handle.
Channel::Channel(Channel&& other) noexcept
    : end_(std::exchange(other.end_, nullptr)),
      open_(std::exchange(other.open_, false)),
      event_(std::exchange(other.event_, nullptr)),
      ahead_(std::move(other.ahead_)),
      ahead_used_(std::exchange(other.ahead_used_, 0)) {}

Channel& Channel::operator=(Channel&& other) noexcept {
    if (this != &other) {
        Close();
        end_ = std::exchange(other.end_, nullptr);
        open_ = std::exchange(other.open_, false);
        event_ = std::exchange(other.event_, nullptr);
        ahead_ = std::move(other.ahead_);
        ahead_used_ = std::exchange(other.ahead_used_, 0);
    }
    return *this;
}

Channel::~Channel() { Close(); }

void Channel::Close() {
    if (open_) CloseHandle(end_);
    if (event_ != nullptr) CloseHandle(event_);
    open_ = false;
    event_ = nullptr;
}

bool Channel::IsOpen() const { return open_; }

bool Channel::Send(const void* data, std::size_t size, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    if (event_ == nullptr) event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The deadline is taken once, so all chunks of a message share the one limit. The const_cast
    // only fits Whole's signature, as the write step reads the bytes.
    return open_ && event_ != nullptr && Whole(const_cast<void*>(data), size, [&](unsigned char* bytes, DWORD chunk) {
               return Overlapped(end_, event_, true, bytes, chunk, deadline);
           });
}

// Copies what an earlier read brought beyond its message; true when that was all of it.
bool Channel::TakeAhead(unsigned char*& data, std::size_t& size) {
    // For example, a read brought 12 bytes and Receive wants 8: 8 are copied, ahead_used_ becomes
    // 8, and the next Receive of 4 is served without a read.
    const std::size_t taken = std::min(size, ahead_.size() - ahead_used_);
    std::copy_n(ahead_.data() + ahead_used_, taken, data);
    ahead_used_ += taken;
    data += taken;
    size -= taken;
    return size == 0;
}

bool Channel::Receive(void* data, std::size_t size, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    if (event_ == nullptr) event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!open_ || event_ == nullptr) return false;
    auto* bytes = static_cast<unsigned char*>(data);
    while (!TakeAhead(bytes, size)) {
        ahead_.resize(kReadAhead);
        ahead_used_ = 0;
        const DWORD moved = Overlapped(end_, event_, false, ahead_.data(), kReadAhead, deadline);
        // Shrinking to what came keeps ahead_.size() equal to the count of valid bytes; after a
        // failed read it is empty.
        ahead_.resize(moved);
        if (moved == 0) return false;
    }
    return true;
}

bool Channel::Send(const void* data, std::size_t size) {
    return open_ && Whole(const_cast<void*>(data), size,
                          [&](unsigned char* bytes, DWORD chunk) { return Blocking(end_, true, bytes, chunk); });
}

bool Channel::Receive(void* data, std::size_t size) {
    if (!open_) return false;
    auto* bytes = static_cast<unsigned char*>(data);
    // This shares ahead_ with the timed Receive, so bytes buffered by either one are read by the
    // other.
    while (!TakeAhead(bytes, size)) {
        ahead_.resize(kReadAhead);
        ahead_used_ = 0;
        const DWORD moved = Blocking(end_, false, ahead_.data(), kReadAhead);
        ahead_.resize(moved);
        if (moved == 0) return false;
    }
    return true;
}

void Channel::Interrupt() {
    if (open_) CancelIoEx(end_, nullptr);
}

}  // namespace host
