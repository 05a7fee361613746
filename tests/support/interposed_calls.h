// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The system calls a faked kernel takes over: open, open64, ioctl and close,
// defined in the test program itself, so they are the ones its code (and the
// backend under test) reaches. `Fake` is the faked device's class: while one
// is active(), a path it handles() and every descriptor it owns() go to it,
// and everything else to the real system calls. A template, not a table of
// fakes: the benchmarks time the backend's accesses through these calls.
//
// One .cpp of a test program says KORVIX_INTERPOSE_CALLS(FakeClass).

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>

namespace korvix::testing::interposed {

inline mode_t modeArgument(int flags, va_list arguments)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, unsigned)) : 0;
}

template <class Fake>
int open(const char* path, int flags, mode_t mode)
{
    if (Fake* fake = Fake::active(); fake && Fake::handles(path)) return fake->open(path);
    return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

template <class Fake>
int ioctl(int fd, unsigned long request, void* argument)
{
    if (Fake* fake = Fake::active(); fake && fake->owns(fd)) return fake->ioctl(fd, request, argument);
    return static_cast<int>(::syscall(SYS_ioctl, fd, request, argument));
}

template <class Fake>
int close(int fd)
{
    if (Fake* fake = Fake::active(); fake && fake->owns(fd)) return fake->close(fd);
    return static_cast<int>(::syscall(SYS_close, fd));
}

}  // namespace korvix::testing::interposed

#define KORVIX_INTERPOSE_CALLS(Fake)                                                              \
    extern "C" {                                                                                  \
    int open(const char* path, int flags, ...)                                                    \
    {                                                                                             \
        va_list arguments;                                                                        \
        va_start(arguments, flags);                                                               \
        const mode_t mode = korvix::testing::interposed::modeArgument(flags, arguments);          \
        va_end(arguments);                                                                        \
        return korvix::testing::interposed::open<Fake>(path, flags, mode);                        \
    }                                                                                             \
    int open64(const char* path, int flags, ...)                                                  \
    {                                                                                             \
        va_list arguments;                                                                        \
        va_start(arguments, flags);                                                               \
        const mode_t mode = korvix::testing::interposed::modeArgument(flags, arguments);          \
        va_end(arguments);                                                                        \
        return korvix::testing::interposed::open<Fake>(path, flags, mode);                        \
    }                                                                                             \
    int ioctl(int fd, unsigned long request, ...)                                                 \
    {                                                                                             \
        va_list arguments;                                                                        \
        va_start(arguments, request);                                                             \
        void* argument = va_arg(arguments, void*);                                                \
        va_end(arguments);                                                                        \
        return korvix::testing::interposed::ioctl<Fake>(fd, request, argument);                   \
    }                                                                                             \
    int close(int fd)                                                                             \
    {                                                                                             \
        return korvix::testing::interposed::close<Fake>(fd);                                      \
    }                                                                                             \
    }
