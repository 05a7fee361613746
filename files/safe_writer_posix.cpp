// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/file_error.h"
#include "files/safe_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

namespace korvix::files {

namespace fs = std::filesystem;

namespace {

// The temporary file a write has under way, for the signal handlers: they
// may only touch what is laid out before they run.
char pendingPath[PATH_MAX + 1];
volatile std::sig_atomic_t pending = 0;
volatile std::sig_atomic_t interrupted = 0;

constexpr int watched[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous[3];
bool installed[3] = {false, false, false};

extern "C" void removePending(int signal)
{
    if (pending) ::unlink(pendingPath);
    pending = 0;
    interrupted = 1;
    for (int i = 0; i < 3; ++i) {
        if (watched[i] != signal) continue;
        // The signal takes its usual course: the default ends the program,
        // a handler of the program's own runs.
        const struct sigaction& before = previous[i];
        if ((before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler == SIG_DFL) {
            ::sigaction(signal, &before, nullptr);
            ::raise(signal);
        } else if ((before.sa_flags & SA_SIGINFO) != 0 && before.sa_sigaction != nullptr) {
            before.sa_sigaction(signal, nullptr, nullptr);
        } else if (before.sa_handler != SIG_IGN && before.sa_handler != SIG_DFL) {
            before.sa_handler(signal);
        }
    }
}

// Watches the signals that end a program while the temporary file exists.
class PendingFile {
public:
    explicit PendingFile(const std::string& path)
    {
        std::memcpy(pendingPath, path.c_str(), path.size() + 1);
        interrupted = 0;
        pending = 1;
        for (int i = 0; i < 3; ++i) {
            struct sigaction now {};
            ::sigaction(watched[i], nullptr, &now);
            // An ignored signal stays ignored (nohup): it ends nothing.
            if ((now.sa_flags & SA_SIGINFO) == 0 && now.sa_handler == SIG_IGN) continue;
            struct sigaction ours {};
            ours.sa_handler = removePending;
            sigemptyset(&ours.sa_mask);
            installed[i] = ::sigaction(watched[i], &ours, &previous[i]) == 0;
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

void writeAll(int fd, std::span<const std::uint8_t> bytes, const fs::path& path)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR && !interrupted) continue;
            fail(path, errno);
        }
        if (interrupted) fail(path, EINTR);
        done += std::size_t(n);
    }
}

// The file a symlink finally names, link by link; a dangling link names
// where the file is to be.
fs::path throughLinks(fs::path path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat link {};
        if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
        std::error_code error;
        const fs::path next = fs::read_symlink(path, error);
        if (error) return path;
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return path;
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

}  // namespace

std::string shown(const fs::path& path)
{
    return path.string();
}

void writeFileSafely(const fs::path& target, std::span<const std::uint8_t> bytes)
{
    if (isStandardOutput(target)) {
        writeAll(STDOUT_FILENO, bytes, target);
        return;
    }
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) fail(target, EISDIR);
    if (exists && !S_ISREG(existing.st_mode)) {
        // A device or a FIFO is written into, never replaced.
        const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) fail(target, errno);
        try {
            writeAll(fd, bytes, target);
        } catch (...) {
            ::close(fd);
            throw;
        }
        if (::close(fd) != 0) fail(target, errno);
        return;
    }

    const fs::path real = throughLinks(target);
    const fs::path folder = folderOf(real);
    std::string temporary = (folder / std::string(".").append(real.filename().string()).append(".korvix-XXXXXX")).string();
    if (temporary.size() > PATH_MAX) fail(target, ENAMETOOLONG);
    // A signal between creating the temporary file and watching for signals
    // would leave the file behind: the signals wait until it is watched.
    sigset_t ending, before;
    sigemptyset(&ending);
    for (const int signal : watched) sigaddset(&ending, signal);
    ::pthread_sigmask(SIG_BLOCK, &ending, &before);
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        fail(target, error);
    }
    PendingFile pendingFile{temporary};
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    try {
        if (exists) {
            // Root writing another user's file leaves it theirs; if that
            // fails the file is still written, only owned by root.
            if (::geteuid() == 0 && ::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
            }
            if (::fchmod(fd, existing.st_mode & 07777) != 0) fail(target, errno);
        } else if (::fchmod(fd, usualMode()) != 0) {
            fail(target, errno);
        }
        writeAll(fd, bytes, target);
        if (::fsync(fd) != 0) fail(target, errno);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0) fail(target, errno);
    if (interrupted) fail(target, EINTR);
    if (::rename(temporary.c_str(), real.c_str()) != 0) fail(target, errno);
    pendingFile.done();
    // The rename itself reaches the disk with the folder.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
}

std::optional<std::string> whyNotWritable(const fs::path& target)
{
    if (isStandardOutput(target)) return std::nullopt;
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) return std::string(std::strerror(EISDIR));
        if (!S_ISREG(existing.st_mode)) {
            if (::access(target.c_str(), W_OK) != 0) return std::string(std::strerror(errno));
            return std::nullopt;
        }
    }
    const fs::path folder = folderOf(throughLinks(target));
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0) {
        return "the folder " + shown(folder) + " does not exist (" + std::strerror(errno) + ")";
    }
    if (!S_ISDIR(dir.st_mode)) return shown(folder) + " is not a folder";
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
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
