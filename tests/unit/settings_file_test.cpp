// settings_file_test.cpp - whole-record transfers to and from settings
// files: reading the first bytes of a file, and saves that replace the file
// in one step, so that a failed save leaves the previous record in place.
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "cgicommon/settings_file.h"
#include "cgidef.h"
#include "files.h"
#include "temp_dir.h"

using cgic::detail::settings::SaveRoute;
using test_support::readFile;
using test_support::TempDir;
using test_support::UmaskScope;
using test_support::writeFile;

namespace {

// The two ways a save can go; cgi_write_file takes the first where it can.
const struct {
    // Passed straight to saveRecord, so a test can force either way of saving.
    SaveRoute route;
    // Label for SCOPED_TRACE and failure messages.
    const char *name;
} saveRoutes[] = {
    {SaveRoute::unnamedFirst, "unnamed file first"},
    {SaveRoute::namedOnly, "named sibling only"},
};

// `n` bytes of a pattern that holds zero bytes and every other value.
std::string record(size_t n, unsigned seed = 3)
{
    std::string out(n, '\0');
    // Multiplying by the odd 7 steps through all 256 byte values once every 256 positions; with
    // seed 3, position 0 holds 3, position 36 holds 255 and position 219 holds 0, so a 267-byte
    // record holds a zero byte and repeats its start from position 256.
    for (size_t i = 0; i < n; i++) out[i] = static_cast<char>((i * 7 + seed) & 0xFF);
    return out;
}

// Each test gets its own fresh temporary folder, and SetUp stops the test if it could not be made.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.ok()); }

    // Tests compare its names() with an exact set, so any leftover sibling file fails them.
    TempDir dir_;
};

// A Unix stream socket listening at a path, closed on destruction.
class UnixListener {
public:
    UnixListener() = default;
    UnixListener(const UnixListener &) = delete;
    UnixListener &operator=(const UnixListener &) = delete;
    ~UnixListener()
    {
        if (fd_ >= 0) close(fd_);
    }

    // Leaves fd_ at -1 when the path is too long, and otherwise keeps the socket open until
    // destruction; the socket file stays on disk for the caller to unlink.
    bool bind(const std::string &path)
    {
        struct sockaddr_un a {};
        // The copy below includes the terminating zero, so a path exactly as long as sun_path
        // would not fit.
        if (path.size() >= sizeof a.sun_path) return false;
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        return fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
               listen(fd_, 1) == 0;
    }

private:
    int fd_ = -1;
};

} // namespace

