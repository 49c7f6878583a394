// capture_replay_test.cpp - saving a whole request to a capture file and
// loading it back, uploads included. Runs in the private namespaces so
// that the temporary files under /tmp can be counted exactly.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "build_config.h"
#include "cgic/multipart.h"
#include "cgic/runtime.h"
#include "runtime_state.h"
#include "namespace_sandbox.h"

using namespace cgic::detail;

using namespace std::literals;

namespace {

// One entry as the multipart parser makes it; an upload's content goes to
// a private file named from the runtime's template and recorded.
void addEntry(const std::string &name, const std::string &value, const std::string &fileName = "",
              const std::string &contentType = "", const std::string *upload = nullptr)
{
    // The path stays "" for a plain field, which addPartEntry records as having no temporary file.
    char path[1024] = "";
    if (upload) {
        // createTempFile writes the name of the file it made from the runtime's template into
        // path.
        const int fd =
            cgic::detail::createTempFile(cgic::detail::config::temp_template, path, sizeof path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, upload->data(), upload->size()), static_cast<ssize_t>(upload->size()));
        close(fd);
    }
    // The recorded length is the upload's size or the value's byte count; "ab\0cd"s gives 5
    // although the text reads as "ab".
    const size_t length = upload ? upload->size() : value.size();
    ASSERT_TRUE(test_support::addPartEntry(name, value, fileName, contentType, path,
                                           static_cast<int>(length)));
}

// A capture file's integer: four bytes in the host's order.
std::string hostInt32(int32_t v)
{
    std::string s(4, '\0');
    // The capture format stores integers in native order, so the expected bytes are built the same
    // way.
    std::memcpy(s.data(), &v, 4); // the host's order
    return s;
}

std::string item(const std::string &s)
{
    // A length prefix then the bytes: item("POST") is 4 then "POST", 8 bytes, and item("CGIC2.0")
    // is 11 bytes, the offset used below for the first request string.
    return hostInt32(static_cast<int32_t>(s.size())) + s;
}

class CaptureReplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears whatever an earlier test left before the request state is set.
        cgiFreeResources();
        // Every request string starts empty except the content type, which setContentType sets
        // next.
        for (const RequestVariable &v : requestVariables)
            if (v.value && v.value != &cgiContentType) *v.value = const_cast<char *>("");
        setContentType("multipart/form-data; boundary=xyz");
        cgiServerSoftware = const_cast<char *>("lighttpd");
        cgiRequestMethod = const_cast<char *>("POST");
        cgiCookie = const_cast<char *>("session=secret");
        // Written as a host integer right after the cookie string.
        cgiContentLength = 1234;
        // A fresh tmpfs at dir gives each test an empty folder, which the listDir checks rely on.
        ASSERT_TRUE(test_support::mountTmpfs(dir));
    }
    void TearDown() override
    {
        cgiFreeResources();
        test_support::unmount(dir);
    }

    const std::string dir = "/var/tmp/capture";
    const std::string path = dir + "/request.cap";
};

TEST_F(CaptureReplay, FileLayoutIsByteExactAndPrivate)
{
    const std::string upload = "xyz";
    addEntry("a", "1");
    addEntry("f", "", "f.txt", "text/plain", &upload);
    // With no mask, the 0600 seen below comes from the write itself and not from the test's umask.
    umask(0);
    ASSERT_EQ(cgiWriteEnvironment(path.c_str()), cgiEnvironmentSuccess);
    umask(022);

    // Expected layout: the version, each request string with empty ones as a bare zero length, the
    // content length, then per entry its name, value, file name and content type, its length, an
    // upload flag, and for an upload its bytes (f: length 3, flag 1, then "xyz"); the type is kept
    // without its boundary parameter.
    std::string expected = item("CGIC2.0") + item("lighttpd");
    for (int i = 0; i < 4; i++) expected += item("");
    expected += item("POST");
    for (int i = 0; i < 9; i++) expected += item("");
    expected += item("multipart/form-data");
    for (int i = 0; i < 3; i++) expected += item("");
    expected += item("session=secret") + hostInt32(1234);
    expected += item("a") + item("1") + item("") + item("") + hostInt32(1) + hostInt32(0);
    expected +=
        item("f") + item("") + item("f.txt") + item("text/plain") + hostInt32(3) + hostInt32(1) + "xyz";
    EXPECT_EQ(test_support::readFile(path), expected);

    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "cookies and form values are secrets";
}

