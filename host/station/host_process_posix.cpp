#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "../wire.hpp"
#include "host_process.hpp"
#include "host_timing.hpp"

extern char** environ;

namespace host {

struct HostProcess::Native {
    pid_t pid = -1;
    Channel control;
};

namespace {

// The host program in this library's own folder: a library copied elsewhere brings its host.
std::string HostPath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&HostPath), &info) == 0 || info.dli_fname == nullptr) return {};
    std::string path = info.dli_fname;
    const auto slash = path.rfind('/');
    return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/stagemark-host";
}

bool HostExited(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const pid_t done = waitpid(pid, nullptr, WNOHANG);
        if (done == pid || (done < 0 && errno == ECHILD)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

HostProcess::HostProcess(std::unique_ptr<Native> native) : native_(std::move(native)) {}

std::unique_ptr<HostProcess> HostProcess::Start() {
    const std::string path = HostPath();
    if (path.empty()) return nullptr;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return nullptr;
    auto native = std::make_unique<Native>();
    native->control = Channel(ends[0]);
    Channel host_end(ends[1]);

    // The host's end becomes its descriptor 3, the only one of ours it inherits; it learns
    // the station's process id so that the desk's trace names the station, not the host.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
    const std::string station = std::to_string(getpid());
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("--serve"), const_cast<char*>("3"),
                    const_cast<char*>(station.c_str()), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return nullptr;
    native->pid = pid;
    host_end = Channel();
    std::unique_ptr<HostProcess> process(new HostProcess(std::move(native)));

    // A host of another build, or one whose vendor libraries did not load, serves nothing.
    wire::Hello hello{};
    if (!process->native_->control.Receive(&hello, sizeof hello, kStartLimit) || !wire::Serves(hello)) return nullptr;
    return process;
}

HostProcess::~HostProcess() {
    if (native_->pid <= 0) return;
    native_->control = Channel();
    if (!HostExited(native_->pid, kEndLimit)) {
        kill(native_->pid, SIGKILL);
        waitpid(native_->pid, nullptr, 0);
    }
}

std::optional<Channel> HostProcess::OpenLane() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return std::nullopt;
    Channel station_end(ends[0]);
    Channel host_end(ends[1]);

    // The host's end crosses as an open descriptor: no name that another process could open.
    char tag = 'L';
    iovec part{&tag, 1};
    alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = space;
    message.msg_controllen = sizeof space;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &ends[1], sizeof(int));
    if (sendmsg(native_->control.native(), &message, MSG_NOSIGNAL) != 1) return std::nullopt;
    return station_end;
}

}  // namespace host