TEST_F(SettingsFile, ReadTakesTheFirstLengthBytes)
{
    // Every byte of the buffer starts as this marker, so a byte that still holds it was not
    // written by the read.
    constexpr unsigned char untouched = 0xEE;
    // Only a regular file is read; anything else in its place is opened
    // without waiting and reads as a missing file.
    enum class Kind { missing, file, folder, fifo, socket, device };
    static const struct {
        Kind kind;
        size_t fileSize;
        size_t length;
        int result;
    } cases[] = {
        {Kind::missing, 0, 267, CGI_OPEN_FILE_FAILED},
        {Kind::file, 267, 267, CGI_SUCCESS},
        {Kind::file, 300, 267, CGI_SUCCESS},
        {Kind::file, 1, 1, CGI_SUCCESS},
        {Kind::file, 266, 267, CGI_READ_FILE_FAILED},
        {Kind::file, 0, 267, CGI_READ_FILE_FAILED},
        {Kind::folder, 0, 267, CGI_OPEN_FILE_FAILED},
        {Kind::fifo, 0, 267, CGI_OPEN_FILE_FAILED}, // no writer: opening it would wait
        {Kind::socket, 0, 267, CGI_OPEN_FILE_FAILED},
        {Kind::device, 0, 267, CGI_OPEN_FILE_FAILED},
    };
    // Every case reuses one path, which is cleared again at the end of the loop body.
    for (const auto &c : cases) {
        const std::string path = dir_.file("settings");
        const std::string content = record(c.fileSize);
        // Declared outside the branch so the socket stays open through the read and is closed only
        // at the end of the iteration.
        UnixListener listener;
        if (c.kind == Kind::file) {
            ASSERT_TRUE(writeFile(path, content));
        } else if (c.kind == Kind::folder) {
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        } else if (c.kind == Kind::fifo) {
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        } else if (c.kind == Kind::socket) {
            ASSERT_TRUE(listener.bind(path));
        } else if (c.kind == Kind::device) {
            // A link to /dev/null, so this case reaches a character device through a symbolic link
            // and still expects an open failure.
            ASSERT_EQ(symlink("/dev/null", path.c_str()), 0);
        }

        // Larger than any requested length, which leaves room to see stray writes past the record.
        unsigned char buf[512];
        std::memset(buf, untouched, sizeof buf);
        // A file one byte short of the length, as in the 266-byte case, fails as a read and not as
        // an open.
        EXPECT_EQ(cgi_read_file(path.c_str(), buf, c.length), c.result)
            << "kind " << static_cast<int>(c.kind) << ", " << c.fileSize << " bytes, length "
            << c.length;
        if (c.result == CGI_SUCCESS) {
            EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), c.length),
                      content.substr(0, c.length))
                << c.fileSize << " bytes, length " << c.length;
        }
        // Nothing is stored past the record, nor anywhere when nothing opened.
        const size_t from = c.result == CGI_OPEN_FILE_FAILED ? 0 : c.length;
        for (size_t i = from; i < sizeof buf; i++)
            ASSERT_EQ(buf[i], untouched) << "byte " << i << ", " << c.fileSize << " bytes";
        // Only one of these two calls matches the kind just made; the other fails and is ignored.
        rmdir(path.c_str());
        unlink(path.c_str());
    }
}

TEST_F(SettingsFile, WriteLeavesExactlyTheRecordAndNothingBeside)
{
    static const struct {
        long previousSize; // -1: no file before
        size_t length;
    } cases[] = {
        {-1, 267},
        {1000, 267},
        {10, 267},
        {267, 256},
    };
    const std::string path = dir_.file("settings");
    for (const auto &c : cases) {
        // Starts each case from no file; for the first case unlink fails and is ignored.
        unlink(path.c_str());
        if (c.previousSize >= 0) {
            const std::string previous(static_cast<size_t>(c.previousSize), 'o');
            ASSERT_TRUE(writeFile(path, previous));
        }
        // Using the length as the seed makes each case's record differ from the one before it, so
        // a save that did nothing would not pass.
        const std::string bytes = record(c.length, static_cast<unsigned>(c.length));
        EXPECT_EQ(cgi_write_file(path.c_str(), bytes.data(), bytes.size()), CGI_SUCCESS)
            << c.previousSize;
        EXPECT_EQ(readFile(path), bytes) << c.previousSize;
        // No sibling file is left beside the target after a successful save.
        EXPECT_EQ(dir_.names(), (std::set<std::string>{"settings"})) << c.previousSize;

        // Reads the record back through cgi_read_file to check that the two calls agree.
        std::string back(c.length, '\0');
        EXPECT_EQ(cgi_read_file(path.c_str(), back.data(), back.size()), CGI_SUCCESS);
        EXPECT_EQ(back, bytes);
    }
}

