// temp_registry_test.cpp - the record of the request's temporary files:
// what cgiRemoveTempFiles removes, the bounds of the table, and the
// handlers main installs (run in a child process that they end).
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "build_config.h"
#include "cgic/multipart.h"
#include "cgic/temp_registry.h"
#include "files.h"
#include "temp_dir.h"

using namespace cgic::detail;

using test_support::TempDir;

namespace {

class TempRegistry : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.ok()); }
    void TearDown() override { cgiRemoveTempFiles(); }

    // A new recorded file in the test's folder; its path, or "" on failure.
    std::string make()
    {
        char path[tempPathSpace];
        const int fd = createTempFile(tmpl_.c_str(), path, sizeof path);
        if (fd < 0) return "";
        close(fd);
        return path;
    }
    std::string baseName(const std::string &path) { return path.substr(dir_.path().size() + 1); }

    TempDir dir_;
    std::string tmpl_ = dir_.file("cgicXXXXXX");
};

TEST_F(TempRegistry, RemovesWhatItMadeAndNothingElse)
{
    const std::string a = make(), b = make(), c = make();
    ASSERT_FALSE(a.empty() || b.empty() || c.empty());
    ASSERT_TRUE(test_support::writeFile(dir_.file("other"), "x"));
    tempRemove(b.c_str()); // removed and forgotten before the end
    EXPECT_EQ(dir_.names(), (std::set<std::string>{baseName(a), baseName(c), "other"}));

    cgiRemoveTempFiles();
    EXPECT_EQ(dir_.names(), (std::set<std::string>{"other"}));
    // The record is empty now: a file that takes a freed name again is not
    // the runtime's and stays.
    ASSERT_TRUE(test_support::writeFile(a, "someone else's"));
    cgiRemoveTempFiles();
    EXPECT_EQ(dir_.names(), (std::set<std::string>{baseName(a), "other"}));
}

