// upload_access_test.cpp - the six operations on uploaded files, on a
// form holding uploads, plain multipart fields and URL-encoded fields.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "build_config.h"
#include "cgic/multipart.h"
#include "multipart_fixture.h"

using namespace cgic::detail;

namespace {

// 3000 bytes of the pattern i * 7 + 3, wrapped into char. The length is not a multiple of most of
// the piece sizes used below.
std::string photo()
{
    std::string bytes(3000, '\0');
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<char>(i * 7 + 3);
    return bytes;
}

// The form holds six multipart parts (uploads, a typed field, a plain field, an empty upload, and
// two uploads with one name), followed by two URL-encoded fields.
class UploadAccess : public ::testing::Test {
protected:
    void SetUp() override
    {
        using fixture::field;
        using fixture::upload;
        // A field with a content type but no file name, so it has a type and yet is not an upload.
        fixture::Part typed = field("plain", "<b>x</b>");
        typed.headers += "Content-Type: text/html\r\n";
        const std::string body = fixture::multipartBody(
            "AB", {upload("up", "photo.png", "image/png", photo()), typed, field("bare", "v"),
                   upload("empty", "e.txt", "text/plain", ""),
                   upload("twice", "one.txt", "text/plain", "first"),
                   upload("twice", "two.txt", "text/plain", "second")});
        // Upload contents go to temporary files made from the test folder's template, which lets
        // TearDown check that freeing removed them.
        ASSERT_EQ(fixture::parseIntoForm(body, dir.fileTemplate()), cgiParseSuccess);
        // URL-encoded fields join the same list.
        const char query[] = "url=1&plain2=x";
        // sizeof minus 1 leaves out the terminator, giving the 14 bytes of the query.
        ASSERT_EQ(cgiParseFormInput(query, sizeof query - 1), cgiParseSuccess);
    }
    void TearDown() override
    {
        cgiFreeResources();
        // cgiFreeResources must delete every upload's temporary file, leaving the folder empty.
        EXPECT_TRUE(dir.names().empty());
    }

    // The whole file read through a handle in pieces of `piece` bytes.
    std::string readAll(const char *name, int piece)
    {
        cgiFilePtr f = nullptr;
        EXPECT_EQ(cgiFormFileOpen(name, &f), cgiFormSuccess);
        std::string bytes;
        std::string buffer(static_cast<size_t>(piece), '\0');
        // `got` is reset to -1 before each read, so the final EOF call can be shown not to write a
        // count.
        int got = -1;
        cgiFormResultType r;
        while ((r = cgiFormFileRead(f, buffer.data(), piece, &got)) == cgiFormSuccess) {
            EXPECT_GT(got, 0);
            EXPECT_LE(got, piece);
            bytes.append(buffer.data(), static_cast<size_t>(got));
            got = -1;
        }
        EXPECT_EQ(r, cgiFormEOF);
        EXPECT_EQ(got, -1) << "the count is not written at the end";
        EXPECT_EQ(cgiFormFileClose(f), cgiFormSuccess);
        return bytes;
    }

