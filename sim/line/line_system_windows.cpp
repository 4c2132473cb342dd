#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cwchar>

#include "line_kept_text.hpp"
#include "line_system.hpp"
#include "system_text.hpp"

namespace line {
namespace {

// Ctrl-C and Ctrl-Break as the signals' numbers of the C runtime.
constexpr int kCtrlC = 2, kCtrlBreak = 21;

// Exit codes with the two top bits set are the system's exception codes (0xC0000005, an
// access violation): the station crashed, it did not choose the code.
constexpr DWORD kExceptionCodes = 0xC0000000u;

std::atomic<int> stop_signal{0};
HANDLE stop_event = nullptr;  // set with stop_signal, so that a station's wait ends at once

// Called by the system on a thread of its own: it only notes the stop.
BOOL WINAPI NoteStopSignal(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    int none = 0;
    stop_signal.compare_exchange_strong(none, event == CTRL_C_EVENT ? kCtrlC : kCtrlBreak);
    if (stop_event != nullptr) SetEvent(stop_event);
    return TRUE;
}

// Moves what waits in the pipe into the kept text, never waiting for more.
void Drain(HANDLE pipe, KeptText& kept) {
    char buffer[4096];
    DWORD waiting = 0;
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0) {
        DWORD got = 0;
        if (!ReadFile(pipe, buffer, waiting < sizeof buffer ? waiting : sizeof buffer, &got, nullptr) || got == 0) return;
        kept.Add(buffer, got);
    }
}

bool IsProgram(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The path, or the path with .exe, where a program is.
std::optional<std::filesystem::path> ProgramAt(const std::filesystem::path& path) {
    std::error_code ignored;
    const std::filesystem::path full = std::filesystem::absolute(path, ignored);
    if (IsProgram(full)) return full;
    std::filesystem::path with_exe = full;
    with_exe += L".exe";
    return IsProgram(with_exe) ? std::optional(with_exe) : std::nullopt;
}

// One word of a command line as the C runtime splits it again: quoted when it has a blank
// or a quote, each quote and the backslashes before it escaped.
void AppendQuoted(std::wstring& line, const std::wstring& word) {
    if (!line.empty()) line += L' ';
    if (!word.empty() && word.find_first_of(L" \t\"") == std::wstring::npos) {
        line += word;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}


}  // namespace

void CatchStopSignals() {
    if (stop_event == nullptr) stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(NoteStopSignal, TRUE);
}

int StopSignal() { return stop_signal.load(); }

std::string SignalName(int signal) {
    return signal == kCtrlC ? "Ctrl-C" : signal == kCtrlBreak ? "Ctrl-Break" : "signal " + std::to_string(signal);
}

std::optional<std::filesystem::path> FindProgram(const std::string& word) {
    if (word.empty()) return std::nullopt;
    const std::filesystem::path name = std::filesystem::u8path(word);
    if (word.find_first_of("/\\") != std::string::npos) return ProgramAt(name);
    const wchar_t* search = _wgetenv(L"PATH");
    const std::wstring folders = search != nullptr ? search : L"";
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(L';', start);
        if (end == std::wstring::npos) end = folders.size();
        if (end > start) {
            if (auto found = ProgramAt(std::filesystem::path(folders.substr(start, end - start)) / name)) return found;
        }
        start = end + 1;
    }
    return std::nullopt;
}

format::Result<StationRun> RunStation(const std::string& station, const std::filesystem::path& program,
                                      const std::vector<std::string>& arguments, int limit_seconds) {
    StationRun run;
    std::wstring line;
    AppendQuoted(line, program.wstring());
    for (const std::string& argument : arguments) AppendQuoted(line, std::filesystem::u8path(argument).wstring());
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE null_device = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inherited, OPEN_EXISTING, 0, nullptr);
    if (null_device == INVALID_HANDLE_VALUE) {
        return NotStarted(station, program,
                          "the null device cannot be opened (" + format::SystemText(GetLastError()) + ")");
    }
    // The station's standard error comes back through a pipe; only its writing end is inherited.
    HANDLE error_read = nullptr, error_write = nullptr;
    if (!CreatePipe(&error_read, &error_write, &inherited, 1u << 16) ||
        !SetHandleInformation(error_read, HANDLE_FLAG_INHERIT, 0)) {
        const std::string cause = "no pipe for its standard error (" + format::SystemText(GetLastError()) + ")";
        if (error_read != nullptr) CloseHandle(error_read);
        if (error_write != nullptr) CloseHandle(error_write);
        CloseHandle(null_device);
        return NotStarted(station, program, cause);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = null_device;
    startup.hStdError = error_write;
    const auto close_pipe = [&] {
        if (error_write != nullptr) CloseHandle(error_write);
        error_write = nullptr;
    };
    // A job of its own, so that the station's children end with it: a child left holding the
    // port would stop the next phone. Started suspended, so no child is made outside the job;
    // the job allows no breakaway, so none leaves it.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job == nullptr || !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        const std::string cause = "no job object that holds the station (" + format::SystemText(GetLastError()) + ")";
        if (job != nullptr) CloseHandle(job);
        close_pipe();
        CloseHandle(error_read);
        CloseHandle(null_device);
        return NotStarted(station, program, cause);
    }
    PROCESS_INFORMATION process{};
    const BOOL created = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                                        nullptr, nullptr, &startup, &process);
    const DWORD create_error = GetLastError();
    CloseHandle(null_device);
    close_pipe();
    if (!created) {
        CloseHandle(job);
        CloseHandle(error_read);
        return NotStarted(station, program, format::SystemText(create_error));
    }
    if (!AssignProcessToJobObject(job, process.hProcess)) {
        const std::string cause = "the station could not be put in a job (" + format::SystemText(GetLastError()) + ")";
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        CloseHandle(job);
        CloseHandle(error_read);
        return NotStarted(station, program, cause);
    }
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    KeptText kept;
    // Waited for in short steps, so that the pipe never fills and blocks the station.
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(limit_seconds) * 1000u;
    const HANDLE waited[2] = {process.hProcess, stop_event};
    bool ended = false;
    for (;;) {
        const DWORD woke = WaitForMultipleObjects(stop_event != nullptr ? 2 : 1, waited, FALSE, 20);
        Drain(error_read, kept);
        if (StopSignal() != 0) {
            run.stopped = true;
            break;
        }
        if (woke == WAIT_OBJECT_0) {
            ended = true;
            break;
        }
        if (woke == WAIT_FAILED) break;  // never seen to end: ended below
        if (GetTickCount64() >= deadline) {
            run.timed_out = true;
            break;
        }
    }
    // What the station left running ends with it, before the next phone; each process still
    // in the job but the station is a helper it left behind.
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    if (QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting, sizeof accounting,
                                  nullptr)) {
        const DWORD itself = ended ? 0 : 1;
        run.helpers_ended = accounting.ActiveProcesses > itself ? static_cast<int>(accounting.ActiveProcesses - itself) : 0;
    }
    TerminateJobObject(job, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
    if (ended) {
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        // An exception's code (an access violation is 0xC0000005) is a crash, not an exit code.
        if (code >= kExceptionCodes) {
            run.crashed_code = code;
        } else {
            run.exit_code = static_cast<int>(code);
        }
    }
    CloseHandle(job);
    CloseHandle(process.hProcess);
    // The job's processes are ended: what is left in the pipe is read, never waited for.
    Drain(error_read, kept);
    CloseHandle(error_read);
    run.stderr_text = kept.Text();
    return run;
}

