#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>

#include "line_kept_text.hpp"
#include "line_system.hpp"

extern char** environ;

namespace line {
namespace {

using Clock = std::chrono::steady_clock;

// How long the line goes on ending what a station left before it gives up on a process.
constexpr auto kEndingBound = std::chrono::seconds(5);

volatile std::sig_atomic_t stop_signal = 0;

void NoteStopSignal(int number) {
    if (stop_signal == 0) stop_signal = number;
}

bool IsProgram(const std::filesystem::path& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(path.c_str(), X_OK) == 0;
}

struct Process {
    pid_t pid = 0, parent = 0;
    bool ended = false;  // a zombie: ended, its parent has not yet reaped it
};

// Every process of the system with its parent, from /proc/N/stat: "N (name) S PPID ...".
// One whose file is gone ended while it was read.
std::vector<Process> Processes() {
    std::vector<Process> processes;
    DIR* folder = opendir("/proc");
    if (folder == nullptr) return processes;
    while (const dirent* entry = readdir(folder)) {
        const char* name = entry->d_name;
        if (name[0] < '1' || name[0] > '9' || std::strspn(name, "0123456789") != std::strlen(name)) continue;
        const std::string path = std::string("/proc/") + name + "/stat";
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char text[512];
        const ssize_t size = read(fd, text, sizeof text - 1);
        close(fd);
        if (size <= 0) continue;
        text[size] = '\0';
        // The name may hold a ')' of its own: the state follows the last one.
        const char* after = std::strrchr(text, ')');
        char state = 0;
        long parent = 0;
        if (after == nullptr || std::sscanf(after + 1, " %c %ld", &state, &parent) != 2) continue;
        processes.push_back({static_cast<pid_t>(std::atol(name)), static_cast<pid_t>(parent), state == 'Z'});
    }
    closedir(folder);
    return processes;
}

// The processes under the line: its children, theirs, and so on. As the reaper of what its
// stations start, the line is the parent of each orphan of theirs, in a session of its own
// or not, so nothing a station started is missed.
std::vector<Process> Descendants(const std::vector<Process>& all, pid_t root) {
    std::set<pid_t> under{root};
    std::vector<Process> found;
    for (bool grew = true; grew;) {
        grew = false;
        for (const Process& process : all) {
            if (under.count(process.parent) == 0 || !under.insert(process.pid).second) continue;
            found.push_back(process);
            grew = true;
        }
    }
    return found;
}

// Ends every process under the line but the station, which is left for its exit status to
// be read: each one's whole tree, and reaps them, until none is left or the bound passes.
// Returns how many were still running: the helpers the station left behind.
int EndLeftovers(pid_t station) {
    const pid_t self = getpid();
    std::set<pid_t> counted;
    const auto give_up = Clock::now() + kEndingBound;
    for (;;) {
        bool any = false;
        for (const Process& process : Descendants(Processes(), self)) {
            if (process.pid == station) continue;
            any = true;
            if (!process.ended) {
                counted.insert(process.pid);
                kill(process.pid, SIGKILL);
            }
            if (process.parent == self) waitpid(process.pid, nullptr, WNOHANG);
        }
        // The group too, in case a process of it was not yet seen.
        kill(-station, SIGKILL);
        if (!any || Clock::now() >= give_up) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return static_cast<int>(counted.size());
}

// Moves what waits in the pipe into the kept text; false once the pipe is closed.
bool Drain(int fd, KeptText& kept) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            kept.Add(buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return n < 0 && errno == EAGAIN;
        }
    }
}

}  // namespace

void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = NoteStopSignal;
    sigemptyset(&action.sa_mask);
    // The desk's file operations go on where the signal met them; the line checks the flag.
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
}

int StopSignal() { return stop_signal; }

std::string SignalName(int signal) {
    switch (signal) {
        case SIGHUP: return "SIGHUP";
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        default: return "signal " + std::to_string(signal);
    }
}

