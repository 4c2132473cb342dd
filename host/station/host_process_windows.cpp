#define _CRT_RAND_S  // rand_s: the system's random numbers, for the pipes' names
#include <windows.h>
#include <sddl.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "../wire.hpp"
#include "host_process.hpp"
#include "host_timing.hpp"

namespace host {

struct HostProcess::Native {
    HANDLE process = nullptr;
    Channel control;
};

namespace {

// The host program in this library's own folder: a library copied elsewhere brings its host.
std::wstring HostPath() {
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&HostPath), &self)) {
        return {};
    }
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size())));
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash) + L"\\stagemark-host.exe";
}

// A descriptor that lets this user, and no one else, open the pipe.
class UserOnly {
  public:
    UserOnly() {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
        alignas(TOKEN_USER) unsigned char buffer[256];
        DWORD size = 0;
        wchar_t* sid = nullptr;
        if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
            ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
            const std::wstring text = std::wstring(L"D:P(A;;GA;;;") + sid + L")";
            ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &descriptor_, nullptr);
            LocalFree(sid);
        }
        CloseHandle(token);
    }
    ~UserOnly() { LocalFree(descriptor_); }
    UserOnly(const UserOnly&) = delete;
    UserOnly& operator=(const UserOnly&) = delete;
    PSECURITY_DESCRIPTOR get() const { return descriptor_; }

  private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

// A pipe whose two ends this process opens at once: a random name, one instance, this
// user alone, no remote client; the host gets its end as a handle, never by the name.
// The station's end is overlapped, so that no wait on the host is without limit.
bool PipePair(Channel& station_end, HANDLE& host_end, bool host_end_inherited) {
    unsigned parts[4] = {};
    for (unsigned& part : parts) {
        if (rand_s(&part) != 0) return false;
    }
    wchar_t name[128];
    std::swprintf(name, 128, L"\\\\.\\pipe\\stagemark-%lu-%08x%08x%08x%08x", GetCurrentProcessId(), parts[0], parts[1],
                  parts[2], parts[3]);
    static const UserOnly user_only;
    if (user_only.get() == nullptr) return false;
    SECURITY_ATTRIBUTES security{sizeof security, user_only.get(), FALSE};
    HANDLE server = CreateNamedPipeW(name, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                     PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                     static_cast<DWORD>(wire::kMaxBytes), static_cast<DWORD>(wire::kMaxBytes), 0,
                                     &security);
    if (server == INVALID_HANDLE_VALUE) return false;
    station_end = Channel(server);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, host_end_inherited ? TRUE : FALSE};
    host_end = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, &inherit, OPEN_EXISTING,
                           SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    return host_end != INVALID_HANDLE_VALUE;
}

}  // namespace

HostProcess::HostProcess(std::unique_ptr<Native> native) : native_(std::move(native)) {}

std::unique_ptr<HostProcess> HostProcess::Start() {
    const std::wstring path = HostPath();
    if (path.empty()) return nullptr;
    auto native = std::make_unique<Native>();
    HANDLE host_end = nullptr;
    if (!PipePair(native->control, host_end, true)) return nullptr;

    // The host inherits its end of the control pipe and nothing else of this process; it
    // learns the station's process id so that the desk's trace names the station.
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::string attributes(size, '\0');
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    std::wstring command = L"\"" + path + L"\" --serve " +
                           std::to_wstring(reinterpret_cast<std::uintptr_t>(host_end)) + L" " +
                           std::to_wstring(GetCurrentProcessId());
    bool ok = InitializeProcThreadAttributeList(list, 1, 0, &size) &&
              UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &host_end, sizeof host_end, nullptr,
                                        nullptr);
    if (ok) {
        startup.lpAttributeList = list;
        ok = CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, TRUE,
                            CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo,
                            &started);
        DeleteProcThreadAttributeList(list);
    }
    CloseHandle(host_end);
    if (!ok) return nullptr;
    CloseHandle(started.hThread);
    native->process = started.hProcess;
    std::unique_ptr<HostProcess> process(new HostProcess(std::move(native)));

    // A host of another build, or one whose vendor libraries did not load, serves nothing.
    wire::Hello hello{};
    if (!process->native_->control.Receive(&hello, sizeof hello, kStartLimit) || !wire::Serves(hello)) return nullptr;
    return process;
}

HostProcess::~HostProcess() {
    if (native_->process == nullptr) return;
    native_->control = Channel();
    if (WaitForSingleObject(native_->process, static_cast<DWORD>(kEndLimit.count())) != WAIT_OBJECT_0) {
        TerminateProcess(native_->process, 1);
    }
    CloseHandle(native_->process);
}

std::optional<Channel> HostProcess::OpenLane() {
    Channel station_end;
    HANDLE host_end = nullptr;
    if (!PipePair(station_end, host_end, false)) {
        if (host_end != nullptr && host_end != INVALID_HANDLE_VALUE) CloseHandle(host_end);
        return std::nullopt;
    }
    HANDLE in_host = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), host_end, native_->process, &in_host, 0, FALSE,
                         DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE)) {
        return std::nullopt;
    }
    const std::uint64_t value = reinterpret_cast<std::uintptr_t>(in_host);
    if (!native_->control.Send(&value, sizeof value, kCallLimit)) return std::nullopt;
    return station_end;
}

}  // namespace host
