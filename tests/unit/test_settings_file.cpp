// test_settings_file.cpp - whole-record transfers to and from settings
// files: reading the first bytes of a file, and saves that replace the file
// in one step, so that a failed save leaves the previous record in place.
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cgidef.h"
#include "test_support.h"

using test_support::readWholeFile;
using test_support::TempDir;
using test_support::writeWholeFile;

namespace {

// `n` bytes of a pattern that holds zero bytes and every other value.
std::string record(size_t n, unsigned seed = 3)
{
    // Byte i is (i * 7 + seed) & 0xFF. Because 7 is odd, every run of 256 bytes holds each value
    // once. With seed 3, byte 0 is 3, byte 1 is 10, and byte 219 is zero (219 * 7 + 3 = 1536 = 6 *
    // 256). A different seed gives a different record of the same length.
    std::string out(n, '\0');
    for (size_t i = 0; i < n; i++) out[i] = static_cast<char>((i * 7 + seed) & 0xFF);
    return out;
}

// Gives each test its own fresh temporary folder and stops the test in SetUp when the folder could
// not be made.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.ok()); }

    TempDir dir_;
};

// Restores the process's file creation mask.
class UmaskScope {
public:
    // umask returns the mask it replaces, which the destructor puts back. Copying is deleted so
    // the mask is restored exactly once.
    explicit UmaskScope(mode_t mask) : saved_(umask(mask)) {}
    UmaskScope(const UmaskScope &) = delete;
    UmaskScope &operator=(const UmaskScope &) = delete;
    ~UmaskScope() { umask(saved_); }

private:
    mode_t saved_;
};

} // namespace

TEST_F(SettingsFile, ReadTakesTheFirstLengthBytes)
{
    // A marker byte: any buffer byte that still holds it was not written by the read.
    constexpr unsigned char untouched = 0xEE;
    enum class Kind { missing, file, folder };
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
        {Kind::folder, 0, 267, CGI_READ_FILE_FAILED},
    };
    // Expected results: a missing file fails to open. A file at least `length` bytes long succeeds
    // and gives its first `length` bytes. A shorter file (266 or 0 bytes) or a folder opens but
    // fails to read.
    for (const auto &c : cases) {
        const std::string path = dir_.file("settings");
        const std::string content = record(c.fileSize);
        if (c.kind == Kind::file) {
            ASSERT_TRUE(writeWholeFile(path, content));
        } else if (c.kind == Kind::folder) {
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        }

        // The buffer is larger than every length and file size in the cases (300 at most), so
        // stray stores past the record land inside it and can be seen.
        unsigned char buf[512];
        std::memset(buf, untouched, sizeof buf);
        EXPECT_EQ(cgi_read_file(path.c_str(), buf, c.length), c.result)
            << c.fileSize << " bytes, length " << c.length;
        if (c.result == CGI_SUCCESS) {
            EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), c.length),
                      content.substr(0, c.length))
                << c.fileSize << " bytes, length " << c.length;
        }
        // Nothing is stored past the record, nor anywhere when nothing opened.
        const size_t from = c.result == CGI_OPEN_FILE_FAILED ? 0 : c.length;
        // `from` is 0 when the open failed, so the whole buffer must keep the marker. Otherwise,
        // even after a failed read, only the first `length` bytes may have changed.
        for (size_t i = from; i < sizeof buf; i++)
            ASSERT_EQ(buf[i], untouched) << "byte " << i << ", " << c.fileSize << " bytes";
        // rmdir clears the folder case and unlink clears the file case. Each call just fails on
        // the other kind, so the next case starts with nothing at the path.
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
    // Cases: no file before, a longer previous file (1000 bytes) that must not leave a tail, a
    // shorter one (10 bytes), and a 256-byte record written over a 267-byte file.
    for (const auto &c : cases) {
        unlink(path.c_str());
        if (c.previousSize >= 0) {
            const std::string previous(static_cast<size_t>(c.previousSize), 'o');
            ASSERT_TRUE(writeWholeFile(path, previous));
        }
        // Seeding with the length makes the 256- and 267-byte records differ, so leftovers from an
        // earlier case would show.
        const std::string bytes = record(c.length, static_cast<unsigned>(c.length));
        EXPECT_EQ(cgi_write_file(path.c_str(), bytes.data(), bytes.size()), CGI_SUCCESS)
            << c.previousSize;
        EXPECT_EQ(readWholeFile(path), bytes) << c.previousSize;
        // The folder holding only "settings" shows that no helper file is left beside the target.
        EXPECT_EQ(dir_.names(), (std::set<std::string>{"settings"})) << c.previousSize;

        std::string back(c.length, '\0');
        // A read of the same length gives back the written record.
        EXPECT_EQ(cgi_read_file(path.c_str(), back.data(), back.size()), CGI_SUCCESS);
        EXPECT_EQ(back, bytes);
    }
}

