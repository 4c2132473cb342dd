#include "process_ids.hpp"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/syscall.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace desk {
namespace {

// A host that makes a station's calls in a process of its own names the station here: the
// trace and the port's hold then name the station, whose life the link's hold follows.
long StationBehindHost() {
    static const long station = [] {
        const char* named = std::getenv("STAGEMARK_DESK_STATION");
        return named != nullptr ? std::strtol(named, nullptr, 10) : 0L;
    }();
    return station;
}

}  // namespace

#ifdef _WIN32
long ProcessId() {
    const long station = StationBehindHost();
    return station > 0 ? station : static_cast<long>(GetCurrentProcessId());
}
long ThreadId() { return static_cast<long>(GetCurrentThreadId()); }

bool ProcessAlive(long pid) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}
#else
long ProcessId() {
    const long station = StationBehindHost();
    return station > 0 ? station : static_cast<long>(getpid());
}
long ThreadId() {
    thread_local const long id = static_cast<long>(syscall(SYS_gettid));  // asked once per thread
    return id;
}
bool ProcessAlive(long pid) { return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }
#endif

}  // namespace desk
