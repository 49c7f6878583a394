// private_file_test.cpp - the one way the system makes a private file:
// fresh names from a template, exclusive creation in a folder that skips
// taken names and follows no link, exact or umask-bound permissions, and
// nothing left behind when it fails.
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "files.h"
#include "posix/private_file.h"
#include "temp_dir.h"

using namespace cgic::detail::posix;

using test_support::readFile;
using test_support::TempDir;
using test_support::UmaskScope;
using test_support::writeFile;

namespace {

// A start of the generator, for names known before they are tried.
constexpr uint64_t knownStart = 0x243F6A8885A308D3ULL;

// The first `count` names that a generator from `start` makes of `tmpl`.
std::vector<std::string> namesFrom(uint64_t start, const std::string &tmpl, size_t count)
{
    FreshNames names(start);
    std::string name = tmpl;
    std::vector<std::string> made;
    for (size_t i = 0; i < count; i++) {
        names.fill(name.data(), name.size());
        made.push_back(name);
    }
    return made;
}

// Whether `name` is `tmpl` with its "XXXXXX" turned into six fresh letters.
::testing::AssertionResult madeFrom(const std::string &name, const std::string &tmpl)
{
    const size_t stem = tmpl.size() - freshLetterCount;
    if (name.size() != tmpl.size() || name.compare(0, stem, tmpl, 0, stem) != 0)
        return ::testing::AssertionFailure() << name << " is not made from " << tmpl;
    for (size_t i = stem; i < name.size(); i++)
        if (!isFreshLetter(name[i]))
            return ::testing::AssertionFailure() << name << ": '" << name[i] << "' is no letter";
    if (name.compare(stem, freshLetterCount, "XXXXXX") == 0)
        return ::testing::AssertionFailure() << name << " still holds its placeholder";
    return ::testing::AssertionSuccess();
}

// A private file made, read back: its name, mode and how it is open.
void expectPrivateFile(int fd, const std::string &path, mode_t mode)
{
    struct stat held {};
    struct stat named {};
    ASSERT_EQ(fstat(fd, &held), 0);
    ASSERT_EQ(lstat(path.c_str(), &named), 0) << path;
    EXPECT_TRUE(S_ISREG(held.st_mode));
    EXPECT_EQ(held.st_size, 0);
    EXPECT_EQ(held.st_mode & 07777, mode) << std::oct << (held.st_mode & 07777);
    EXPECT_TRUE(held.st_dev == named.st_dev && held.st_ino == named.st_ino)
        << "the name leads to the file made";
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_ACCMODE, O_RDWR);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
}

} // namespace

TEST(PrivateFile, FreshNamesKeepTheStemAndUseEveryLetterAndOnlyThose)
{
    // The letter rule is [A-Za-z0-9], as the C locale's isalnum has it.
    for (int c = 0; c < 256; c++)
        EXPECT_EQ(isFreshLetter(static_cast<char>(c)), std::isalnum(c) != 0) << c;

    constexpr size_t count = 2000;
    for (const char *tmpl : {"XXXXXX", "settings.XXXXXX", "/tmp/cgicXXXXXX", "aXXXXXXX"}) {
        SCOPED_TRACE(tmpl);
        const std::vector<std::string> made = namesFrom(knownStart, tmpl, count);
        std::set<char> letters;
        for (const std::string &name : made) {
            ASSERT_TRUE(madeFrom(name, tmpl));
            letters.insert(name.end() - freshLetterCount, name.end());
        }
        EXPECT_EQ(std::set<std::string>(made.begin(), made.end()).size(), count)
            << "every name differs";
        EXPECT_EQ(letters, std::set<char>(freshLetters, freshLetters + sizeof freshLetters - 1));
        EXPECT_EQ(namesFrom(knownStart, tmpl, count), made) << "the same start, the same names";
    }

    // Generators made one after the other in one thread start apart: two
    // saves of one process do not chase each other's names.
    std::string one = "XXXXXX", two = "XXXXXX";
    FreshNames().fill(one.data(), one.size());
    FreshNames().fill(two.data(), two.size());
    EXPECT_NE(one, two);
}

