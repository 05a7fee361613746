// SPDX-License-Identifier: GPL-3.0-or-later
// The one safe writer, faulted on purpose: whatever fails, the earlier
// file keeps its bytes, no temporary file is left, and the reason is the
// system's own.
#include "files/file_error.h"
#include "files/safe_writer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

namespace korvix::files {
namespace {

namespace fs = std::filesystem;

std::span<const std::uint8_t> bytesOf(const std::string& text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct SafeWriterTest : ::testing::Test {
    SafeWriterTest() { fs::create_directories(dir); }
    ~SafeWriterTest() override
    {
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir);
    }

    static std::string read(const fs::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Everything in the folder, so a left-over temporary file shows.
    [[nodiscard]] std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir)) found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }
    // The reason a write failed; empty if it did not.
    static std::string failure(const std::function<void()>& write)
    {
        try {
            write();
        } catch (const FileError& e) {
            return e.reason();
        }
        return {};
    }

    fs::path dir = fs::temp_directory_path() / ("korvix-writer-" + std::to_string(std::random_device{}()));
    fs::path target = dir / "page.pgm";
    const std::string earlier = "the earlier mosaic";
};

TEST_F(SafeWriterTest, EachFaultLeavesTheEarlierFileAndNoTemporaryOne)
{
    const bool root = ::geteuid() == 0;
    const struct {
        const char* what;
        std::function<void(SafeWriterTest&)> breakIt;
        std::function<void(SafeWriterTest&)> mend;
        const char* reason;
        bool asRootToo;
    } cases[] = {
        {"a write that fails part-way (the file size limit)",
         [](SafeWriterTest&) {
             std::signal(SIGXFSZ, SIG_IGN);
             rlimit limit{100, RLIM_INFINITY};
             ::setrlimit(RLIMIT_FSIZE, &limit);
         },
         [](SafeWriterTest&) {
             rlimit limit{RLIM_INFINITY, RLIM_INFINITY};
             ::setrlimit(RLIMIT_FSIZE, &limit);
         },
         "File too large", true},
        {"a folder that cannot be written",
         [](SafeWriterTest& t) { fs::permissions(t.dir, fs::perms::owner_read | fs::perms::owner_exec); },
         [](SafeWriterTest& t) { fs::permissions(t.dir, fs::perms::owner_all); }, "Permission denied", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (root && !c.asRootToo) continue;  // root writes any folder
        std::ofstream(target, std::ios::binary) << earlier;
        c.breakIt(*this);
        const std::string big(4096, 'x');
        const std::string reason = failure([&] { writeFileSafely(target, bytesOf(big)); });
        c.mend(*this);
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(read(target), earlier);
        EXPECT_EQ(names(), std::vector<std::string>{"page.pgm"});
    }
}

TEST_F(SafeWriterTest, AFullFileSystemSaysSoAndKeepsTheEarlierFile)
{
    // A small tmpfs of its own, in a mount namespace of this test's process.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("korvix-full", dir.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
    }
    std::ofstream(target, std::ios::binary) << earlier;
    const std::string tooBig(256 * 1024, 'x');
    EXPECT_EQ(failure([&] { writeFileSafely(target, bytesOf(tooBig)); }), "No space left on device");
    EXPECT_EQ(read(target), earlier);
    EXPECT_EQ(names(), std::vector<std::string>{"page.pgm"});
    ::umount(dir.c_str());
}

TEST_F(SafeWriterTest, TargetsThatAreNotPlainFiles)
{
    // A missing folder: nothing is made.
    EXPECT_EQ(failure([&] { writeFileSafely(dir / "no" / "page.pgm", bytesOf("x")); }), "No such file or directory");
    EXPECT_TRUE(names().empty());
    EXPECT_EQ(failure([&] { writeFileSafely(dir, bytesOf("x")); }), "Is a directory");

    // A symlink is written through, and stays a symlink.
    std::ofstream(dir / "real.pgm") << earlier;
    fs::create_symlink("real.pgm", target);
    writeFileSafely(target, bytesOf("new"));
    EXPECT_TRUE(fs::is_symlink(target));
    EXPECT_EQ(read(dir / "real.pgm"), "new");

    // A FIFO is written into, not replaced, once something reads from it.
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int readEnd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(readEnd, 0);
    ::fcntl(readEnd, F_SETFL, 0);
    std::string received;
    std::thread reader([&] {
        char block[4096];
        for (ssize_t n; (n = ::read(readEnd, block, sizeof block)) > 0;) received.append(block, std::size_t(n));
    });
    writeFileSafely(fifo, bytesOf("through the pipe"));
    reader.join();
    ::close(readEnd);
    EXPECT_EQ(received, "through the pipe");
    struct stat st {};
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // A device is written into, and its own error told.
    EXPECT_EQ(failure([&] { writeFileSafely("/dev/full", bytesOf("x")); }), "No space left on device");
    ASSERT_EQ(::stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(SafeWriterTest, AnExistingFileKeepsItsPermissionsAndANewOneGetsTheUsualOnes)
{
    std::ofstream(target) << earlier;
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    writeFileSafely(target, bytesOf("new"));
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::mask, fs::perms::owner_read | fs::perms::owner_write);

    const mode_t mask = ::umask(022);
    writeFileSafely(dir / "new.pgm", bytesOf("new"));
    ::umask(mask);
    EXPECT_EQ(fs::status(dir / "new.pgm").permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

TEST_F(SafeWriterTest, ASignalDuringTheWriteLeavesTheEarlierFileAndNoTemporaryOne)
{
    std::ofstream(target, std::ios::binary) << earlier;
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, dir.c_str(), IN_CREATE), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        const std::string huge(512u * 1024 * 1024, 'x');
        writeFileSafely(target, bytesOf(huge));
        ::_exit(0);
    }
    // The temporary file appears: the child is stopped there, and told to end.
    char event[sizeof(inotify_event) + 256];
    ASSERT_GT(::read(watch, event, sizeof event), 0);
    ::kill(child, SIGSTOP);
    ::kill(child, SIGTERM);
    ::kill(child, SIGCONT);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(watch);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "the signal took its usual course";
    EXPECT_EQ(read(target), earlier);
    EXPECT_EQ(names(), std::vector<std::string>{"page.pgm"});
}

}  // namespace
}  // namespace korvix::files
