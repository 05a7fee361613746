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
#include <sys/socket.h>
#include <sys/file.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <cstring>
#include <random>

namespace korvix::files {
namespace {

namespace fs = std::filesystem;

// The span points into the string's own storage and copies nothing, so the string must outlive its
// use. A temporary, as in bytesOf("x"), lives to the end of the full expression and so through the
// whole call it is passed to.
std::span<const std::uint8_t> bytesOf(const std::string& text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Each test gets a fixture object of its own, and so a new folder under the temporary directory
// that goes again in the destructor. Tests plant an earlier file at `target`, write over it
// through failure(), and compare read() and names() with what should be left.
struct SafeWriterTest : ::testing::Test {
    SafeWriterTest() { fs::create_directories(dir); }
    ~SafeWriterTest() override
    {
        // Owner rights are put back first: remove_all throws when it cannot delete from a folder,
        // and an exception leaving a destructor ends the whole test program.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir);
    }

    // A file that cannot be opened reads as an empty string, so a missing file shows up as a
    // mismatch against the expected bytes.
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
        // A directory iterator gives names in no fixed order; sorting lets two listings be
        // compared directly.
        std::sort(found.begin(), found.end());
        return found;
    }
    // The reason a write failed; empty if it did not.
    static std::string failure(const std::function<void()>& write)
    {
        // Only a FileError becomes a reason; any other exception passes through and fails the test
        // by itself.
        try {
            write();
        } catch (const FileError& e) {
            return e.reason();
        }
        return {};
    }

    // Members are initialised in the order they are declared, so `dir` has to stay above `target`,
    // which is built from it. The random number keeps test processes running side by side out of
    // each other's folder.
    fs::path dir = fs::temp_directory_path() / ("korvix-writer-" + std::to_string(std::random_device{}()));
    fs::path target = dir / "page.pgm";
    const std::string earlier = "the earlier mosaic";
};

// Each case plants the earlier file, breaks something, tries a write of 4096 bytes, mends it, and
// only then checks what is left.
TEST_F(SafeWriterTest, EachFaultLeavesTheEarlierFileAndNoTemporaryOne)
{
    const bool root = ::geteuid() == 0;
    const struct {
        const char* what;
        std::function<void(SafeWriterTest&)> breakIt;
        // Must undo breakIt in full: the size limit holds for the whole process and the folder is
        // shared by the cases that follow.
        std::function<void(SafeWriterTest&)> mend;
        const char* reason;
        bool asRootToo;
    } cases[] = {
        {"a write that fails part-way (the file size limit)",
         [](SafeWriterTest&) {
             // By default SIGXFSZ ends the process when the limit is passed. Ignored, it lets the
             // write fail with EFBIG instead, whose text is "File too large".
             std::signal(SIGXFSZ, SIG_IGN);
             // The soft limit is 100 bytes, so the 4096-byte write can start but not finish. The
             // hard limit stays unlimited, which lets mend raise the soft one again without
             // privileges.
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
        // The unnamed stream is closed at the end of this statement, so the 18 earlier bytes are
        // in the file before anything is broken.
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

// The private, recursive remount keeps the tmpfs from spreading to the rest of the system. It is
// mounted over the fixture's folder, so `target` and any temporary file beside it share its 64
// KiB.
TEST_F(SafeWriterTest, AFullFileSystemSaysSoAndKeepsTheEarlierFile)
{
    // A small tmpfs of its own, in a mount namespace of this test's process.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("korvix-full", dir.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
    }
    // Written after the mount; a file put there before would be hidden beneath the tmpfs.
    std::ofstream(target, std::ios::binary) << earlier;
    // 262144 bytes against the 65536 the file system holds, so the space runs out part-way.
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
    // Also shows that the missing folder "no" was not created on the way.
    EXPECT_TRUE(names().empty());
    EXPECT_EQ(failure([&] { writeFileSafely(dir, bytesOf("x")); }), "Is a directory");

    // A symlink is written through, and stays a symlink.
    std::ofstream(dir / "real.pgm") << earlier;
    // The link's text is relative and resolves from the folder the link lies in, not from the
    // working directory.
    fs::create_symlink("real.pgm", target);
    writeFileSafely(target, bytesOf("new"));
    // Renaming a new file over the link's name would fail both checks: the link would be gone and
    // real.pgm would keep its earlier bytes.
    EXPECT_TRUE(fs::is_symlink(target));
    EXPECT_EQ(read(dir / "real.pgm"), "new");

    // A FIFO is written into, not replaced, once something reads from it.
    // What is written fits in the pipe, so it is read once the writer has
    // closed its end: a reader started before the writer opened its end
    // would find no writer and read the end at once.
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Without O_NONBLOCK this open would wait for a writer, and the writer is only called further
    // down in this same thread.
    const int readEnd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(readEnd, 0);
    writeFileSafely(fifo, bytesOf("through the pipe"));
    ::fcntl(readEnd, F_SETFL, 0);
    std::string received;
    char block[4096];
    // Ends at 0, which a pipe gives once it is empty and no writer has it open.
    for (ssize_t n; (n = ::read(readEnd, block, sizeof block)) > 0;) received.append(block, std::size_t(n));
    ::close(readEnd);
    EXPECT_EQ(received, "through the pipe");
    struct stat st {};
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // A device is written into, and its own error told.
    EXPECT_EQ(failure([&] { writeFileSafely("/dev/full", bytesOf("x")); }), "No space left on device");
    // Checks that the device node is still there and was not replaced by a plain file, which root
    // would be able to do.
    ASSERT_EQ(::stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(SafeWriterTest, AnExistingFileKeepsItsPermissionsAndANewOneGetsTheUsualOnes)
{
    std::ofstream(target) << earlier;
    // Mode 0600 differs from the 0644 a new file gets under the common umask 022, so the check
    // below can tell keeping the mode from making a new one.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    writeFileSafely(target, bytesOf("new"));
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::mask, fs::perms::owner_read | fs::perms::owner_write);

    // The umask belongs to the whole process: it is fixed here so the expected mode does not
    // depend on the caller's, and put back right after the write.
    const mode_t mask = ::umask(022);
    writeFileSafely(dir / "new.pgm", bytesOf("new"));
    ::umask(mask);
    // The usual 0666 less the umask 022 leaves 0644.
    EXPECT_EQ(fs::status(dir / "new.pgm").permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

    // Root writing another user's file leaves it theirs.
    if (::geteuid() != 0) return;
    // A file newly made by root would belong to root, so the ids checked below hold only if the
    // writer keeps or restores the owner and group.
    ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
    writeFileSafely(target, bytesOf("newer"));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(read(target), "newer");
}

// For each target both whyNotWritable() and the write itself are asked, and afterwards the same
// names, the same file type and mode, and the same inode must be there.
TEST_F(SafeWriterTest, TargetsThatAreRefusedAtOnceAndLeftAsTheyWere)
{
    const bool root = ::geteuid() == 0;
    const struct {
        const char* what;
        // An ASSERT_ inside one of these functions returns from that function only; the case then
        // goes on to its checks.
        std::function<void(SafeWriterTest&)> make;
        std::string reason;
        bool refusedBefore = true;  // by the check before a scan too
    } cases[] = {
        {"a symlink to itself",
         [](SafeWriterTest& t) { fs::create_symlink("page.pgm", t.target); }, "Too many levels of symbolic links"},
        {"two symlinks naming each other",
         [](SafeWriterTest& t) {
             fs::create_symlink("other.pgm", t.target);
             fs::create_symlink("page.pgm", t.dir / "other.pgm");
         },
         "Too many levels of symbolic links"},
        {"a read-only file in a folder the user may write",
         [](SafeWriterTest& t) {
             std::ofstream(t.target) << t.earlier;
             // Mode 0444. Permission bits do not stop root from writing, so for root the expected
             // reason carries an explanation besides the system's text.
             fs::permissions(t.target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         },
         root ? "Permission denied (the file is read-only for everyone)" : "Permission denied"},
        {"a FIFO that nothing reads from",
         [](SafeWriterTest& t) { ASSERT_EQ(::mkfifo(t.target.c_str(), 0600), 0); },
         "No such device or address (nothing reads from the FIFO)", false},  // a reader may come during the scan
        {"a socket",
         [](SafeWriterTest& t) {
             const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             // The address starts zeroed and at most one byte less than the array is copied, so
             // the path stays terminated whatever its length.
             std::strncpy(address.sun_path, t.target.c_str(), sizeof address.sun_path - 1);
             // Binding is what creates the socket's file, and the file outlasts the close of the
             // descriptor.
             ASSERT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
             ::close(s);
         },
         "No such device or address (a socket, not a file)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.make(*this);
        const auto before = names();
        // lstat looks at the name itself; stat would follow the links and fail on the two looping
        // cases.
        struct stat was {};
        ::lstat(target.c_str(), &was);
        // No reason at all becomes the word "writable". The FIFO expects that word here and its
        // refusal only from the write below.
        EXPECT_EQ(whyNotWritable(target).value_or("writable"), c.refusedBefore ? c.reason : "writable");
        EXPECT_EQ(failure([&] { writeFileSafely(target, bytesOf("new")); }), c.reason);
        EXPECT_EQ(names(), before);
        struct stat now {};
        ASSERT_EQ(::lstat(target.c_str(), &now), 0);
        EXPECT_EQ(now.st_mode, was.st_mode);
        // An unchanged inode rules out a replacement that has the same name and mode.
        EXPECT_EQ(now.st_ino, was.st_ino);
        // Only the read-only case has bytes to compare; opening a FIFO to read would wait for a
        // writer.
        if (S_ISREG(now.st_mode)) {
            EXPECT_EQ(read(target), earlier);
        }
        // All the cases use the same target name, so everything is cleared for the next. Removing
        // a symlink removes the link, not what it names.
        for (const auto& name : before) fs::remove(dir / name);
    }
}

TEST_F(SafeWriterTest, AnotherUsersFileIsRefusedThoughTheFolderWouldLetItBeReplaced)
{
    // Root may write any file; the user "nobody" in a child process, in a
    // folder it may write, may not write root's file.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to act as another user";
    std::ofstream(target) << earlier;
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read);
    // Owning the folder, the child could rename a new file over root's. A refusal therefore has to
    // come from the rights on the file itself.
    ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
    int told[2];
    ASSERT_EQ(::pipe(told), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first, because a process that has given up root may no longer change it.
        // Exit codes 3 and 4 tell a failed switch of user from a failed report.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        const std::string before = whyNotWritable(target).value_or("writable");
        const std::string during = failure([&] { writeFileSafely(target, bytesOf("new")); });
        // The check's answer and the write's travel as one string, split by a bar. The child
        // leaves by _exit, so the fixture's destructor does not run there and delete the folder.
        const std::string both = before + "|" + during;
        ::_exit(::write(told[1], both.data(), both.size()) == ssize_t(both.size()) ? 0 : 4);
    }
    ::close(told[1]);
    std::string reasons;
    char block[256];
    // The read ends only when no write end is open, which is why the parent has closed its own
    // copy first.
    for (ssize_t n; (n = ::read(told[0], block, sizeof block)) > 0;) reasons.append(block, std::size_t(n));
    ::close(told[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(reasons, "Permission denied|Permission denied");
    EXPECT_EQ(read(target), earlier);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u) << "still root's";
    EXPECT_EQ(names(), std::vector<std::string>{"page.pgm"});
}

// Plants look-alikes next to the target, saves once, and checks which are gone. A left-over is a
// plain file of the user's own, not locked, named with a dot, the target's name, ".korvix-" and
// exactly six letters or digits.
TEST_F(SafeWriterTest, AKilledWritesTemporaryFileGoesAtTheNextSaveAndNothingElseDoes)
{
    const bool root = ::geteuid() == 0;
    std::ofstream(target) << earlier;
    const struct {
        std::string name;
        std::function<void(const fs::path&)> make;
        bool removed;
    } cases[] = {
        {".page.pgm.korvix-Ab3xZ9", [](const fs::path& p) { std::ofstream(p) << "left"; }, true},
        {".page.pgm.korvix-000000", [](const fs::path& p) { std::ofstream(p) << "left"; }, true},
        {".page.pgm.korvix-Ab3xZ", [](const fs::path& p) { std::ofstream(p) << "five"; }, false},
        {".page.pgm.korvix-Ab3xZ90", [](const fs::path& p) { std::ofstream(p) << "seven"; }, false},
        {".page.pgm.korvix-Ab3x_9", [](const fs::path& p) { std::ofstream(p) << "not a letter"; }, false},
        {"page.pgm.korvix-Ab3xZ9", [](const fs::path& p) { std::ofstream(p) << "no dot"; }, false},
        {".other.pgm.korvix-Ab3xZ9", [](const fs::path& p) { std::ofstream(p) << "another target's"; }, false},
        {".page.pgm.korvix-Dir000", [](const fs::path& p) { fs::create_directory(p); }, false},
        {".page.pgm.korvix-Fifo00", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }, false},
        {".page.pgm.korvix-Link00", [](const fs::path& p) { fs::create_symlink("keep.txt", p); }, false},
        {"keep.txt", [](const fs::path& p) { std::ofstream(p) << "named by a link"; }, false},
        {".page.pgm.korvix-Nobody",
         [root](const fs::path& p) {
             std::ofstream(p) << "another user's";
             // Only root can give a file away. For any other user the file stays their own, so it
             // counts as a left-over and is expected to go.
             if (root) {
                 ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
             }
         },
         !root},
    };
    // Made in table order, so the symlink points at nothing until keep.txt is made after it.
    for (const auto& c : cases) c.make(dir / c.name);
    // A write under way holds its file locked: it is no left-over.
    const fs::path underWay = dir / ".page.pgm.korvix-Busy00";
    std::ofstream(underWay) << "being written";
    // An flock lock belongs to this opening of the file, so it stands against another opening even
    // from the same process, as the writer's here.
    const int held = ::open(underWay.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    writeFileSafely(target, bytesOf("new"));
    ::close(held);
    EXPECT_EQ(read(target), "new");
    EXPECT_TRUE(fs::exists(underWay));
    for (const auto& c : cases) {
        // symlink_status does not follow links, so the link is checked for itself and not for
        // keep.txt.
        EXPECT_EQ(fs::exists(fs::symlink_status(dir / c.name)), !c.removed) << c.name;
    }
    EXPECT_EQ(read(dir / "keep.txt"), "named by a link");
}

TEST_F(SafeWriterTest, ASignalTheProgramHandlesLetsTheWriteFinishAndASecondEndsIt)
{
    // As the probe does: the first signal asks to stop and leaves the
    // signal's default for the next. The signals come at the moment of
    // writing, from the writer's own hook, in a child the second may end.
    for (const int signals : {1, 2}) {
        SCOPED_TRACE(signals);
        // Planted anew each round, since the round with one signal replaces it with the new bytes.
        std::ofstream(target, std::ios::binary) << earlier;
        const pid_t child = ::fork();
        if (child == 0) {
            // Static, because a lambda used as a signal handler cannot capture; volatile
            // sig_atomic_t is the type a handler may set.
            static volatile std::sig_atomic_t asked = 0;
            struct sigaction askToStop {};
            askToStop.sa_handler = [](int) {
                asked = 1;
                std::signal(SIGHUP, SIG_DFL);
            };
            ::sigaction(SIGHUP, &askToStop, nullptr);
            // Runs inside the child's write. With one signal the handler runs and the write goes
            // on; with two the second meets the default action, which ends the process.
            setWritingHookForTests([signals](const fs::path&) {
                for (int i = 0; i < signals; ++i) ::raise(SIGHUP);
            });
            const std::string reason = failure([&] { writeFileSafely(target, bytesOf(std::string(1 << 20, 'n'))); });
            // The child reports success only if the write gave no reason, the handler ran, and the
            // default it chose is still set. Putting the earlier handler back after the write
            // would fail the last.
            struct sigaction now {};
            ::sigaction(SIGHUP, nullptr, &now);
            ::_exit(reason.empty() && asked && now.sa_handler == SIG_DFL ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (signals == 1) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "written whole, the handler run and its choice kept: " << status;
            EXPECT_EQ(read(target), std::string(1 << 20, 'n'));
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << status;
            EXPECT_EQ(read(target), earlier);
        }
        EXPECT_EQ(names(), std::vector<std::string>{"page.pgm"});
    }
}

TEST_F(SafeWriterTest, AFifoWhoseReaderGoesAwayFailsTheWriteNotTheProgram)
{
    ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
    int readEnd = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(readEnd, 0);
    // Closes the only read end once the writer has the FIFO open. Closed before that, the open
    // would find no reader and give a different reason.
    setWritingHookForTests([&](const fs::path&) { ::close(readEnd); });
    EXPECT_EQ(failure([&] { writeFileSafely(target, bytesOf("nobody hears")); }), "Broken pipe");
    // The hook outlives this test unless cleared, and it refers to the local `readEnd`.
    setWritingHookForTests({});
    sigset_t waiting;
    ::sigpending(&waiting);
    // Writing to a pipe without a reader raises SIGPIPE besides failing. If it is held back during
    // the write it must also be taken off the pending set, or it would strike once let through.
    EXPECT_FALSE(sigismember(&waiting, SIGPIPE)) << "no SIGPIPE is left to end the program later";
}

TEST_F(SafeWriterTest, ASignalDuringTheWriteLeavesTheEarlierFileAndNoTemporaryOne)
{
    std::ofstream(target, std::ios::binary) << earlier;
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The watch is set before the fork, so the child's first new file cannot be missed, and after
    // the earlier file was written, so that one does not count.
    ASSERT_GE(::inotify_add_watch(watch, dir.c_str(), IN_CREATE), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // 512 MiB keeps the child busy long enough for the signals to reach it in mid-write.
        const std::string huge(512u * 1024 * 1024, 'x');
        writeFileSafely(target, bytesOf(huge));
        ::_exit(0);
    }
    // The temporary file appears: the child is stopped there, and told to end.
    char event[sizeof(inotify_event) + 256];
    // Waits until a file is created in the folder. While the child is stopped SIGTERM stays
    // pending, and it takes effect when SIGCONT lets the child run again.
    ASSERT_GT(::read(watch, event, sizeof event), 0);
    ::kill(child, SIGSTOP);
    ::kill(child, SIGTERM);
    ::kill(child, SIGCONT);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(watch);
    // A child that finished the write, or caught the signal and exited by itself, would show as
    // exited and not as ended by SIGTERM.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "the signal took its usual course";
    EXPECT_EQ(read(target), earlier);
    EXPECT_EQ(names(), std::vector<std::string>{"page.pgm"});
}

}  // namespace
}  // namespace korvix::files