std::optional<std::filesystem::path> FindProgram(const std::string& word) {
    if (word.empty()) return std::nullopt;
    if (word.find('/') != std::string::npos) {
        std::error_code ignored;
        const std::filesystem::path path = std::filesystem::absolute(word, ignored);
        return IsProgram(path) ? std::optional(path) : std::nullopt;
    }
    const char* search = std::getenv("PATH");
    const std::string folders = search != nullptr ? search : "";
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        // An empty entry is the current folder, as the shell takes it.
        const std::string folder = end > start ? folders.substr(start, end - start) : ".";
        std::error_code ignored;
        const std::filesystem::path path = std::filesystem::absolute(std::filesystem::path(folder) / word, ignored);
        if (IsProgram(path)) return path;
        start = end + 1;
    }
    return std::nullopt;
}

format::Result<StationRun> RunStation(const std::string& station, const std::filesystem::path& program,
                                      const std::vector<std::string>& arguments, int limit_seconds) {
    StationRun run;
    // The line is the parent of every orphan of its stations, so that none escapes it: once.
    static const int reaper = prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0 ? 0 : errno;
    if (reaper != 0) {
        return NotStarted(station, program,
                          std::string("the line cannot become the reaper of what its stations start (") +
                              std::strerror(reaper) + "); Linux 3.4 or later is needed");
    }
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // The station's standard error comes back through a pipe; the line reads it without waiting.
    int error_pipe[2];
    if (pipe2(error_pipe, O_CLOEXEC) != 0) {
        return NotStarted(station, program, std::string("no pipe for its standard error (") + std::strerror(errno) + ")");
    }
    fcntl(error_pipe[0], F_SETFL, fcntl(error_pipe[0], F_GETFL) | O_NONBLOCK);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, error_pipe[1], 2);
    // A group of its own, so that the station's children end with it: a child left holding
    // the port would stop the next phone.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    // The line ignores SIGPIPE, and an ignored signal stays ignored across exec: a station
    // starts with every signal as a station started by hand has it.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(error_pipe[1]);
    if (spawned != 0) {
        close(error_pipe[0]);
        return NotStarted(station, program, std::strerror(spawned));
    }
    KeptText kept;
    bool ended = false;
    const auto deadline = Clock::now() + std::chrono::seconds(limit_seconds);
    for (;;) {
        Drain(error_pipe[0], kept);
        // Seen ended but not yet reaped: the group keeps its number while its children are killed.
        siginfo_t seen_end{};
        const int seen = waitid(P_PID, static_cast<id_t>(pid), &seen_end, WEXITED | WNOHANG | WNOWAIT);
        if (seen == 0 && seen_end.si_pid == pid) {
            ended = true;
            break;
        }
        if (seen < 0 && errno != EINTR) break;  // never seen to end: ended below
        if (stop_signal != 0) {
            run.stopped = true;
            break;
        }
        if (Clock::now() >= deadline) {
            run.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (!ended) kill(pid, SIGKILL);
    // What the station left running ends with it, before the next phone: its group, and each
    // process it started in a session of its own.
    run.helpers_ended = EndLeftovers(pid);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Every writer of the pipe is gone now: what is left in it is read, never waited for.
    Drain(error_pipe[0], kept);
    close(error_pipe[0]);
    run.stderr_text = kept.Text();
    if (!ended) return run;
    if (WIFSIGNALED(status)) {
        run.signal = WTERMSIG(status);
    } else {
        run.exit_code = WEXITSTATUS(status);
    }
    return run;
}

void SetLineRun(const std::string& run) {
    if (run.empty()) {
        unsetenv("STAGEMARK_LINE_RUN");
    } else {
        setenv("STAGEMARK_LINE_RUN", run.c_str(), 1);
    }
}

format::Result<std::string> ReadLineFile(const std::filesystem::path& path, std::size_t limit) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return LineFileUnread(path, std::strerror(errno));
    struct stat status {};
    std::string problem, text;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        problem = "it is not a regular file";
    } else if (static_cast<std::size_t>(status.st_size) > limit) {
        problem = "it is larger than " + std::to_string(limit) + " bytes";
    } else {
        text.resize(static_cast<std::size_t>(status.st_size));
        std::size_t got = 0;
        while (got < text.size()) {
            const ssize_t n = read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        text.resize(got);
    }
    close(fd);
    if (!problem.empty()) return LineFileUnread(path, problem);
    return text;
}

}  // namespace line
