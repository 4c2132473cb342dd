// One end of a private byte stream between a station and its host: a socket on Linux, a
// pipe on Windows. Whole messages only: a send or a receive moves every byte or fails.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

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
#ifdef _WIN32
    // Under Wine each read of a pipe is a round through its server: a read takes what has
    // come, and the next Receive starts from what is left of it.
    bool TakeAhead(unsigned char*& data, std::size_t& size);
    void* event_ = nullptr;  // the station's waits: one event for all of the channel's requests
    std::vector<unsigned char> ahead_;
    std::size_t ahead_used_ = 0;
#endif
};

}  // namespace host
