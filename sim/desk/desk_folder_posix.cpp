/*
 * Opens the desk folder once as a descriptor, and Open checks what was opened through fstat rather
 * than by name. Every file of the desk is then reached relative to that descriptor. Writes go to a
 * temporary file that is synced and then renamed or linked into place, after temporaries of dead
 * writers are swept. Reads take a regular file's size from fstat and read no more than that. Locks
 * are flock locks on a descriptor owned by FileLock, so they end with the process, and the
 * holder's text is written over the file's start.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>
#include <dirent.h>

#include "desk_folder.hpp"
#include "process_ids.hpp"

namespace desk {
namespace {

// No open follows a link at the last name (ELOOP), waits on a FIFO or device, outlives an exec, or
// takes a controlling terminal.
constexpr int kOpenFlags = O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;

// Closes its descriptor on every return path; release hands the descriptor to an owner that
// outlives the scope, as Lock does to FileLock.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

int Dir(std::intptr_t handle) { return static_cast<int>(handle); }

// Device and inode name the file; the status change time in nanoseconds tells apart a new file
// that was given a freed inode. For example, 5 s and 7 ns give changed 5000000007.
FileId IdOf(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::uint64_t>(status.st_ctim.tv_sec) * 1000000000u +
                static_cast<std::uint64_t>(status.st_ctim.tv_nsec)};
}

// Unpredictable enough that nobody can plant a link at the name beforehand; the
// exclusive create refuses one anyway.
std::string TemporaryName(const std::string& name) {
    // Names look like "port1.faults.tmp4242-1a2b-1". The process id comes in decimal right after
    // ".tmp", where RemoveStaleTemporaries reads it, followed by the time mixed with noise and a
    // per-process counter.
    static unsigned counter = 0;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".tmp%ld-%lx-%x", static_cast<long>(getpid()),
                  static_cast<unsigned long>(now.tv_nsec) ^ static_cast<unsigned long>(random()), ++counter);
    return name + suffix;
}

// Loops because write may take fewer bytes than asked. A signal interruption is retried, while an
// error or a zero-byte write fails.
bool WriteAll(int fd, const unsigned char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}


// A writer killed between creating its temporary file and moving it into place leaves
// the file behind: remove those of processes that are gone.
void RemoveStaleTemporaries(int dir, const std::string& name) {
    // Uses a separate descriptor, because closedir closes the one fdopendir took; the folder's own
    // handle stays open.
    const int listing = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* entries = fdopendir(listing);
    if (entries == nullptr) {
        close(listing);
        return;
    }
    const std::string prefix = name + ".tmp";
    while (const dirent* entry = readdir(entries)) {
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0) continue;
        // strtol stops at the "-" after the id. Names whose id reads as 0, this process's own
        // temporaries, and those of live processes are left in place.
        const long pid = std::strtol(entry->d_name + prefix.size(), nullptr, 10);
        if (pid > 0 && pid != static_cast<long>(getpid()) && !ProcessAlive(static_cast<long>(pid))) unlinkat(dir, entry->d_name, 0);
    }
    closedir(entries);
}

// Creates the file only where nothing is, never through a link, and writes the bytes to
// stable storage.
bool WriteNewFile(int dir, const std::string& name, const unsigned char* bytes, std::size_t size, FileId* id) {
    // O_EXCL with O_NOFOLLOW fails wherever anything, a link included, already stands at the name;
    // 0600 keeps the file to its owner.
    Descriptor fd(openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | kOpenFlags, 0600));
    if (fd.get() < 0) return false;
    struct stat status {};
    // The bytes reach stable storage before Write moves the file into place.
    if (WriteAll(fd.get(), bytes, size) && fsync(fd.get()) == 0 && fstat(fd.get(), &status) == 0) {
        if (id != nullptr) *id = IdOf(status);
        return true;
    }
    // errno is kept across the unlink so the caller reports the write's reason, not the cleanup's.
    const int error = errno;
    unlinkat(dir, name.c_str(), 0);
    errno = error;
    return false;
}

const char* FolderProblem(int error) {
    switch (error) {
        case ELOOP: return "it is a symbolic link";
        case ENOTDIR: return "it is not a folder";
        case EACCES: return "it cannot be opened (permission denied)";
        default: return "it cannot be opened";
    }
}

}  // namespace

// Only an absolute TMPDIR that stat, following links, shows to be a folder is used.
std::filesystem::path TemporaryFolder() {
    // TMPDIR when it names a folder; otherwise the system's, as other programs do.
    if (const char* folder = std::getenv("TMPDIR"); folder != nullptr && folder[0] == '/') {
        struct stat status {};
        if (stat(folder, &status) == 0 && S_ISDIR(status.st_mode)) return folder;
    }
    return "/tmp";
}

Folder Folder::Open() {
    const std::filesystem::path path = DeskPath();
    // A relative STAGEMARK_SIM_DIR is refused before anything is made: the folder stays unusable,
    // with the refusal as its problem.
    if (const format::Outcome refusal = DeskPathRefusal()) return {path, -1, refusal->Text()};
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = open(path.c_str(), flags);
    // Only a missing folder is made: its parents with default modes, the desk itself with 0700.
    // EEXIST, from another process making it meanwhile, is accepted and the open is retried.
    if (fd < 0 && errno == ENOENT) {
        std::error_code ignored;
        std::filesystem::create_directories(path.parent_path(), ignored);
        if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return {path, -1, Refusal(path, "it cannot be created")};
        fd = open(path.c_str(), flags);
    }
    if (fd < 0) {
        const int error = errno;
        struct stat link {};
        // lstat names a link at the path whatever error the open gave, for a clearer refusal.
        const bool is_link = lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
        return {path, -1, Refusal(path, is_link ? "it is a symbolic link" : FolderProblem(error))};
    }
    // What was opened is checked, not the name: the name may lead elsewhere a moment later.
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        close(fd);
        return {path, -1, Refusal(path, "it cannot be read")};
    }
    // The folder must be owned by the effective user and writable by neither group nor others:
    // mode 0775 is refused, while 0755 and 0700 pass.
    const char* why = !S_ISDIR(status.st_mode)                      ? "it is not a folder"
                      : status.st_uid != geteuid()                  ? "another user owns it"
                      : (status.st_mode & (S_IWGRP | S_IWOTH)) != 0 ? "other users can write to it"
                                                                    : nullptr;
    if (why != nullptr) {
        close(fd);
        return {path, -1, Refusal(path, why)};
    }
    return {path, fd, ""};
}

// Unlike Open, this follows a link at the name and makes nothing. A failure leaves the folder
// unusable, so every later call on it returns early.
Folder Folder::OpenFolderAt(const std::filesystem::path& path) {
    // O_DIRECTORY: the system opens it only as a folder.
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) return {path, fd, ""};
    const int error = errno;
    return {path, -1,
            "the folder " + PathText(path) +
                (error == ENOENT    ? " does not exist"
                 : error == ENOTDIR ? " is not a folder"
                                    : " cannot be opened (" + std::string(std::strerror(error)) + ")")};
}

Folder::~Folder() {
    if (handle_ >= 0) close(Dir(handle_));
}

// The moved-from folder keeps -1, so its destructor closes nothing.
Folder::Folder(Folder&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, -1)), problem_(std::move(other.problem_)) {}

TextRead Folder::Read(const std::string& name, std::size_t limit, FileId* id) const {
    if (!Usable()) return {FileRead::Unreadable, {}};
    Descriptor fd(openat(Dir(handle_), name.c_str(), O_RDONLY | kOpenFlags));
    if (fd.get() < 0) {
        if (errno == ENOENT) return {FileRead::Missing, {}};
        // ELOOP is a link at the name, and ENXIO is something with no openable file behind it,
        // such as a socket; both read as not regular.
        return {errno == ELOOP || errno == ENXIO ? FileRead::NotRegular : FileRead::Unreadable, {}};
    }
    struct stat status {};
    if (fstat(fd.get(), &status) != 0) return {FileRead::Unreadable, {}};
    // A FIFO opened for reading without waiting is caught here, by the descriptor's own status.
    if (!S_ISREG(status.st_mode)) return {FileRead::NotRegular, {}};
    // The size is fixed from fstat before reading. A file that shrinks meanwhile ends the read
    // early and the text is cut to what came; bytes added meanwhile are not read.
    if (status.st_size < 0 || static_cast<std::size_t>(status.st_size) > limit) return {FileRead::WrongSize, {}};
    if (id != nullptr) *id = IdOf(status);
    TextRead read{FileRead::Ok, std::string(static_cast<std::size_t>(status.st_size), '\0')};
    std::size_t got = 0;
    while (got < read.text.size()) {
        const ssize_t n = ::read(fd.get(), read.text.data() + got, read.text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {FileRead::Unreadable, {}};
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    read.text.resize(got);
    return read;
}

format::Result<FileWrite> Folder::Write(const std::string& name, const unsigned char* bytes, std::size_t size,
                                        bool replace, FileId* id) const {
    if (!Usable()) return WriteFailure(name, "");
    const int dir = Dir(handle_);
    // Temporaries of this name left by dead writers are swept first.
    RemoveStaleTemporaries(dir, name);
    const std::string temporary = TemporaryName(name);
    if (!WriteNewFile(dir, temporary, bytes, size, id)) return WriteFailure(name, std::strerror(errno));
    // Moving the file changes its status: its id is taken where it landed.
    const auto landed = [&] {
        struct stat status {};
        if (id != nullptr && fstatat(dir, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) *id = IdOf(status);
        return FileWrite::Written;
    };
    // renameat swaps the new file in over any old one in one step.
    if (replace) {
        if (renameat(dir, temporary.c_str(), dir, name.c_str()) == 0) return landed();
        const int error = errno;
        unlinkat(dir, temporary.c_str(), 0);
        return WriteFailure(name, std::strerror(error));
    }
    // linkat() refuses an existing name: the new file appears whole, and only where none was.
    const int linked = linkat(dir, temporary.c_str(), dir, name.c_str(), 0);
    const int link_error = errno;
    // The temporary is removed either way: after a successful link, the file lives on under the
    // target name.
    unlinkat(dir, temporary.c_str(), 0);
    if (linked == 0) return landed();
    // Exists is a result, not a failure: another file was there first, and nothing was left
    // behind.
    if (link_error == EEXIST) return FileWrite::Exists;
    return WriteFailure(name, std::strerror(link_error));
}

format::Result<FileRemove> Folder::Remove(const std::string& name) const {
    if (!Usable()) return RemoveFailure(name, "");
    if (unlinkat(Dir(handle_), name.c_str(), 0) == 0) return FileRemove::Removed;
    // An already missing file is a result, Missing, not a failure.
    if (errno == ENOENT) return FileRemove::Missing;
    return RemoveFailure(name, std::strerror(errno));
}

bool Folder::Append(const std::string& name, std::string_view text, std::uintmax_t& size) const {
    if (!Usable()) return false;
    Descriptor fd(openat(Dir(handle_), name.c_str(), O_WRONLY | O_APPEND | O_CREAT | kOpenFlags, 0600));
    struct stat status {};
    // A second name for the file (a hard link) may be any file of its owner's: never written through.
    if (fd.get() < 0 || fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1) return false;
    // O_APPEND puts each write at the file's end; a short write returns false.
    const bool whole = write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
    size = static_cast<std::uintmax_t>(status.st_size) + text.size();
    return whole;
}

bool Folder::Rename(const std::string& from, const std::string& to) const {
    return Usable() && renameat(Dir(handle_), from.c_str(), Dir(handle_), to.c_str()) == 0;
}

format::Result<FileWrite> Folder::MoveToFree(const std::string& from, const std::string& to) const {
    if (!Usable()) return MoveFailure(from, to, "");
    const int dir = Dir(handle_);
    // RENAME_NOREPLACE makes the rename fail with EEXIST wherever something stands at `to`.
    if (renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) return FileWrite::Written;
    if (errno == EEXIST) return FileWrite::Exists;
    // A file system without the no-replace rename: a second name that only a free name
    // takes, then the first let go. Killed between the two, the file has both names, one
    // file with one record: nothing is lost, and the next move of it is refused.
    if (errno != EINVAL && errno != ENOSYS) return MoveFailure(from, to, std::strerror(errno));
    if (linkat(dir, from.c_str(), dir, to.c_str(), 0) != 0) {
        if (errno == EEXIST) return FileWrite::Exists;
        return MoveFailure(from, to, std::strerror(errno));
    }
    // If the first name cannot be let go, the second is dropped again, leaving the file only at
    // `from`, and the move fails.
    if (unlinkat(dir, from.c_str(), 0) == 0) return FileWrite::Written;
    const int error = errno;
    unlinkat(dir, to.c_str(), 0);
    return MoveFailure(from, to, std::strerror(error));
}

FileKind Folder::KindOf(const std::string& name) const {
    struct stat status {};
    if (!Usable()) return FileKind::Unknown;
    if (fstatat(Dir(handle_), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? FileKind::Missing : FileKind::Unknown;
    }
    if (S_ISREG(status.st_mode)) return FileKind::Regular;
    if (S_ISLNK(status.st_mode)) return FileKind::Link;
    if (S_ISFIFO(status.st_mode)) return FileKind::Fifo;
    return S_ISDIR(status.st_mode) ? FileKind::Folder : FileKind::Other;
}

format::Result<LockResult> Folder::Lock(const std::string& name, std::unique_ptr<FileLock>& lock) const {
    if (!Usable()) return LockFailure(name, "", false);
    // O_RDWR because WriteInPlace later writes through this same descriptor; O_CREAT makes the
    // lock file on first use.
    Descriptor fd(openat(Dir(handle_), name.c_str(), O_RDWR | O_CREAT | kOpenFlags, 0600));
    if (fd.get() < 0) {
        const int error = errno;
        if (error == ELOOP) return LockFailure(name, "it is a symbolic link", true);
        if (error == ENXIO || error == EISDIR) return LockFailure(name, "it is not a regular file", true);
        return LockFailure(name, "it cannot be created or opened (" + std::string(std::strerror(error)) + ")", false);
    }
    struct stat status {};
    if (fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return LockFailure(name, "it is not a regular file", true);
    }
    // A hold is written in place: a file with a second name (a hard link) is no file of the desk's.
    if (status.st_nlink != 1) return LockFailure(name, "it has more than one link: it is no file of the desk's", true);
    int locked;
    // LOCK_NB makes a held lock return EWOULDBLOCK at once, reported as Busy, and LockWithin does
    // the waiting. An interrupted call is simply retried.
    do {
        locked = flock(fd.get(), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        if (errno == EWOULDBLOCK) return LockResult::Busy;
        return LockFailure(name, "it cannot be locked (" + std::string(std::strerror(errno)) + ")", false);
    }
    // The descriptor moves into the FileLock, whose destructor closes it and so lets the lock go.
    lock.reset(new FileLock(fd.release()));
    return LockResult::Taken;
}

FileLock::~FileLock() { close(static_cast<int>(handle_)); }

// pwrite at offset 0 writes over the start without moving the file offset; bytes past the text's
// end stay as they were.
bool FileLock::WriteInPlace(std::string_view text) {
    return pwrite(static_cast<int>(handle_), text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

}  // namespace desk
