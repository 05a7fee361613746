// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/file_error.h"
#include "files/safe_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <functional>

namespace korvix::files {

namespace fs = std::filesystem;

namespace {

// The temporary file a write has under way, for the signal handlers: they
// may only touch what is laid out before they run.
char pendingPath[PATH_MAX + 1];
volatile std::sig_atomic_t pending = 0;

constexpr int watched[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous[3];
bool installed[3] = {false, false, false};

std::function<void(const fs::path&)> writingHook;

extern "C" void onEndingSignal(int signal, siginfo_t* info, void* context);

struct sigaction ours()
{
    struct sigaction action {};
    action.sa_sigaction = onEndingSignal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : watched) sigaddset(&action.sa_mask, signal);
    return action;
}

bool isDefault(const struct sigaction& action)
{
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL;
}

extern "C" void onEndingSignal(int signal, siginfo_t* info, void* context)
{
    for (int i = 0; i < 3; ++i) {
        if (watched[i] != signal) continue;
        const struct sigaction before = previous[i];
        if (isDefault(before)) {
            // The signal ends the program: the temporary file goes first,
            // and the earlier file stays as it was.
            if (pending) ::unlink(pendingPath);
            pending = 0;
            ::sigaction(signal, &before, nullptr);
            ::raise(signal);
            return;
        }
        // The program's own handler runs, and the write goes on: a handler
        // that only asks the program to stop (the probe's first Ctrl+C)
        // wants the files finished.
        if ((before.sa_flags & SA_SIGINFO) != 0 && before.sa_sigaction != nullptr) {
            before.sa_sigaction(signal, info, context);
        } else if (before.sa_handler != SIG_IGN && before.sa_handler != SIG_DFL) {
            before.sa_handler(signal);
        }
    }
    // A handler that set another course for a signal (the probe's: the
    // second Ctrl+C ends the program) has it from now on, with the
    // temporary file still removed first.
    const struct sigaction mine = ours();
    for (int i = 0; i < 3; ++i) {
        if (!installed[i]) continue;
        struct sigaction now {};
        ::sigaction(watched[i], nullptr, &now);
        if ((now.sa_flags & SA_SIGINFO) != 0 && now.sa_sigaction == onEndingSignal) continue;
        previous[i] = now;
        if (now.sa_handler != SIG_IGN || (now.sa_flags & SA_SIGINFO) != 0) ::sigaction(watched[i], &mine, nullptr);
    }
}

// Watches the signals that end a program while the temporary file exists.
class PendingFile {
public:
    explicit PendingFile(const std::string& path)
    {
        std::memcpy(pendingPath, path.c_str(), path.size() + 1);
        pending = 1;
        const struct sigaction mine = ours();
        for (int i = 0; i < 3; ++i) {
            struct sigaction now {};
            ::sigaction(watched[i], nullptr, &now);
            // An ignored signal stays ignored (nohup): it ends nothing.
            if ((now.sa_flags & SA_SIGINFO) == 0 && now.sa_handler == SIG_IGN) continue;
            installed[i] = ::sigaction(watched[i], &mine, &previous[i]) == 0;
        }
    }
    ~PendingFile()
    {
        for (int i = 0; i < 3; ++i) {
            if (installed[i]) ::sigaction(watched[i], &previous[i], nullptr);
            installed[i] = false;
        }
        if (pending) ::unlink(pendingPath);
        pending = 0;
    }
    // The file is in place: nothing is left to remove.
    void done() { pending = 0; }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
};

[[noreturn]] void fail(const fs::path& path, int error)
{
    throw FileError(shown(path), std::strerror(error));
}

[[noreturn]] void fail(const fs::path& path, const std::string& reason)
{
    throw FileError(shown(path), reason);
}

// A signal the program handles does not fail a write: the write goes on
// from where it was.
void writeAll(int fd, std::span<const std::uint8_t> bytes, const fs::path& path)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(path, errno);
        }
        done += std::size_t(n);
    }
}

