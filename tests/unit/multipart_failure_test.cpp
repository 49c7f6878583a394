// multipart_failure_test.cpp - a temporary file that cannot be written,
// memory that runs out, a restrictive umask: the parser reports the
// failure and leaves no file of the failed part behind. The limits are set
// in a child process so that the test program keeps its own.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cgic/multipart.h"
#include "multipart_fixture.h"

using namespace cgic::detail;

namespace {

// Runs `child` in a child process; its result (0..255) is the exit status.
template <typename Body>
int inChildProcess(Body child)
{
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) _exit(child());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What the child reports: the parse result and how many entries it kept.
int report(cgiParseResultType r)
{
    int entries = 0;
    for (const cgiFormEntry *e = cgiFormEntryFirst; e; e = e->next) entries++;
    return static_cast<int>(r) * 16 + entries;
}

std::FILE *inputOf(const std::string &bytes)
{
    std::FILE *in = std::tmpfile();
    if (!in) return nullptr;
    std::fwrite(bytes.data(), 1, bytes.size(), in);
    std::rewind(in);
    return in;
}

TEST(MultipartFailure, UnwritableUploadIsRemoved)
{
    test_support::TempDir dir;
    const std::string body = fixture::multipartBody(
        "AB",
        {fixture::field("a", "1"),
         fixture::upload("f", "big.bin", "application/octet-stream", std::string(64 * 1024, 'x')),
         fixture::field("b", "2")});
    const int status = inChildProcess([&] {
        std::FILE *in = inputOf(body);
        if (!in) return 255;
        // Files may not grow past 16 KiB: the upload's writes fail.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit small = {16 * 1024, 16 * 1024};
        if (setrlimit(RLIMIT_FSIZE, &small) != 0) return 254;
        return report(parseMultipart(fileno(in), static_cast<int>(body.size()), "AB",
                                        multipartChunkSize, dir.fileTemplate().c_str()));
    });
    EXPECT_EQ(status, cgiParseIO * 16 + 1) << "IO, with the field before the upload kept";
    EXPECT_TRUE(dir.names().empty()) << "the upload's file is gone";
}

#ifndef __SANITIZE_ADDRESS__
long addressSpaceInUse()
{
    long pages = 0;
    if (std::FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    return pages * sysconf(_SC_PAGESIZE);
}

TEST(MultipartFailure, FieldTooLargeForMemory)
{
#ifdef CGIC_TESTS_UNDER_EMULATOR
    GTEST_SKIP() << "qemu-user does not apply an address-space limit to the guest";
#endif
    test_support::TempDir dir;
    const size_t fieldSize = 96 << 20;
    // An upload, then a field of fieldSize bytes (no closing boundary is
    // needed: memory runs out first).
    const std::string open = "--AB\r\n" + fixture::upload("u", "u.txt", "text/plain", "").headers +
                             "\r\nkept\r\n--AB\r\n" +
                             "Content-Disposition: form-data; name=\"big\"\r\n\r\n";
    const int length = static_cast<int>(open.size() + fieldSize);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t writer = fork();
    if (writer == 0) {
        close(pipeFds[0]);
        std::signal(SIGPIPE, SIG_IGN);
        std::string block(64 * 1024, 'x');
        bool ok = write(pipeFds[1], open.data(), open.size()) == static_cast<ssize_t>(open.size());
        for (size_t sent = 0; ok && sent < fieldSize; sent += block.size())
            ok =
                write(pipeFds[1], block.data(), block.size()) == static_cast<ssize_t>(block.size());
        _exit(0);
    }
    close(pipeFds[1]);
    const int status = inChildProcess([&] {
        const rlim_t cap = static_cast<rlim_t>(addressSpaceInUse()) + (48 << 20);
        const rlimit limit = {cap, cap};
        if (setrlimit(RLIMIT_AS, &limit) != 0) return 254;
        return report(parseMultipart(pipeFds[0], length, "AB", multipartChunkSize,
                                        dir.fileTemplate().c_str()));
    });
    close(pipeFds[0]);
    waitpid(writer, nullptr, 0);
    EXPECT_EQ(status, cgiParseMemory * 16 + 1) << "Memory, with the upload before it kept";
    EXPECT_EQ(dir.names().size(), 1u) << "only the completed upload has a file";
}
#endif

TEST(MultipartFailure, UploadsArePrivateUnderAnyUmask)
{
    test_support::TempDir dir;
    const std::string body = fixture::multipartBody(
        "AB", {fixture::upload("f", "x.bin", "application/octet-stream", "data")});
    const mode_t oldMask = umask(0277);
    // The fixture checks that every upload file is 0600.
    const fixture::Parsed p = fixture::parseWithRuntime(body, static_cast<int>(body.size()), "AB",
                                                        multipartChunkSize, dir);
    umask(oldMask);
    ASSERT_EQ(p.result.entries.size(), 1u);
    EXPECT_EQ(p.result.entries[0].value, "data");
}

} // namespace