TEST(PrivateFile, PermissionsAreExactOrLessTheUmaskWhateverTheFolderForm)
{
    static const struct {
        ModeRule rule;
        mode_t mode;
        mode_t mask;
        mode_t expected;
    } cases[] = {
        {ModeRule::exact, 0600, 0077, 0600}, {ModeRule::exact, 0600, 0777, 0600},
        {ModeRule::exact, 0600, 0000, 0600}, {ModeRule::exact, 0640, 0027, 0640},
        {ModeRule::umask, 0666, 0022, 0644}, {ModeRule::umask, 0666, 0077, 0600},
        {ModeRule::umask, 0666, 0000, 0666}, {ModeRule::umask, 0666, 0777, 0000},
    };
    for (const auto &c : cases) {
        // A path from the current folder, and a name in an open folder.
        for (const bool inFolder : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << (c.rule == ModeRule::exact ? "exact " : "umask ") << std::oct << c.mode
                         << ", umask " << c.mask << (inFolder ? ", in a folder" : ", by path"));
            TempDir dir;
            ASSERT_TRUE(dir.ok());
            const std::string tmpl = inFolder ? "settings.XXXXXX" : dir.file("cgicXXXXXX");
            const int folder =
                inFolder ? open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : AT_FDCWD;
            ASSERT_TRUE(folder == AT_FDCWD || folder >= 0);
            std::string name = tmpl;
            UniqueFd fd = [&] {
                UmaskScope scope(c.mask);
                return createExclusive(folder, name.data(), c.mode, c.rule);
            }();
            if (folder >= 0) close(folder);
            ASSERT_TRUE(fd);
            EXPECT_TRUE(madeFrom(name, tmpl));
            const std::string path = inFolder ? dir.file(name) : name;
            expectPrivateFile(fd.get(), path, c.expected);
            EXPECT_EQ(dir.names().size(), 1u);
        }
    }
}

TEST(PrivateFile, TakenNamesAreSkippedAndNoLinkIsFollowed)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string tmpl = dir.file("cgicXXXXXX");
    // The names the creation will try, the first five already taken.
    const std::vector<std::string> tried = namesFrom(knownStart, tmpl, 6);
    const std::string outside = dir.file("outside"), nowhere = dir.file("nowhere");
    ASSERT_TRUE(writeFile(tried[0], "kept"));
    ASSERT_TRUE(writeFile(outside, "outside"));
    ASSERT_EQ(symlink(outside.c_str(), tried[1].c_str()), 0);
    ASSERT_EQ(symlink(nowhere.c_str(), tried[2].c_str()), 0); // leads nowhere
    ASSERT_EQ(mkdir(tried[3].c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(tried[4].c_str(), 0600), 0);
    const std::set<std::string> before = dir.names();

    std::string name = tmpl;
    UniqueFd fd =
        createExclusive(AT_FDCWD, name.data(), 0600, ModeRule::exact, FreshNames(knownStart));
    ASSERT_TRUE(fd);
    EXPECT_EQ(name, tried[5]) << "the first free name";
    expectPrivateFile(fd.get(), name, 0600);
    ASSERT_EQ(write(fd.get(), "new", 3), 3);

    std::set<std::string> after = before;
    after.insert(name.substr(dir.path().size() + 1));
    EXPECT_EQ(dir.names(), after) << "nothing made through a link";
    EXPECT_EQ(readFile(tried[0]), "kept");
    EXPECT_EQ(readFile(outside), "outside");
    struct stat st {};
    EXPECT_EQ(lstat(nowhere.c_str(), &st), -1);
    EXPECT_EQ(readFile(name), "new");
}

TEST(PrivateFile, FailureLeavesNothingBehind)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // Every name that the creation will try is taken.
    const std::string crowded = dir.file("takenXXXXXX");
    for (const std::string &taken : namesFrom(knownStart, crowded, freshNameAttempts))
        ASSERT_TRUE(writeFile(taken, ""));
    const std::set<std::string> before = dir.names();
    ASSERT_EQ(before.size(), static_cast<size_t>(freshNameAttempts));

    const struct {
        std::string tmpl;
        int error;
    } cases[] = {
        {crowded, EEXIST},
        {dir.file("missing/cgicXXXXXX"), ENOENT},
        {dir.file("outside/cgicXXXXXX"), ENOTDIR}, // a file where a folder should be
        {dir.file("cgicXXXXX"), EINVAL},           // five X
        {dir.file("cgicXXXXXXa"), EINVAL},         // the X not at the end
        {dir.file("cgic"), EINVAL},
        {"XXXX", EINVAL}, // shorter than the placeholder
    };
    ASSERT_TRUE(writeFile(dir.file("outside"), ""));
    for (const auto &c : cases) {
        for (const ModeRule rule : {ModeRule::exact, ModeRule::umask}) {
            SCOPED_TRACE(c.tmpl);
            std::string name = c.tmpl;
            errno = 0;
            UniqueFd fd =
                createExclusive(AT_FDCWD, name.data(), 0600, rule, FreshNames(knownStart));
            EXPECT_FALSE(fd);
            EXPECT_EQ(errno, c.error) << std::strerror(errno);
            std::set<std::string> expected = before;
            expected.insert("outside");
            EXPECT_EQ(dir.names(), expected);
            EXPECT_EQ(readFile(dir.file("outside")), "");
        }
    }
    EXPECT_EQ(access("XXXX", F_OK), -1) << "nothing made in the current folder";
}