TEST_F(TempRegistry, MadeFilesAreOwnerOnlyWhateverTheUmaskAndNamedFromTheTemplate)
{
    const std::string stem = tmpl_.substr(0, tmpl_.size() - 6);
    for (const mode_t mask : {0000, 0022, 0077, 0777}) {
        std::string made;
        {
            test_support::UmaskScope scope(mask);
            made = make();
        }
        ASSERT_FALSE(made.empty()) << std::oct << mask;
        EXPECT_EQ(made.size(), tmpl_.size());
        EXPECT_EQ(made.compare(0, stem.size(), stem), 0) << made;
        EXPECT_EQ(std::count_if(made.begin() + static_cast<long>(stem.size()), made.end(),
                                [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }),
                  6)
            << made;
        EXPECT_NE(made.substr(stem.size()), "XXXXXX");
        struct stat st {};
        ASSERT_EQ(lstat(made.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0600u) << "umask " << std::oct << mask;
    }
    // Each on record: the end of the request removes them all.
    EXPECT_EQ(dir_.names().size(), 4u);
    cgiRemoveTempFiles();
    EXPECT_TRUE(dir_.names().empty());
}

TEST_F(TempRegistry, FullTableOrLongPathMakesNoFile)
{
    std::string first;
    for (size_t i = 0; i < tempSlots; i++) {
        const std::string made = make();
        ASSERT_FALSE(made.empty()) << i;
        if (i == 0) first = made;
    }
    EXPECT_EQ(make(), "") << "one more than the table holds";
    EXPECT_EQ(dir_.names().size(), tempSlots);
    tempRemove(first.c_str());
    EXPECT_NE(make(), "") << "a freed slot is used again";
    cgiRemoveTempFiles();
    EXPECT_TRUE(dir_.names().empty());

    // A path that would not fit a slot.
    const std::string deep = dir_.file(std::string(tempPathSpace - dir_.path().size(), 'd'));
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    tmpl_ = deep + "/cgicXXXXXX";
    EXPECT_EQ(make(), "");
    EXPECT_EQ(dir_.names(), (std::set<std::string>{baseName(deep)}));
    rmdir(deep.c_str());
}

// The files getTempFileName hands out are the caller's: any number of
// them, none on record, so uploads still find room and the end of the
// request (or a signal) leaves them.
TEST_F(TempRegistry, CallersTempFilesAreNeverOnRecord)
{
    std::vector<std::string> callers;
    for (int i = 0; i < 300; i++) {
        char path[sizeof cgic::detail::config::temp_template];
        ASSERT_EQ(getTempFileName(path), cgiParseSuccess) << i;
        callers.push_back(path);
    }
    std::vector<std::string> uploads;
    for (size_t i = 0; i < tempSlots; i++) uploads.push_back(make());
    for (const std::string &u : uploads) EXPECT_FALSE(u.empty()) << "every slot is still free";
    cgiRemoveTempFiles();
    EXPECT_TRUE(dir_.names().empty()) << "the uploads go";
    for (const std::string &path : callers) {
        struct stat st {};
        EXPECT_EQ(lstat(path.c_str(), &st), 0) << path << " is the caller's and stays";
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        unlink(path.c_str());
    }
}

// Safe in a page's own signal handler: errno is as it was, even when a
// removal fails.
TEST_F(TempRegistry, RemovingKeepsErrno)
{
    const std::string gone = make(), kept = make();
    ASSERT_FALSE(gone.empty() || kept.empty());
    ASSERT_EQ(unlink(gone.c_str()), 0); // its removal will fail with ENOENT
    errno = EDOM;
    cgiRemoveTempFiles();
    EXPECT_EQ(errno, EDOM);
    EXPECT_TRUE(dir_.names().empty());
}

TEST_F(TempRegistry, MakingAndRemovingRestoreTheSignalMask)
{
    sigset_t before, after, usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigprocmask(SIG_BLOCK, &usr1, &before);
    const std::string made = make();
    ASSERT_FALSE(made.empty());
    tempRemove(made.c_str());
    sigprocmask(SIG_SETMASK, &before, &after);
    for (int sig : {SIGUSR1, SIGTERM, SIGINT, SIGPIPE})
        EXPECT_EQ(sigismember(&after, sig), sig == SIGUSR1) << sig;
}

void ownHandler(int)
{
    _exit(9);
}

// In a child: `sig` first has `prior` action, then main's handlers are
// installed, two files made, and the signal raised.
TEST_F(TempRegistry, InstalledHandlerRemovesFilesAndEndsBySameSignal)
{
    enum Prior { Default, Ignored, OwnHandler };
#ifdef CGIC_TESTS_UNDER_EMULATOR
    // qemu-user maps the guest's real-time signals onto the host's fewer
    // ones: the highest (SIGRTMAX is 127 on MIPS) cannot be delivered.
    const int highRealTime = SIGRTMIN + 2;
#else
    const int highRealTime = SIGRTMAX;
#endif
    struct Case {
        int sig;
        Prior prior;
        bool endsBySignal; // else exits with status 7 (ignored) or 9 (own)
        bool filesRemoved;
    };
    const Case cases[] = {
        {SIGTERM, Default, true, true},      {SIGHUP, Default, true, true},
        {SIGPIPE, Default, true, true},      {SIGQUIT, Default, true, true},
        {highRealTime, Default, true, true}, {SIGPIPE, Ignored, false, false},
        {SIGUSR2, OwnHandler, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.sig)) + " prior " + std::to_string(c.prior));
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const struct rlimit noCore {
                0, 0
            }; // SIGQUIT would write one
            setrlimit(RLIMIT_CORE, &noCore);
            std::signal(c.sig, c.prior == Default   ? SIG_DFL
                               : c.prior == Ignored ? SIG_IGN
                                                    : ownHandler);
            installTempCleanup();
            if (make().empty() || make().empty()) _exit(3);
            raise(c.sig);
            _exit(7);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (c.endsBySignal) {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), c.sig);
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), c.prior == Ignored ? 7 : 9);
        }
        EXPECT_EQ(dir_.names().size(), c.filesRemoved ? 0u : 2u);
        for (const std::string &n : dir_.names()) unlink(dir_.file(n).c_str());
    }
}

} // namespace