TEST_F(SettingsFile, WrittenFileGetsTheDefaultPermissionsOfANewFile)
{
    const std::string path = dir_.file("settings");
    const std::string bytes = record(267);
    for (const auto &r : saveRoutes) {
        // The expected mode is 0666 with the mask removed, for example 0644 under 022 and 0600
        // under 077.
        for (const mode_t mask : {022, 077, 002, 0}) {
            // A previous file with other permissions does not pass them on.
            ASSERT_TRUE(writeFile(path, "old"));
            // A read-only previous file whose mode the new one must not inherit.
            ASSERT_EQ(chmod(path.c_str(), 0400), 0);
            {
                // The scope puts the old umask back before stat, so later files are not affected.
                UmaskScope scope(mask);
                EXPECT_EQ(cgic::detail::settings::saveRecord(path.c_str(), bytes.data(),
                                                             bytes.size(), r.route),
                          CGI_SUCCESS);
            }
            struct stat st {};
            ASSERT_EQ(stat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask)
                << r.name << ", umask " << std::oct << mask;
            EXPECT_EQ(readFile(path), bytes);
            EXPECT_EQ(dir_.names(), (std::set<std::string>{"settings"}));
        }
    }
}

TEST_F(SettingsFile, WriteIntoAMissingFolderFailsToOpenAndCreatesNothing)
{
    const std::string path = dir_.file("missing/settings");
    const std::string bytes = record(267);
    EXPECT_EQ(cgi_write_file(path.c_str(), bytes.data(), bytes.size()), CGI_OPEN_FILE_FAILED);
    // The save also leaves no sibling file in the existing parent folder.
    EXPECT_TRUE(dir_.names().empty());
}

TEST_F(SettingsFile, WriteThatCannotReplaceTheTargetLeavesItAndNoNewFile)
{
    // A folder in the target's place cannot be replaced by a file.
    const std::string path = dir_.file("settings");
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    ASSERT_TRUE(writeFile(path + "/inside", "kept"));
    const std::string bytes = record(267);
    EXPECT_EQ(cgi_write_file(path.c_str(), bytes.data(), bytes.size()), CGI_WRITE_FILE_FAILED);
    EXPECT_EQ(dir_.names(), (std::set<std::string>{"settings"}));
    // The folder and its content are left exactly as they were.
    EXPECT_EQ(readFile(path + "/inside"), "kept");
}

TEST_F(SettingsFile, WriteThatFailsMidwayKeepsThePreviousRecord)
{
    const std::string path = dir_.file("settings");
    const std::string previous = record(267, 99);
    ASSERT_TRUE(writeFile(path, previous));
    const std::string bytes = record(267);

    // In a child process whose files may not grow past 100 bytes.
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // Ignored so that going past the limit makes the write fail instead of killing the child.
        std::signal(SIGXFSZ, SIG_IGN);
        // 100 bytes is less than the 267-byte record, so the save must fail partway through.
        const struct rlimit limit = {100, 100};
        // Exit status 100 marks a failed setup and makes the status check below fail.
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(100);
        // The result becomes the exit status; WEXITSTATUS keeps only its low 8 bits.
        _exit(cgi_write_file(path.c_str(), bytes.data(), bytes.size()));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), CGI_WRITE_FILE_FAILED);
    // The previous 267 bytes are still there, with no partial record mixed in.
    EXPECT_EQ(readFile(path), previous);
    EXPECT_EQ(dir_.names(), (std::set<std::string>{"settings"}));
}

TEST_F(SettingsFile, ReaderOfThePreviousFileStillSeesItWhole)
{
    const std::string path = dir_.file("settings");
    const std::string previous = record(267, 99);
    ASSERT_TRUE(writeFile(path, previous));
    // Opened before the save, so it refers to the file that held the previous record.
    const int reader = open(path.c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);

    const std::string bytes = record(267);
    EXPECT_EQ(cgi_write_file(path.c_str(), bytes.data(), bytes.size()), CGI_SUCCESS);
    std::string seen(400, '\0');
    // Asks for 400 bytes, more than a record, so a file that grew or was written in place would
    // show up here.
    const ssize_t n = pread(reader, seen.data(), seen.size(), 0);
    close(reader);
    ASSERT_GE(n, 0);
    seen.resize(static_cast<size_t>(n));
    // The old open file still holds the previous record while the name now holds the new one, so
    // the save replaced the name instead of rewriting the file.
    EXPECT_EQ(seen, previous);
    EXPECT_EQ(readFile(path), bytes);
}

