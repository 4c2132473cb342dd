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

#include <string>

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

// Only a short tag of plain characters is taken: it is written into the trace's lines.
bool PlainTag(const std::string& text) {
    if (text.empty() || text.size() > 64) return false;
    for (const char c : text) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ':' ||
                           c == '-' || c == '.';
        if (!plain) return false;
    }
    return true;
}

}  // namespace

// Read at each call: the line sets it anew in its own process before each station run.
std::string LineRun() {
    const char* text = std::getenv("STAGEMARK_LINE_RUN");
    return text != nullptr && PlainTag(text) ? std::string(text) : std::string();
}

std::string LineOfRun(const std::string& run) {
    const std::size_t colon = run.find(':');
    return colon == std::string::npos ? std::string() : run.substr(0, colon);
}

long RunNumberOf(const std::string& run) {
    const std::size_t colon = run.find(':');
    if (colon == std::string::npos) return -1;
    const std::string digits = run.substr(colon + 1);
    if (digits.empty() || digits.size() > 9) return -1;
    long number = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return -1;
        number = number * 10 + (c - '0');
    }
    return number;
}

namespace {

// Only plain printable characters go into the trace's line, whatever the file's name holds.
std::string Printable(std::string name) {
    for (char& c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
    return name.empty() ? "unknown" : name;
}

}  // namespace

#ifdef _WIN32
namespace {

// The file name of a program's path, in UTF-8.
std::string FileNameOf(const wchar_t* path, DWORD length) {
    const wchar_t* file = path + length;
    while (file > path && file[-1] != L'\\' && file[-1] != L'/') --file;
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, file, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) return std::string("unknown");
    std::string text(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, file, -1, text.data(), bytes, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(bytes - 1));
    return Printable(text);
}

}  // namespace

// Behind a host, the station's program: the trace names the station, not the host.
const std::string& ProgramName() {
    static const std::string name = [] {
        static wchar_t path[32768];
        DWORD length = 0;
        if (const long station = StationBehindHost(); station > 0) {
            HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(station));
            if (process == nullptr) return std::string("unknown");
            length = 32768;
            if (!QueryFullProcessImageNameW(process, 0, path, &length)) length = 0;
            CloseHandle(process);
        } else {
            length = GetModuleFileNameW(nullptr, path, 32768);
            if (length >= 32768) length = 0;
        }
        return length == 0 ? std::string("unknown") : FileNameOf(path, length);
    }();
    return name;
}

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
// Behind a host, the station's program: the trace names the station, not the host.
const std::string& ProgramName() {
    static const std::string name = [] {
        const long station = StationBehindHost();
        const std::string link = station > 0 ? "/proc/" + std::to_string(station) + "/exe" : "/proc/self/exe";
        char path[4096];
        const ssize_t length = readlink(link.c_str(), path, sizeof path - 1);
        if (length <= 0) return std::string("unknown");
        const std::string text(path, static_cast<std::size_t>(length));
        return Printable(text.substr(text.rfind('/') + 1));
    }();
    return name;
}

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