// The file a symlink finally names, link by link; a dangling link names
// where the file is to be. A loop names nothing: ELOOP.
std::optional<fs::path> throughLinks(fs::path path)
{
    for (int hops = 0; hops <= 40; ++hops) {
        struct stat link {};
        if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
        std::error_code error;
        const fs::path next = fs::read_symlink(path, error);
        if (error) return path;
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return std::nullopt;
}

bool isStandardOutput(const fs::path& path)
{
    return path == "-" || path == "/dev/stdout" || path == "/dev/fd/1" || path == "/proc/self/fd/1";
}

mode_t usualMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

fs::path folderOf(const fs::path& path)
{
    return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

// What a target is, found the same way by the check before a scan and by
// the write itself.
struct Target {
    enum Kind { Missing, Regular, WrittenInto } kind = Missing;
    fs::path real;        // through its links: the file that is replaced
    struct stat st {};    // when it exists
    std::string refused;  // why it may not be written; empty when it may
};

// The rule for a file that exists: the system's own answer for the
// effective user (ACLs and a read-only file system included). Root may
// write any file, so a file with no write bit for anyone is refused for
// root too: someone made it read-only on purpose, and replacing it would
// undo that.
std::string whyNotWritableFile(const fs::path& real, const struct stat& st)
{
    if (::faccessat(AT_FDCWD, real.c_str(), W_OK, AT_EACCESS) != 0) return std::strerror(errno);
    if (::geteuid() == 0 && (st.st_mode & 0222) == 0) {
        return std::string(std::strerror(EACCES)) + " (the file is read-only for everyone)";
    }
    return {};
}

Target examine(const fs::path& target)
{
    Target found;
    found.real = target;
    // The kernel's own view first: a magic link such as /dev/fd/63 (a
    // shell's pipe) names a FIFO that no link can be read through to.
    if (::stat(target.c_str(), &found.st) != 0) {
        // A missing file or folder is for the folder's checks to tell.
        if (errno == ELOOP) {
            found.refused = std::strerror(ELOOP);
            return found;
        }
        const auto real = throughLinks(target);
        if (!real) {
            found.refused = std::strerror(ELOOP);
            return found;
        }
        found.real = *real;
        return found;
    }
    if (S_ISDIR(found.st.st_mode)) {
        found.refused = std::strerror(EISDIR);
    } else if (S_ISSOCK(found.st.st_mode)) {
        found.refused = std::string(std::strerror(ENXIO)) + " (a socket, not a file)";
    } else if (!S_ISREG(found.st.st_mode)) {
        found.kind = Target::WrittenInto;
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) found.refused = std::strerror(errno);
    } else {
        found.kind = Target::Regular;
        const auto real = throughLinks(target);
        if (!real) {
            found.refused = std::strerror(ELOOP);
            return found;
        }
        found.real = *real;
        found.refused = whyNotWritableFile(found.real, found.st);
    }
    return found;
}

// SIGPIPE waits while a FIFO is written, so a reader that goes away fails
// the write with "Broken pipe" instead of ending the program.
class PipeSignalHeld {
public:
    PipeSignalHeld()
    {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        sigset_t waiting;
        ::sigpending(&waiting);
        wasWaiting_ = sigismember(&waiting, SIGPIPE) == 1;
        ::pthread_sigmask(SIG_BLOCK, &pipe, &before_);
    }
    ~PipeSignalHeld()
    {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        sigset_t waiting;
        ::sigpending(&waiting);
        if (!wasWaiting_ && sigismember(&waiting, SIGPIPE) == 1) {
            const timespec now{0, 0};
            (void)::sigtimedwait(&pipe, nullptr, &now);
        }
        ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
    PipeSignalHeld(const PipeSignalHeld&) = delete;
    PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

private:
    sigset_t before_{};
    bool wasWaiting_ = false;
};

// A device or a FIFO is written into, never replaced, as Unix tools do.
// It is opened without waiting: a FIFO nothing reads from is told at once.
void writeInto(const fs::path& target, const struct stat& st, std::span<const std::uint8_t> bytes)
{
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        if (error == ENXIO && S_ISFIFO(st.st_mode)) {
            fail(target, std::string(std::strerror(error)) + " (nothing reads from the FIFO)");
        }
        fail(target, error);
    }
    // Once a reader is there, the bytes go at its pace.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    PipeSignalHeld held;
    try {
        if (writingHook) writingHook(target);
        writeAll(fd, bytes, target);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0 && errno != EINTR) fail(target, errno);
}

// Whether `name` is exactly a temporary file's name of this writer for
// the file `base`: ".BASE.korvix-" and the six letters or digits mkostemp
// puts in place of XXXXXX.
bool isOurTemporary(const std::string& name, const std::string& base)
{
    const std::string prefix = "." + base + ".korvix-";
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) return false;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

// A write killed outright (SIGKILL, a power cut) leaves its temporary file
// beside the target; the next save there removes it. Only a regular file
// of the effective user's, named exactly as this writer names them for this
// target, and not locked by a write still under way, is removed.
void removeLeftovers(const fs::path& folder, const std::string& base)
{
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    DIR* entries = ::fdopendir(dir);
    if (entries == nullptr) {
        ::close(dir);
        return;
    }
    while (const dirent* entry = ::readdir(entries)) {
        const std::string name = entry->d_name;
        if (!isOurTemporary(name, base)) continue;
        const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened {}, named {};
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
            (void)::unlinkat(dir, name.c_str(), 0);
        }
        ::close(fd);
    }
    ::closedir(entries);
}

}  // namespace