TEST_F(CaptureReplay, ReplayInAnotherProcessCapturesTheSameBytes)
{
    std::string big(3 * 1024 * 1024 + 17, '\0');
    // A pattern that changes with position, so a shifted or repeated block of the 3 MiB upload
    // would not match.
    for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>(i * 31 + (i >> 11));
    const std::string empty;
    addEntry("doc", "", "big.bin", "application/octet-stream", &big);
    addEntry("none", "", "empty.txt", "", &empty);
    addEntry("v", "ab\0cd"s); // written up to the zero byte, length kept
    addEntry("doc", "plain second");
    ASSERT_EQ(cgiWriteEnvironment(path.c_str()), cgiEnvironmentSuccess);
    // After freeing, no upload file is left; the capture alone holds their bytes.
    cgiFreeResources();
    ASSERT_TRUE(test_support::uploadFiles().empty());

    const std::string again = dir + "/again.cap";
    // The child replays the capture and writes it again; _exit skips the test framework's exit
    // handling, and status 0 means both calls succeeded and freeing left no upload file.
    const pid_t pid = fork();
    if (pid == 0) {
        const bool ok = cgiReadEnvironment(path.c_str()) == cgiEnvironmentSuccess &&
                        cgiWriteEnvironment(again.c_str()) == cgiEnvironmentSuccess;
        cgiFreeResources();
        _exit(ok && test_support::uploadFiles().empty() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Byte-identical files show that reading then writing loses nothing, uploads included.
    EXPECT_TRUE(test_support::readFile(path) == test_support::readFile(again))
        << "not byte-identical";

    // The replay in this process: the recorded request and fresh uploads.
    ASSERT_EQ(cgiReadEnvironment(path.c_str()), cgiEnvironmentSuccess);
    EXPECT_STREQ(cgiServerSoftware, "lighttpd");
    // The replayed type has no boundary, as it was recorded.
    EXPECT_STREQ(cgiContentType, "multipart/form-data");
    EXPECT_STREQ(cgiCookie, "session=secret");
    EXPECT_EQ(cgiContentLength, 1234);
    const cgiFormEntry *e = cgiFormEntryFirst;
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->attr, "doc");
    EXPECT_STREQ(entryFileName(e), "big.bin");
    EXPECT_EQ(e->valueLength, static_cast<int>(big.size()));
    EXPECT_TRUE(test_support::readFile(entryTempFile(e)) == big);
    struct stat st {};
    ASSERT_EQ(stat(entryTempFile(e), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    e = e->next;
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(entryFileName(e), "empty.txt");
    // Even an empty upload is replayed into a temporary file of its own.
    EXPECT_NE(entryTempFile(e)[0], '\0');
    EXPECT_EQ(test_support::readFile(entryTempFile(e)), "");
    e = e->next;
    ASSERT_NE(e, nullptr);
    // The text reads up to its zero byte while the recorded length stays 5.
    EXPECT_STREQ(e->value, "ab");
    EXPECT_EQ(e->valueLength, 5);
    EXPECT_STREQ(entryTempFile(e), "");
    e = e->next;
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->value, "plain second");
    EXPECT_EQ(e->next, nullptr);
    // Only the two uploads get files; the plain entries have none.
    EXPECT_EQ(test_support::uploadFiles().size(), 2u);

    cgiFreeResources();
    EXPECT_TRUE(test_support::uploadFiles().empty());
    EXPECT_EQ(cgiFormEntryFirst, nullptr);
    // A second free of already freed state.
    cgiFreeResources(); // releases nothing more (the sanitizer build checks)
}

// A plain entry's recorded length shorter than its text (or negative):
// after the replay the walk reports the whole text, as cgiFormString does.
TEST_F(CaptureReplay, ReplayedLengthNeverFallsShortOfTheText)
{
    addEntry("v", "abcdef");
    ASSERT_EQ(cgiWriteEnvironment(path.c_str()), cgiEnvironmentSuccess);
    cgiFreeResources();
    const std::string whole = test_support::readFile(path);
    // The offset where entry v's record starts; at is past its four strings, at the recorded
    // length.
    const size_t length = whole.find(item("v") + item("abcdef") + item("") + item(""));
    ASSERT_NE(length, std::string::npos);
    const size_t at = length + (item("v") + item("abcdef") + item("") + item("")).size();
    // Shorter than "abcdef", zero, and negative lengths are each written over the recorded length
    // in turn.
    for (const int recorded : {2, 0, -7}) {
        SCOPED_TRACE(recorded);
        std::string damaged = whole;
        std::memcpy(damaged.data() + at, hostInt32(recorded).data(), 4);
        ASSERT_TRUE(test_support::writeFile(path, damaged));
        ASSERT_EQ(cgiReadEnvironment(path.c_str()), cgiEnvironmentSuccess);
        const char *name;
        const char *value;
        int walked = -1;
        // A walk from null yields the first entry and its length in walked, compared with the
        // whole text cgiFormString gives.
        ASSERT_NE(cgiFormFieldNext(nullptr, &name, &value, &walked), nullptr);
        char text[64];
        EXPECT_EQ(cgiFormString("v", text, sizeof text), cgiFormSuccess);
        EXPECT_EQ(std::string(value, static_cast<size_t>(walked)), text);
        cgiFreeResources();
    }
}

TEST_F(CaptureReplay, DamagedOrCutFilesFailAsTheyShould)
{
    const std::string upload(5000, 'u');
    addEntry("a", "1");
    addEntry("f", "", "f.bin", "", &upload);
    addEntry("b", "2");
    ASSERT_EQ(cgiWriteEnvironment(path.c_str()), cgiEnvironmentSuccess);
    const std::string whole = test_support::readFile(path);
    cgiFreeResources();

    const size_t header = whole.find(item("a") + item("1"));
    // Entry a's record is 26 bytes: two 5-byte items, two 4-byte empty items and two integers.
    const size_t recordA = (item("a") + item("1") + item("") + item("") + hostInt32(1) + hostInt32(0)).size();
    const size_t fileBytes = whole.find(std::string(5000, 'u'));
    const size_t recordB = whole.find(item("b") + item("2"));
    ASSERT_NE(header, std::string::npos);
    ASSERT_NE(recordB, std::string::npos);

    std::string hugeLength = whole;
    // Entry b's name length is made far larger than the file: reading stops there and keeps the
    // two entries before it.
    std::memcpy(hugeLength.data() + recordB, hostInt32(0x7FFFFFF0).data(), 4);
    std::string hugeValue = whole;
    // header + 5 is past item("a"), at a's value length, which makes the read fail as out of
    // memory.
    std::memcpy(hugeValue.data() + header + 5, hostInt32(0x7FFFFFF0).data(), 4);
    std::string negativeEnv = whole;
    // Offset 11 is just past the 11-byte version item, at the first request string's length.
    std::memcpy(negativeEnv.data() + 11, hostInt32(-1).data(), 4);

    const struct {
        const char *what;
        std::string bytes;
        cgiEnvironmentResultType result;
        size_t entries;
    } cases[] = {
        {"whole", whole, cgiEnvironmentSuccess, 3},
        {"no entries", whole.substr(0, header), cgiEnvironmentSuccess, 0},
        {"cut between records", whole.substr(0, header + recordA), cgiEnvironmentSuccess, 1},
        {"cut inside an attr", whole.substr(0, recordB + 2), cgiEnvironmentSuccess, 2},
        {"damaged attr length", hugeLength, cgiEnvironmentSuccess, 2},
        {"cut after an attr", whole.substr(0, header + 5), cgiEnvironmentMemory, 0},
        {"cut before the flag ends", whole.substr(0, header + recordA - 2), cgiEnvironmentMemory,
         0},
        {"damaged value length", hugeValue, cgiEnvironmentMemory, 0},
        {"cut inside file bytes", whole.substr(0, fileBytes + 100), cgiEnvironmentIO, 0},
        {"cut inside the request strings", whole.substr(0, 40), cgiEnvironmentIO, 0},
        {"negative string length", negativeEnv, cgiEnvironmentIO, 0},
        {"cut inside the version", whole.substr(0, 6), cgiEnvironmentIO, 0},
        {"eighth version byte", item("CGIC2.0x") + whole.substr(11), cgiEnvironmentWrongVersion, 0},
        {"other version", item("CGIC1.0") + whole.substr(11), cgiEnvironmentWrongVersion, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(test_support::writeFile(path, c.bytes));
        EXPECT_EQ(cgiReadEnvironment(path.c_str()), c.result);
        size_t n = 0;
        for (const cgiFormEntry *e = cgiFormEntryFirst; e; e = e->next) n++;
        EXPECT_EQ(n, c.entries);
        // Only with f's record loaded (two or more entries) does one upload file exist; a failed
        // read leaves none.
        EXPECT_EQ(test_support::uploadFiles().size(), c.entries >= 2 ? 1u : 0u)
            << "no temporary file is left";
        cgiFreeResources();
        EXPECT_TRUE(test_support::uploadFiles().empty());
    }
    // A path with nothing at it is an I/O failure.
    EXPECT_EQ(cgiReadEnvironment((dir + "/missing.cap").c_str()), cgiEnvironmentIO);
}

// What lies at a path, as lstat sees it: its type bits and, for a plain
// file, its mode and contents.
std::string describePath(const std::string &path)
{
    struct stat st {};
    // lstat does not follow a link, so a link is reported as such and not as its target.
    if (lstat(path.c_str(), &st) != 0) return "nothing";
    if (S_ISLNK(st.st_mode)) return "symlink";
    if (S_ISFIFO(st.st_mode)) return "fifo";
    if (!S_ISREG(st.st_mode)) return "other";
    char mode[8];
    // Three octal digits, e.g. mode 0644 gives "file 644 [...]".
    std::snprintf(mode, sizeof mode, "%03o", st.st_mode & 0777);
    return std::string("file ") + mode + " [" + test_support::readFile(path) + "]";
}

// A symlink at the capture path is never followed, nor is anything but a
// plain file written or read: the result is the I/O error and whatever
// lies at the path, or behind a link, stays as it was.
TEST_F(CaptureReplay, CaptureFileIsNeverReachedThroughASymlink)
{
    addEntry("a", "1");
    ASSERT_EQ(cgiWriteEnvironment(path.c_str()), cgiEnvironmentSuccess);
    const std::string target = dir + "/target";
    ASSERT_TRUE(test_support::writeFile(target, "keep me"));
    ASSERT_EQ(chmod(target.c_str(), 0644), 0);
    const std::string missing = dir + "/missing";

    const struct {
        const char *what;
        std::string at;
        std::string pointsAt; // "" for a FIFO
    } cases[] = {
        {"link to a file", dir + "/to-file.cap", target},
        {"link to a capture", dir + "/to-capture.cap", path},
        {"dangling link", dir + "/dangling.cap", missing},
        {"FIFO", dir + "/fifo.cap", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case uses its own path, so earlier cases leave nothing in the way.
        if (c.pointsAt.empty())
            ASSERT_EQ(mkfifo(c.at.c_str(), 0600), 0);
        else
            ASSERT_EQ(symlink(c.pointsAt.c_str(), c.at.c_str()), 0);
        const std::string targetBefore = describePath(target);
        const std::string captureBefore = describePath(path);
        const std::string atBefore = describePath(c.at);

        EXPECT_EQ(cgiWriteEnvironment(c.at.c_str()), cgiEnvironmentIO);
        EXPECT_EQ(describePath(c.at), atBefore);
        EXPECT_EQ(describePath(target), targetBefore);
        EXPECT_EQ(describePath(path), captureBefore);
        // A dangling link's target is never created through the link.
        EXPECT_EQ(describePath(missing), "nothing");

        EXPECT_EQ(cgiReadEnvironment(c.at.c_str()), cgiEnvironmentIO);
        // A refused read leaves no form entries.
        EXPECT_EQ(cgiFormEntryFirst, nullptr);
    }
    EXPECT_EQ(describePath(target), "file 644 [keep me]");
    // The capture itself, at its own path, still replays.
    EXPECT_EQ(cgiReadEnvironment(path.c_str()), cgiEnvironmentSuccess);
    EXPECT_NE(cgiFormEntryFirst, nullptr);
}

// An older file at the capture path is cut and made private before the
// capture is written into it.
TEST_F(CaptureReplay, OlderFileAtThePathBecomesPrivate)
{
    ASSERT_TRUE(test_support::writeFile(path, std::string(5000, 'o')));
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    ASSERT_EQ(cgiWriteEnvironment(path.c_str()), cgiEnvironmentSuccess);
    const std::string written = test_support::readFile(path);
    // The 5000 old bytes are more than this capture writes, so finding none shows the file was cut
    // first.
    EXPECT_EQ(written.find("oooo"), std::string::npos) << "the old bytes are gone";
    // The capture's first 11 bytes are the version item.
    EXPECT_EQ(written.substr(0, 11), item("CGIC2.0"));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Peak virtual memory of this process, in KiB.
long vmPeakKiB()
{
    const std::string status = test_support::readFile("/proc/self/status");
    const size_t at = status.find("VmPeak:");
    // strtol skips the spaces after the 7-character "VmPeak:" label; -1 when the line is absent.
    return at == std::string::npos ? -1 : std::strtol(status.c_str() + at + 7, nullptr, 10);
}

TEST_F(CaptureReplay, DamagedLengthAllocatesNothing)
{
    addEntry("a", "1");
    ASSERT_EQ(cgiWriteEnvironment(path.c_str()), cgiEnvironmentSuccess);
    cgiFreeResources();
    std::string damaged = test_support::readFile(path);
    // Past item("a") lies a's value length.
    const size_t value = damaged.find(item("a") + item("1")) + item("a").size();
    // 256 << 20 is 268435456 bytes, far beyond the file's end.
    std::memcpy(damaged.data() + value, hostInt32(256 << 20).data(), 4); // 256 MiB
    ASSERT_TRUE(test_support::writeFile(path, damaged));

    // In a child, so that nothing else of the test moves the peak.
    const pid_t pid = fork();
    if (pid == 0) {
        const long before = vmPeakKiB();
        const bool failed = cgiReadEnvironment(path.c_str()) == cgiEnvironmentMemory;
        const long grown = vmPeakKiB() - before;
        // Success needs the memory error, a readable peak, and growth under 64 * 1024 KiB (64
        // MiB), a quarter of the damaged length.
        _exit(failed && before > 0 && grown < 64 * 1024 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "a length beyond the end of the file is refused before allocating it";
}

TEST_F(CaptureReplay, FailedWriteLeavesNoFile)
{
    EXPECT_EQ(cgiWriteEnvironment((dir + "/no/such/folder.cap").c_str()), cgiEnvironmentIO);
    // The failed write creates nothing in the test's folder.
    EXPECT_TRUE(test_support::listDir(dir).empty());

    // A full disk partway through an upload's bytes.
    const std::string small = "/var/tmp/small";
    // A 16 KiB tmpfs cannot hold the 64 KiB upload, so the write fails partway through.
    ASSERT_TRUE(test_support::mountTmpfs(small, "size=16k"));
    const std::string upload(64 * 1024, 'x');
    addEntry("f", "", "f.bin", "", &upload);
    EXPECT_EQ(cgiWriteEnvironment((small + "/full.cap").c_str()), cgiEnvironmentIO);
    EXPECT_TRUE(test_support::listDir(small).empty()) << "the partial capture is removed";
    test_support::unmount(small);
}

} // namespace
