/*
 * Takes the control channel from descriptor 3 and each lane from it as a descriptor passed with
 * SCM_RIGHTS beside a one-byte message.
 */
#include <sys/socket.h>

#include <cstring>

#include "control.hpp"

namespace host {

Channel ControlFromArgument(const std::string& text) {
    const int fd = text == "3" ? 3 : -1;  // the descriptor the station's spawn put there
    return Channel(fd);
}

std::optional<Channel> ReceiveLane(Channel& control) {
    char tag = 0;
    iovec part{&tag, 1};
    alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = space;
    message.msg_controllen = sizeof space;
    for (;;) {
        // MSG_CMSG_CLOEXEC marks the received descriptor close-on-exec. A signal retries; end of
        // stream or any error ends the lanes.
        const ssize_t got = recvmsg(control.native(), &message, MSG_CMSG_CLOEXEC);
        if (got < 0 && errno == EINTR) continue;
        if (got != 1) return std::nullopt;
        break;
    }
    const cmsghdr* header = CMSG_FIRSTHDR(&message);
    // A byte that arrives without a descriptor also ends the lanes.
    if (header == nullptr || header->cmsg_type != SCM_RIGHTS) return std::nullopt;
    int fd = -1;
    std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
    return Channel(fd);
}

}  // namespace host
