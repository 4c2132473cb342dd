// One end of a private byte stream between a station and its host: a socket on Linux, a
// pipe on Windows. Whole messages only: a send or a receive moves every byte or fails.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace host {

#ifdef _WIN32
using NativeEnd = void*;  // a pipe HANDLE
#else
using NativeEnd = int;  // a socket
#endif

class Channel {
  public:
    Channel() = default;
    explicit Channel(NativeEnd end);
    Channel(Channel&& other) noexcept;
    Channel& operator=(Channel&& other) noexcept;
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
    ~Channel();

    bool IsOpen() const;
    NativeEnd native() const { return end_; }

    // The station's side: a host that has not taken or given every byte within `limit`
    // counts as gone, so no call waits longer than that.
    bool Send(const void* data, std::size_t size, std::chrono::milliseconds limit);
    bool Receive(void* data, std::size_t size, std::chrono::milliseconds limit);
    // The host's side: it waits as long as its station lives.
    bool Send(const void* data, std::size_t size);
    bool Receive(void* data, std::size_t size);

    // Ends a Receive waiting on another thread (the host's lanes when the station goes).
    void Interrupt();

  private:
    void Close();
    NativeEnd end_{};
    bool open_ = false;
};

}  // namespace host
