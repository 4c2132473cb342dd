/*
 * Implements Channel on a socket. The timed and untimed Send and Receive overloads share SendAll
 * and ReceiveAll, which wait with poll and move bytes with non-blocking calls until every byte is
 * through. A bounded call fails once its deadline passes; an unbounded one waits until the peer
 * closes or Interrupt shuts the socket down.
 */
#include "channel.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace host {
namespace {

using Clock = std::chrono::steady_clock;

// Waits for the socket to be ready for `events`; false once `deadline` has passed.
bool Ready(int fd, short events, Clock::time_point deadline, bool bounded) {
    for (;;) {
        int wait_ms = -1;
        if (bounded) {
            // The time left is recomputed each round, so an EINTR never extends the deadline.
            // Rounding up keeps 0.4 ms left from becoming a zero-timeout spin.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return false;
            wait_ms = static_cast<int>(left);
        }
        pollfd entry{fd, events, 0};
        const int ready = poll(&entry, 1, wait_ms);
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

bool SendAll(int fd, const void* data, std::size_t size, Clock::time_point deadline, bool bounded) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        if (!Ready(fd, POLLOUT, deadline, bounded)) return false;
        // MSG_NOSIGNAL: a gone peer is a failed send, not a signal that ends this process.
        const ssize_t sent = send(fd, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        // EAGAIN after poll said ready just loops back to Ready, which checks the deadline again.
        if (sent < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (sent <= 0) return false;
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool ReceiveAll(int fd, void* data, std::size_t size, Clock::time_point deadline, bool bounded) {
    auto* bytes = static_cast<unsigned char*>(data);
    while (size > 0) {
        if (!Ready(fd, POLLIN, deadline, bounded)) return false;
        const ssize_t got = recv(fd, bytes, size, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return false;  // the other end is gone
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

// Only a non-negative descriptor counts as open. A default Channel has end_ 0 with open_ false, so
// it never closes descriptor 0.
Channel::Channel(NativeEnd end) : end_(end), open_(end >= 0) {}

// The source is left with -1 and open_ false, so its destructor closes nothing.
Channel::Channel(Channel&& other) noexcept
    : end_(std::exchange(other.end_, -1)), open_(std::exchange(other.open_, false)) {}

Channel& Channel::operator=(Channel&& other) noexcept {
    if (this != &other) {
        Close();
        end_ = std::exchange(other.end_, -1);
        open_ = std::exchange(other.open_, false);
    }
    return *this;
}

Channel::~Channel() { Close(); }

void Channel::Close() {
    if (open_) close(end_);
    open_ = false;
}

bool Channel::IsOpen() const { return open_; }

bool Channel::Send(const void* data, std::size_t size, std::chrono::milliseconds limit) {
    return open_ && SendAll(end_, data, size, Clock::now() + limit, true);
}

bool Channel::Receive(void* data, std::size_t size, std::chrono::milliseconds limit) {
    return open_ && ReceiveAll(end_, data, size, Clock::now() + limit, true);
}

bool Channel::Send(const void* data, std::size_t size) { return open_ && SendAll(end_, data, size, {}, false); }

bool Channel::Receive(void* data, std::size_t size) { return open_ && ReceiveAll(end_, data, size, {}, false); }

void Channel::Interrupt() {
    // Shutting down both directions wakes a Receive blocked in poll on another thread; its recv
    // then returns 0 and the Receive reports failure.
    if (open_) shutdown(end_, SHUT_RDWR);
}

}  // namespace host
