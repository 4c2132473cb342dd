// The station's side of one started host: the process beside this library, its control
// channel, and a lane per station thread.
#pragma once

#include <memory>
#include <optional>

#include "../channel.hpp"

namespace host {

class HostProcess {
  public:
    // Starts stagemark-host from this library's own folder and hears its hello. Null when
    // it cannot start, is of another build, or could not load the vendor's libraries: the
    // station's InitTat then fails (stagemark-host --check says why).
    static std::unique_ptr<HostProcess> Start();

    // Closes the control channel: the host then closes any link its station left open and
    // exits. One that has not exited within a few seconds is hung, and is ended.
    ~HostProcess();

    // A new lane, served by a host thread of its own; nothing when the host is gone.
    std::optional<Channel> OpenLane();

    struct Native;  // the platform's process handle and whatever else it needs

  private:
    explicit HostProcess(std::unique_ptr<Native> native);
    std::unique_ptr<Native> native_;
};

}  // namespace host