void SetLineRun(const std::string& run) {
    // Both the C library's copy and the process's, which CreateProcessW hands on.
    _putenv_s("STAGEMARK_LINE_RUN", run.c_str());
    SetEnvironmentVariableA("STAGEMARK_LINE_RUN", run.empty() ? nullptr : run.c_str());
}

format::Result<std::string> ReadLineFile(const std::filesystem::path& path, std::size_t limit) {
    // Overlapped, so that a pipe at the name never holds the read; only a disk file is read.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (file == INVALID_HANDLE_VALUE) return LineFileUnread(path, format::SystemText(GetLastError()));
    std::string problem, text;
    LARGE_INTEGER size{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) {
        problem = "it is not a regular file";
    } else if (static_cast<unsigned long long>(size.QuadPart) > limit) {
        problem = "it is larger than " + std::to_string(limit) + " bytes";
    } else {
        text.resize(static_cast<std::size_t>(size.QuadPart));
        OVERLAPPED start{};
        start.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        DWORD got = 0;
        const bool read = !text.empty() && start.hEvent != nullptr &&
                          (ReadFile(file, text.data(), static_cast<DWORD>(text.size()), nullptr, &start) ||
                           GetLastError() == ERROR_IO_PENDING) &&
                          GetOverlappedResult(file, &start, &got, TRUE);
        if (start.hEvent != nullptr) CloseHandle(start.hEvent);
        if (!text.empty() && !read) problem = format::SystemText(GetLastError());
        text.resize(got);
    }
    CloseHandle(file);
    if (!problem.empty()) return LineFileUnread(path, problem);
    return text;
}

}  // namespace line