    test_support::TempDir dir;
};

using Copier = cgiFormResultType (*)(const char *, char *, int);

TEST_F(UploadAccess, DeclaredNameAndType)
{
    struct Case {
        Copier copy;
        const char *name;
        int space;
        cgiFormResultType code;
        const char *result; // null: the buffer is not touched
    };
    // The space counts the terminator. "photo.png" has 9 characters, so it fits in 10, while 9
    // keeps 8 characters and 1 keeps only the terminator. Space 0 leaves the buffer untouched.
    // Non-uploads give an empty string when there is room, and names are matched case-sensitively.
    const Case cases[] = {
        {cgiFormFileName, "up", 64, cgiFormSuccess, "photo.png"},
        {cgiFormFileName, "up", 10, cgiFormSuccess, "photo.png"},
        {cgiFormFileName, "up", 9, cgiFormTruncated, "photo.pn"},
        {cgiFormFileName, "up", 1, cgiFormTruncated, ""},
        {cgiFormFileName, "up", 0, cgiFormTruncated, nullptr},
        {cgiFormFileName, "twice", 64, cgiFormSuccess, "one.txt"},
        {cgiFormFileName, "plain", 64, cgiFormNoFileName, ""},
        {cgiFormFileName, "plain", 0, cgiFormNoFileName, nullptr},
        {cgiFormFileName, "url", 64, cgiFormNoFileName, ""},
        {cgiFormFileName, "missing", 64, cgiFormNotFound, ""},
        {cgiFormFileName, "missing", 0, cgiFormNotFound, nullptr},
        {cgiFormFileName, "Up", 64, cgiFormNotFound, ""},
        {cgiFormFileContentType, "up", 64, cgiFormSuccess, "image/png"},
        {cgiFormFileContentType, "up", 6, cgiFormTruncated, "image"},
        {cgiFormFileContentType, "plain", 64, cgiFormSuccess, "text/html"},
        {cgiFormFileContentType, "bare", 64, cgiFormNoContentType, ""},
        {cgiFormFileContentType, "url", 64, cgiFormNoContentType, ""},
        {cgiFormFileContentType, "missing", 64, cgiFormNotFound, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.copy == cgiFormFileName ? "name of " : "type of ") + c.name +
                     " in " + std::to_string(c.space));
        char buffer[64];
        // A marker that shows whether the call wrote into the buffer at all.
        std::strcpy(buffer, "untouched");
        EXPECT_EQ(c.copy(c.name, buffer, c.space), c.code);
        EXPECT_STREQ(buffer, c.result ? c.result : "untouched");
    }
}

TEST_F(UploadAccess, Size)
{
    struct Case {
        const char *name;
        cgiFormResultType code;
        int size;
    };
    const Case cases[] = {
        {"up", cgiFormSuccess, 3000}, {"empty", cgiFormSuccess, 0},
        {"twice", cgiFormSuccess, 5}, {"plain", cgiFormNotAFile, 0},
        {"url", cgiFormNotAFile, 0},  {"missing", cgiFormNotFound, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int size = -1;
        EXPECT_EQ(cgiFormFileSize(c.name, &size), c.code);
        // The size is expected to be written as 0 even for entries that are no file or do not
        // exist.
        EXPECT_EQ(size, c.size);
        // A null size pointer is accepted and gives the same result code.
        EXPECT_EQ(cgiFormFileSize(c.name, nullptr), c.code);
    }
}

TEST_F(UploadAccess, OpenRefusesWhatIsNoFile)
{
    struct Case {
        const char *name;
        cgiFormResultType code;
    };
    const Case cases[] = {{"plain", cgiFormNotAFile},
                          {"url", cgiFormNotAFile},
                          {"missing", cgiFormNotFound},
                          {"UP", cgiFormNotFound}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The handle is preset to non-null so the test shows that a failed open clears it.
        cgiFilePtr f = reinterpret_cast<cgiFilePtr>(&dir); // anything but null
        EXPECT_EQ(cgiFormFileOpen(c.name, &f), c.code);
        EXPECT_EQ(f, nullptr);
    }
    // A null handle makes read and close report cgiFormOpenFailed.
    EXPECT_EQ(cgiFormFileRead(nullptr, nullptr, 10, nullptr), cgiFormOpenFailed);
    EXPECT_EQ(cgiFormFileClose(nullptr), cgiFormOpenFailed);
}

TEST_F(UploadAccess, ReadsTheContentsInPieces)
{
    // Piece sizes: 1 byte; 7, which leaves a short last piece; 1000, which divides 3000 exactly;
    // 1024, which ends with 952 bytes; and 5000, which exceeds the file.
    for (int piece : {1, 7, 1000, 1024, 5000}) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(readAll("up", piece), photo());
    }
    EXPECT_EQ(readAll("empty", 16), "");
    // "twice" gives "first": an open uses the first entry of that name.
    EXPECT_EQ(readAll("twice", 16), "first");
}