TEST_F(SettingsFile, WriteOfANameWithoutFolderUsesTheCurrentFolder)
{
    char saved[PATH_MAX];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    // The path is only a name, so the save resolves it against this folder; the old folder is
    // restored before any result is checked.
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    const std::string bytes = record(267);
    const int result = cgi_write_file("settings", bytes.data(), bytes.size());
    ASSERT_EQ(chdir(saved), 0);
    EXPECT_EQ(result, CGI_SUCCESS);
    EXPECT_EQ(readFile(dir_.file("settings")), bytes);
    EXPECT_EQ(dir_.names(), (std::set<std::string>{"settings"}));
}

// The file of a save that is still running, as that save holds it: under a
// sibling name, with an exclusive lock.
class RunningSaveFile {
public:
    // O_EXCL makes the open fail if the name already exists.
    explicit RunningSaveFile(const std::string &path)
        : fd_(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644))
    {
        // LOCK_NB keeps the constructor from waiting; when locking fails the file is closed and
        // ok() returns false.
        if (fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    RunningSaveFile(const RunningSaveFile &) = delete;
    RunningSaveFile &operator=(const RunningSaveFile &) = delete;
    // Closing the descriptor releases the lock, so the lock lasts for the object's lifetime.
    ~RunningSaveFile()
    {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

TEST_F(SettingsFile, SaveRemovesTheSiblingsOfKilledSavesAndNothingElse)
{
    const std::string bytes = record(267);
    for (const auto &r : saveRoutes) {
        SCOPED_TRACE(r.name);
        TempDir dir;
        ASSERT_TRUE(dir.ok());
        ASSERT_TRUE(writeFile(dir.file("settings"), record(267, 99)));
        // Left by killed saves: unlocked files of this user under a
        // sibling name.
        ASSERT_TRUE(writeFile(dir.file(".settings.cgi-save.AbC123"), record(267, 5)));
        // An empty sibling is removed the same way as one with content.
        ASSERT_TRUE(writeFile(dir.file(".settings.cgi-save.000000"), ""));
        ASSERT_TRUE(writeFile(dir.file(".settings.cgi-save.zzzzzz"), record(100, 6)));
        // Kept: a running save's file, look-alike names (an admin's
        // backups, the sibling names of other targets), another user's
        // file, a second link to the record, and what is not a file.
        RunningSaveFile running(dir.file(".settings.cgi-save.LiVe42"));
        ASSERT_TRUE(running.ok());
        // These names differ from a removed sibling by a missing leading dot, another target name,
        // a five- or seven-character suffix, a hyphen in the suffix, or an extra ending.
        const std::set<std::string> lookAlikes = {
            "settings.backup",           "settings.AbC123",           "settings.ab12",
            "settings.a-b_cd",           ".settings.cgi-save.AbC12",  ".settings.cgi-save.AbC1234",
            ".settings.cgi-save.Ab-123", ".other.cgi-save.AbC123",    ".xsettings.cgi-save.AbC123",
            "settings.cgi-save.AbC123",  ".settings.cgi-save.AbC123.x", "linked",
        };
        for (const std::string &name : lookAlikes)
            ASSERT_TRUE(writeFile(dir.file(name), record(267, 7)));
        ASSERT_TRUE(writeFile(dir.file(".settings.cgi-save.NoBody"), record(267, 8)));
        // Gives the file another owner, which needs root.
        ASSERT_EQ(chown(dir.file(".settings.cgi-save.NoBody").c_str(), 65534, 65534), 0)
            << "the test runs as root";
        // A second link to the current record, so its link count is two.
        ASSERT_EQ(link(dir.file("settings").c_str(), dir.file(".settings.cgi-save.HaRd00").c_str()),
                  0);
        ASSERT_EQ(mkfifo(dir.file(".settings.cgi-save.FiFo00").c_str(), 0600), 0);
        ASSERT_EQ(mkdir(dir.file(".settings.cgi-save.DiRr00").c_str(), 0700), 0);
        ASSERT_EQ(symlink("linked", dir.file(".settings.cgi-save.LiNk00").c_str()), 0);
        // The names expected after the save: everything but the three siblings of killed saves.
        std::set<std::string> kept = lookAlikes;
        kept.insert({"settings", ".settings.cgi-save.LiVe42", ".settings.cgi-save.NoBody",
                     ".settings.cgi-save.HaRd00", ".settings.cgi-save.FiFo00",
                     ".settings.cgi-save.DiRr00", ".settings.cgi-save.LiNk00"});

        const std::string path = dir.file("settings");
        EXPECT_EQ(
            cgic::detail::settings::saveRecord(path.c_str(), bytes.data(), bytes.size(), r.route),
            CGI_SUCCESS);
        EXPECT_EQ(readFile(path), bytes);
        // Only the three unlocked siblings of killed saves are gone; the running save's file and
        // the other kept names remain.
        EXPECT_EQ(dir.names(), kept);
        EXPECT_EQ(readFile(dir.file("linked")), record(267, 7));
        // The link kept the old inode, so replacing the settings name left this name holding the
        // old record.
        EXPECT_EQ(readFile(dir.file(".settings.cgi-save.HaRd00")), record(267, 99))
            << "the old record's second name keeps the old record";
        EXPECT_EQ(readFile(dir.file(".settings.cgi-save.NoBody")), record(267, 8));
    }
}

TEST_F(SettingsFile, ConcurrentSavesAllSucceedAndLeaveOneWholeRecord)
{
    constexpr unsigned saves = 20;
    for (const auto &r : saveRoutes) {
        SCOPED_TRACE(r.name);
        TempDir dir;
        ASSERT_TRUE(dir.ok());
        const std::string path = dir.file("settings");
        // Each save in a process of its own, all let go at once.
        int gate[2];
        // The children block reading this pipe until the parent closes its write end, and then all
        // reads end at once.
        ASSERT_EQ(pipe(gate), 0);
        std::vector<pid_t> children;
        for (unsigned i = 0; i < saves; i++) {
            const pid_t child = fork();
            ASSERT_NE(child, -1);
            if (child == 0) {
                // The child closes its own copy of the write end, or the pipe would never reach
                // end-of-file.
                close(gate[1]);
                char c;
                // Retries only when the read was interrupted; end-of-file or any other result lets
                // the save go ahead.
                while (read(gate[0], &c, 1) < 0 && errno == EINTR) {
                }
                // Seeding with the child's index gives each save a distinct record.
                const std::string bytes = record(267, i);
                // _exit ends the child without running the test framework's exit handlers.
                _exit(cgic::detail::settings::saveRecord(path.c_str(), bytes.data(), bytes.size(),
                                                         r.route));
            }
            children.push_back(child);
        }
        close(gate[0]);
        // Closing the last write end releases every waiting child.
        close(gate[1]);
        for (const pid_t child : children) {
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), CGI_SUCCESS);
        }
        const std::string stored = readFile(path);
        bool whole = false;
        // The stored file must equal exactly one child's record, not a mix of two.
        for (unsigned i = 0; i < saves; i++) whole = whole || stored == record(267, i);
        EXPECT_TRUE(whole) << "the file holds one save's record, whole";
        EXPECT_EQ(dir.names(), (std::set<std::string>{"settings"}));
    }
}

TEST_F(SettingsFile, Int2enableNamesTheFlag)
{
    static const struct {
        int enabled;
        const char *expected;
    } cases[] = {
        {0, "disable"}, {1, "enable"}, {-1, "enable"}, {2, "enable"}, {INT_MIN, "enable"},
    };
    // Only 0 names "disable"; negative, large and INT_MIN values all name "enable".
    for (const auto &c : cases) EXPECT_STREQ(int2enable(c.enabled), c.expected) << c.enabled;
}