std::string shown(const fs::path& path)
{
    return path.string();
}

void setWritingHookForTests(std::function<void(const fs::path&)> hook)
{
    writingHook = std::move(hook);
}

void writeFileSafely(const fs::path& target, std::span<const std::uint8_t> bytes)
{
    if (isStandardOutput(target)) {
        if (writingHook) writingHook(target);
        writeAll(STDOUT_FILENO, bytes, target);
        return;
    }
    const Target found = examine(target);
    if (!found.refused.empty()) fail(target, found.refused);
    if (found.kind == Target::WrittenInto) {
        writeInto(target, found.st, bytes);
        return;
    }
    const bool exists = found.kind == Target::Regular;
    const struct stat& existing = found.st;

    const fs::path& real = found.real;
    const fs::path folder = folderOf(real);
    removeLeftovers(folder, real.filename().string());
    std::string temporary = (folder / std::string(".").append(real.filename().string()).append(".korvix-XXXXXX")).string();
    if (temporary.size() > PATH_MAX) fail(target, ENAMETOOLONG);
    // A signal between creating the temporary file and watching for signals
    // would leave the file behind: the signals wait until it is watched.
    sigset_t ending, before;
    sigemptyset(&ending);
    for (const int signal : watched) sigaddset(&ending, signal);
    ::pthread_sigmask(SIG_BLOCK, &ending, &before);
    int fd = -1;
    do {
        fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        fail(target, error);
    }
    PendingFile pendingFile{temporary};
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    // Held until the file is in place, so that another save there does not
    // take it for a left-over; a second descriptor keeps the lock past the
    // close whose error is checked.
    (void)::flock(fd, LOCK_EX | LOCK_NB);
    const int lock = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    struct Unlock {
        int fd;
        ~Unlock()
        {
            if (fd >= 0) ::close(fd);
        }
    } unlock{lock};
    try {
        if (exists) {
            // Root writing another user's file leaves it theirs; a file
            // system that cannot keep the owner refuses the save rather
            // than hand the file to root.
            if (::geteuid() == 0 && ::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
                fail(target, std::string(std::strerror(errno)) + " (the file's owner could not be kept)");
            }
            if (::fchmod(fd, existing.st_mode & 07777) != 0) fail(target, errno);
        } else if (::fchmod(fd, usualMode()) != 0) {
            fail(target, errno);
        }
        if (writingHook) writingHook(target);
        writeAll(fd, bytes, target);
        int synced = 0;
        do {
            synced = ::fsync(fd);
        } while (synced != 0 && errno == EINTR);
        if (synced != 0) fail(target, errno);
    } catch (...) {
        ::close(fd);
        throw;
    }
    // Linux has let go of the descriptor even when close says EINTR.
    if (::close(fd) != 0 && errno != EINTR) fail(target, errno);
    if (::rename(temporary.c_str(), real.c_str()) != 0) fail(target, errno);
    pendingFile.done();
    // The rename itself reaches the disk with the folder. The file is in
    // place by now, so a folder that refuses the sync does not undo the save.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
}

std::optional<std::string> whyNotWritable(const fs::path& target)
{
    if (isStandardOutput(target)) return std::nullopt;
    const Target found = examine(target);
    if (!found.refused.empty()) return found.refused;
    if (found.kind == Target::WrittenInto) return std::nullopt;
    const fs::path folder = folderOf(found.real);
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0) {
        return "the folder " + shown(folder) + " does not exist (" + std::strerror(errno) + ")";
    }
    if (!S_ISDIR(dir.st_mode)) return shown(folder) + " is not a folder";
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        return "cannot write in the folder " + shown(folder) + ": " + std::strerror(errno);
    }
    return std::nullopt;
}

std::optional<std::string> whyNotReadable(const fs::path& source)
{
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0) return std::string(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return std::string(std::strerror(EISDIR));
    if (!S_ISREG(st.st_mode)) return std::string("not a regular file (a FIFO or a device would never end)");
    if (::access(source.c_str(), R_OK) != 0) return std::string(std::strerror(errno));
    return std::nullopt;
}

}  // namespace korvix::files
