// upload_save_test.cpp - cgiFormFileSave in a private mount namespace: an
// upload linked into place on its own file system, copied to another
// one, refused when too large, and a save that fails half way (a full
// disk, a folder in the way, no folder) leaves nothing new behind and
// the file already there as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "cgic/multipart.h"
#include "cgic/runtime.h"
#include "files.h"
#include "namespace_sandbox.h"
#include "runtime_state.h"

using namespace cgic::detail;
using test_support::listDir;
using test_support::readFile;
using test_support::writeFile;

namespace {

const std::string uploads = "/tmp/uploads"; // where the runtime keeps the upload
const std::string sameFs = "/tmp/settings"; // the same tmpfs as the upload
const std::string otherFs = "/tmp/other";   // a tmpfs of its own
const std::string smallFs = "/tmp/small";   // a tmpfs of 16 KiB

std::string contents(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; i++) bytes[i] = static_cast<char>(i * 31 + 7);
    return bytes;
}

class UploadSave : public ::testing::Test {
protected:
    void SetUp() override
    {
        cgiFreeResources();
        ASSERT_EQ(mkdir(uploads.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(sameFs.c_str(), 0755), 0);
        // Made first: a missing mount point gets a tmpfs over its parent.
        ASSERT_EQ(mkdir(otherFs.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(smallFs.c_str(), 0755), 0);
        ASSERT_TRUE(test_support::mountTmpfs(otherFs));
        ASSERT_TRUE(test_support::mountTmpfs(smallFs, "size=16k"));
    }
    void TearDown() override
    {
        cgiFreeResources();
        EXPECT_TRUE(listDir(uploads).empty()); // the request's own file is gone
        test_support::unmount(smallFs);
        test_support::unmount(otherFs);
        std::system(("rm -rf " + uploads + " " + sameFs + " " + otherFs + " " + smallFs).c_str());
    }

    // An upload of `size` bytes in field "cert", and a plain field "host".
    void addUpload(size_t size)
    {
        // Made and recorded as the parser makes an upload's file.
        char path[256];
        const int fd = createTempFile((uploads + "/cgicXXXXXX").c_str(), path, sizeof path);
        ASSERT_GE(fd, 0);
        close(fd);
        upload = path;
        ASSERT_TRUE(writeFile(upload, contents(size)));
        ASSERT_TRUE(test_support::addPartEntry("cert", "", "ntp.pem", "application/x-pem-file",
                                               upload, static_cast<int>(size)));
        ASSERT_TRUE(test_support::addPartEntry("host", "pool.ntp.org", "", "", "", 12));
    }

    std::string upload;
};

struct Saved {
    ino_t inode;
    mode_t mode;
    std::string bytes;
};

Saved saved(const std::string &path)
{
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return {st.st_ino, st.st_mode & 07777, readFile(path)};
}

} // namespace

TEST_F(UploadSave, SavedWholeWithItsModeOnEitherFileSystem)
{
    static const struct {
        const char *name;
        const std::string &folder;
        size_t size;
        unsigned mode;
        bool linked; // the upload's own file, no byte copied
    } cases[] = {
        {"same file system", sameFs, 3000, 0644, true},
        {"same, empty file", sameFs, 0, 0600, true},
        {"another file system", otherFs, 100000, 0640, false},
        {"another, empty file", otherFs, 0, 0444, false},
        {"another, at the limit", otherFs, 8192, 0600, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        cgiFreeResources();
        addUpload(c.size);
        struct stat up {};
        ASSERT_EQ(stat(upload.c_str(), &up), 0);
        const std::string path = c.folder + "/ntp.pem";
        // An older file is replaced; the umask plays no part.
        ASSERT_TRUE(writeFile(path, "old"));
        test_support::UmaskScope mask(077);
        ASSERT_EQ(cgiFormFileSave("cert", path.c_str(), 8192 > c.size ? 8192 : int(c.size), c.mode),
                  cgiFormSuccess);
        const Saved s = saved(path);
        EXPECT_TRUE(s.bytes == contents(c.size)) << s.bytes.size() << " bytes";
        EXPECT_EQ(s.mode, c.mode);
        EXPECT_EQ(s.inode == up.st_ino, c.linked);
        EXPECT_EQ(listDir(c.folder), std::vector<std::string>{"ntp.pem"});
        // The saved file outlives the request; the upload's does not.
        cgiFreeResources();
        EXPECT_TRUE(readFile(path) == contents(c.size));
        EXPECT_TRUE(listDir(uploads).empty());
        ASSERT_EQ(unlink(path.c_str()), 0);
    }
}

TEST_F(UploadSave, RefusedOrFailedLeavesNothing)
{
    static const struct {
        const char *name;
        const char *field;
        std::string path;
        int maxSize;
        cgiFormResultType result;
    } cases[] = {
        // clang-format off
        {"too large, same fs",   "cert", sameFs + "/ntp.pem",  9999,  cgiFormTooLarge},
        {"too large, other fs",  "cert", otherFs + "/ntp.pem", 0,     cgiFormTooLarge},
        {"disk full half way",   "cert", smallFs + "/ntp.pem", -1,    cgiFormIO},
        {"a folder in the way",  "cert", otherFs + "/dir",     -1,    cgiFormIO},
        {"a folder, same fs",    "cert", sameFs + "/dir",      -1,    cgiFormIO},
        {"no such folder",       "cert", otherFs + "/no/ntp.pem", -1, cgiFormIO},
        {"no such field",        "key",  otherFs + "/ntp.pem", -1,    cgiFormNotFound},
        {"not a file",           "host", otherFs + "/ntp.pem", -1,    cgiFormNotAFile},
        {"empty path",           "cert", "",                   -1,    cgiFormIO},
        {"path too long",        "cert", otherFs + "/" + std::string(250, 'p'), -1, cgiFormIO},
        // clang-format on
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        cgiFreeResources();
        addUpload(40000); // more than the small file system holds
        ASSERT_EQ(mkdir((otherFs + "/dir").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((sameFs + "/dir").c_str(), 0755), 0);
        // What each folder holds before: a file already in place.
        for (const std::string &folder : {sameFs, otherFs, smallFs})
            ASSERT_TRUE(writeFile(folder + "/ntp.pem", "old"));
        EXPECT_EQ(cgiFormFileSave(c.field, c.path.c_str(), c.maxSize, 0644), c.result);
        for (const std::string &folder : {sameFs, otherFs, smallFs}) {
            EXPECT_TRUE(readFile(folder + "/ntp.pem") == "old") << folder;
            const std::vector<std::string> left = listDir(folder);
            const bool withDir = folder != smallFs;
            EXPECT_EQ(left.size(), withDir ? 2u : 1u)
                << folder << ": " << ::testing::PrintToString(left);
        }
        EXPECT_TRUE(listDir(otherFs + "/dir").empty());
        EXPECT_TRUE(readFile(upload) == contents(40000)); // the upload itself is untouched
        rmdir((otherFs + "/dir").c_str());
        rmdir((sameFs + "/dir").c_str());
    }
}