TEST_F(SettingsFile, WrittenFileGetsTheDefaultPermissionsOfANewFile)
{
    const std::string path = dir_.file("settings");
    const std::string bytes = record(267);
    // The mode must be 0666 with the mask's bits removed: umask 022 gives 0644, 077 gives 0600,
    // 002 gives 0664 and 0 gives 0666.
    for (const mode_t mask : {022, 077, 002, 0}) {
        // A previous file with other permissions does not pass them on.
        ASSERT_TRUE(writeWholeFile(path, "old"));
        // The read-only 0400 previous file shows that the new mode comes from the mask and not
        // from the replaced file.
        ASSERT_EQ(chmod(path.c_str(), 0400), 0);
        {
            // The scope ends before stat, so the mask is back to normal for the checks and for the
            // next iteration.
            UmaskScope scope(mask);
            EXPECT_EQ(cgi_write_file(path.c_str(), bytes.data(), bytes.size()), CGI_SUCCESS);
        }
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        // 07777 keeps the permission bits plus the setuid, setgid and sticky bits, and drops the
        // file type.
        EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask) << "umask " << std::oct << mask;
    }
}

TEST_F(SettingsFile, WriteIntoAMissingFolderFailsToOpenAndCreatesNothing)
{
    const std::string path = dir_.file("missing/settings");
    const std::string bytes = record(267);
    EXPECT_EQ(cgi_write_file(path.c_str(), bytes.data(), bytes.size()), CGI_OPEN_FILE_FAILED);
    // Nothing may appear in the test folder, not even a partly made file.
    EXPECT_TRUE(dir_.names().empty());
}

TEST_F(SettingsFile, WriteThatCannotReplaceTheTargetLeavesItAndNoNewFile)
{
    // A folder in the target's place cannot be replaced by a file.
    const std::string path = dir_.file("settings");
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    ASSERT_TRUE(writeWholeFile(path + "/inside", "kept"));
    const std::string bytes = record(267);
    // The expected code is a write failure, not an open failure: the file beside the target can be
    // made, but putting it in the folder's place fails.
    EXPECT_EQ(cgi_write_file(path.c_str(), bytes.data(), bytes.size()), CGI_WRITE_FILE_FAILED);
    EXPECT_EQ(dir_.names(), (std::set<std::string>{"settings"}));
    EXPECT_EQ(readWholeFile(path + "/inside"), "kept");
}

TEST_F(SettingsFile, WriteThatFailsMidwayKeepsThePreviousRecord)
{
    const std::string path = dir_.file("settings");
    const std::string previous = record(267, 99);
    ASSERT_TRUE(writeWholeFile(path, previous));
    const std::string bytes = record(267);

    // In a child process whose files may not grow past 100 bytes.
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // With SIGXFSZ ignored, a write past the limit returns an error instead of killing the
        // process.
        std::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limits of 100 bytes, so the 267-byte record cannot be written in full.
        const struct rlimit limit = {100, 100};
        // Exit status 100 reports that the limit could not be set, which then fails the check on
        // the child's result.
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(100);
        // The result code becomes the exit status. _exit skips exit handlers and stream flushing
        // inherited from the parent.
        _exit(cgi_write_file(path.c_str(), bytes.data(), bytes.size()));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal, for example SIGXFSZ, does not count as exited and fails here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), CGI_WRITE_FILE_FAILED);
    EXPECT_EQ(readWholeFile(path), previous);
    EXPECT_EQ(dir_.names(), (std::set<std::string>{"settings"}));
}

TEST_F(SettingsFile, ReaderOfThePreviousFileStillSeesItWhole)
{
    const std::string path = dir_.file("settings");
    const std::string previous = record(267, 99);
    ASSERT_TRUE(writeWholeFile(path, previous));
    // A descriptor opened before the save keeps the old file, so its bytes show whether the save
    // replaced the file or rewrote it in place.
    const int reader = open(path.c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);

    const std::string bytes = record(267);
    EXPECT_EQ(cgi_write_file(path.c_str(), bytes.data(), bytes.size()), CGI_SUCCESS);
    // 400 bytes is more than the record, so any extra bytes in the old file would show up.
    std::string seen(400, '\0');
    const ssize_t n = pread(reader, seen.data(), seen.size(), 0);
    close(reader);
    ASSERT_GE(n, 0);
    seen.resize(static_cast<size_t>(n));
    EXPECT_EQ(seen, previous);
    EXPECT_EQ(readWholeFile(path), bytes);
}

TEST_F(SettingsFile, WriteOfANameWithoutFolderUsesTheCurrentFolder)
{
    char saved[PATH_MAX];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    const std::string bytes = record(267);
    const int result = cgi_write_file("settings", bytes.data(), bytes.size());
    // The working folder is restored before any check on the result, so a failed assertion cannot
    // leave it changed.
    ASSERT_EQ(chdir(saved), 0);
    EXPECT_EQ(result, CGI_SUCCESS);
    EXPECT_EQ(readWholeFile(dir_.file("settings")), bytes);
    EXPECT_EQ(dir_.names(), (std::set<std::string>{"settings"}));
}

TEST_F(SettingsFile, Int2enableNamesTheFlag)
{
    static const struct {
        int enabled;
        const char *expected;
    } cases[] = {
        {0, "disable"}, {1, "enable"}, {-1, "enable"}, {2, "enable"}, {INT_MIN, "enable"},
    };
    // Only 0 gives "disable"; every other value tried, negatives and INT_MIN included, gives
    // "enable".
    for (const auto &c : cases) EXPECT_STREQ(int2enable(c.enabled), c.expected) << c.enabled;
}