TEST_F(UploadAccess, HandlesAreIndependent)
{
    cgiFilePtr a = nullptr, b = nullptr;
    ASSERT_EQ(cgiFormFileOpen("up", &a), cgiFormSuccess);
    ASSERT_EQ(cgiFormFileOpen("up", &b), cgiFormSuccess);
    char x[100], y[100];
    int got = 0;
    // Two reads move handle `a` to offset 200, so its second piece is bytes 100 to 199, while `b`
    // still starts at 0.
    ASSERT_EQ(cgiFormFileRead(a, x, 100, &got), cgiFormSuccess);
    ASSERT_EQ(cgiFormFileRead(a, x, 100, &got), cgiFormSuccess);
    ASSERT_EQ(cgiFormFileRead(b, y, 100, &got), cgiFormSuccess);
    EXPECT_EQ(std::string(y, 100), photo().substr(0, 100)) << "b starts at the beginning";
    EXPECT_EQ(std::string(x, 100), photo().substr(100, 100));
    EXPECT_EQ(cgiFormFileClose(a), cgiFormSuccess);
    EXPECT_EQ(cgiFormFileClose(b), cgiFormSuccess);
}

TEST_F(UploadAccess, ReadOfNothingFindsNothing)
{
    cgiFilePtr f = nullptr;
    ASSERT_EQ(cgiFormFileOpen("up", &f), cgiFormSuccess);
    char buffer[8] = "kept";
    int got = -1;
    // Zero and negative sizes give cgiFormEOF even though the file has data, and change neither
    // the count nor the buffer.
    EXPECT_EQ(cgiFormFileRead(f, buffer, 0, &got), cgiFormEOF);
    EXPECT_EQ(cgiFormFileRead(f, buffer, -5, &got), cgiFormEOF);
    EXPECT_EQ(got, -1);
    EXPECT_STREQ(buffer, "kept");
    EXPECT_EQ(cgiFormFileClose(f), cgiFormSuccess);
}

TEST_F(UploadAccess, VanishedFileFailsToOpen)
{
    const cgiFormEntry *e = cgiFormEntryFindFirst("up");
    ASSERT_TRUE(e);
    // The upload's temporary file is removed behind the entry's back. The open then reports
    // cgiFormIO and clears the handle.
    ASSERT_EQ(unlink(entryTempFile(e)), 0);
    cgiFilePtr f = reinterpret_cast<cgiFilePtr>(&dir);
    EXPECT_EQ(cgiFormFileOpen("up", &f), cgiFormIO);
    EXPECT_EQ(f, nullptr);
}

size_t openDescriptors()
{
    // Counts the entries of /proc/self/fd. The listing's own descriptor is counted in every call,
    // so comparing two counts is still fair.
    return test_support::listDir("/proc/self/fd").size();
}

TEST(TempFileName, MakesPrivateEmptyClosedFiles)
{
    const std::string tmpl = cgic::detail::config::temp_template;
    // Drops the last six characters of the template. The checks below expect a name of the same
    // length that starts with this prefix.
    const std::string prefix = tmpl.substr(0, tmpl.size() - 6);
    const size_t descriptors = openDescriptors();
    // Owner read and write even under a umask that would take them away.
    const mode_t oldMask = umask(0277);
    char a[1024], b[1024];
    const cgiParseResultType ra = getTempFileName(a);
    const cgiParseResultType rb = getTempFileName(b);
    // The mask is restored before any assertion can end the test early.
    umask(oldMask);
    ASSERT_EQ(ra, cgiParseSuccess);
    ASSERT_EQ(rb, cgiParseSuccess);
    // An unchanged descriptor count shows that both files were closed after creation.
    EXPECT_EQ(openDescriptors(), descriptors) << "the files are closed";
    EXPECT_STRNE(a, b);
    for (const char *path : {a, b}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(std::string(path).rfind(prefix, 0), 0u);
        EXPECT_EQ(std::strlen(path), tmpl.size());
        struct stat st {};
        ASSERT_EQ(stat(path, &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_size, 0);
        // The files are not in a TempDir, so the test removes them itself.
        EXPECT_EQ(unlink(path), 0);
    }
}

} // namespace
