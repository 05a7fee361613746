#include "support/fake_ppdev.h"

#include <fcntl.h>
#include <linux/ioctl.h>
#include <linux/ppdev.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>

namespace korvix::testing {

namespace {

FakePpdev* current = nullptr;

int fail(int error)
{
    errno = error;
    return -1;
}

}  // namespace

FakePpdev::FakePpdev(PortIo& wired, std::int16_t base) : wired_(wired), base_(base)
{
    current = this;
}

FakePpdev::~FakePpdev()
{
    if (isOpen) ::syscall(SYS_close, fd_);
    current = nullptr;
}

FakePpdev* FakePpdev::active()
{
    return current;
}

bool FakePpdev::handles(const char* path)
{
    return path && std::strncmp(path, "/dev/parport", 12) == 0;
}

int FakePpdev::open(const char*)
{
    ++opens;
    if (openError != 0) return fail(openError);
    // A real descriptor, so that its number is the program's own.
    fd_ = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDWR | O_CLOEXEC));
    isOpen = fd_ >= 0;
    return fd_;
}

int FakePpdev::ioctl(int, unsigned long request, void* argument)
{
    if (failAfter == 0) return fail(ENODEV);
    if (failAfter > 0) --failAfter;
    switch (request) {
    case PPCLAIM:
        ++claims;
        if (claim == Claim::Busy) return fail(EBUSY);
        if (claim == Claim::Blocks) {
            // The kernel waits for the other holder; only a signal ends it.
            timespec forever{30, 0};
            if (::nanosleep(&forever, nullptr) != 0) return fail(EINTR);
            return fail(EBUSY);
        }
        claimed = true;
        return 0;
    case PPRELEASE:
        ++releases;
        claimed = false;
        return 0;
    case PPWDATA:
        if (!claimed) return fail(EINVAL);
        ++portIoctls;
        wired_.Out32(base_, *static_cast<unsigned char*>(argument));
        return 0;
    case PPRSTATUS:
        if (!claimed) return fail(EINVAL);
        ++portIoctls;
        *static_cast<unsigned char*>(argument) =
            static_cast<unsigned char>(wired_.Inp32(static_cast<std::int16_t>(base_ + 1)));
        return 0;
    default:
        return fail(ENOTTY);
    }
}

int FakePpdev::close(int fd)
{
    ++closes;
    isOpen = false;
    claimed = false;
    return static_cast<int>(::syscall(SYS_close, fd));
}

}  // namespace korvix::testing

// The interposed calls. Defined in the test program itself, they are the
// ones its code (and the backend under test) reaches.
using korvix::testing::FakePpdev;

namespace {

int openFile(const char* path, int flags, mode_t mode)
{
    if (FakePpdev* fake = FakePpdev::active(); fake && FakePpdev::handles(path)) return fake->open(path);
    return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

mode_t modeArgument(int flags, va_list arguments)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, unsigned)) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    return openFile(path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    return openFile(path, flags, mode);
}

int ioctl(int fd, unsigned long request, ...)
{
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (FakePpdev* fake = FakePpdev::active(); fake && fake->owns(fd)) return fake->ioctl(fd, request, argument);
    return static_cast<int>(::syscall(SYS_ioctl, fd, request, argument));
}

int close(int fd)
{
    if (FakePpdev* fake = FakePpdev::active(); fake && fake->owns(fd)) return fake->close(fd);
    return static_cast<int>(::syscall(SYS_close, fd));
}

}  // extern "C"
