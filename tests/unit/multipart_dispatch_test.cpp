// multipart_dispatch_test.cpp - a multipart POST through the request
// entry, as a page sees it: the handler reads fields and uploads inside
// the request; the uploads are gone once the request is over, and a
// failed parse never reaches the handler.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "cgic/runtime.h"
#include "multipart_fixture.h"
#include "page_hook.h"

using namespace cgic::detail;

namespace {

// What the handler saw.
struct Seen {
    bool called = false;
    std::string a;
    std::string upload;
    std::string uploadPath;
    bool uploadExisted = false;
    int entries = 0;
};
Seen seen;

int recordingHandler()
{
    seen.called = true;
    char a[64];
    cgiFormString("a", a, sizeof a);
    seen.a = a;
    if (const cgiFormEntry *e = cgiFormEntryFindFirst("f")) {
        seen.uploadPath = entryTempFile(e);
        seen.uploadExisted = access(entryTempFile(e), F_OK) == 0;
    }
    cgiFilePtr f = nullptr;
    if (cgiFormFileOpen("f", &f) == cgiFormSuccess) {
        char buffer[7];
        int got = 0;
        while (cgiFormFileRead(f, buffer, sizeof buffer, &got) == cgiFormSuccess)
            seen.upload.append(buffer, static_cast<size_t>(got));
        cgiFormFileClose(f);
    }
    char **names = nullptr;
    if (cgiFormEntries(&names) == cgiFormSuccess) {
        for (char **n = names; *n; n++) seen.entries++;
        cgiStringArrayFree(names);
    }
    return 7;
}

// Runs one request with `body` on standard input.
class Dispatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        seen = Seen();
        test_support::pageHandler = recordingHandler;
    }
    void TearDown() override
    {
        test_support::pageHandler = nullptr;
        EXPECT_TRUE(dir.names().empty());
        for (const char *v : {"REQUEST_METHOD", "CONTENT_TYPE", "CONTENT_LENGTH", "QUERY_STRING"})
            unsetenv(v);
    }

    int request(const char *method, const char *contentType, const std::string &body, int length)
    {
        setenv("REQUEST_METHOD", method, 1);
        setenv("CONTENT_TYPE", contentType, 1);
        setenv("CONTENT_LENGTH", std::to_string(length).c_str(), 1);
        setenv("QUERY_STRING", "q=1", 1);
        // A fresh standard input for each request: reopening drops what the
        // stream had buffered of the one before.
        const std::string bodyFile = dir.path() + "/body";
        if (std::FILE *f = std::fopen(bodyFile.c_str(), "wb")) {
            std::fwrite(body.data(), 1, body.size(), f);
            std::fclose(f);
        }
        if (!std::freopen(bodyFile.c_str(), "rb", stdin)) return -100;
        const int result = cgiRequestMain(environ);
        std::freopen("/dev/null", "rb", stdin);
        unlink(bodyFile.c_str());
        return result;
    }

    test_support::TempDir dir;
};

const std::string body = fixture::multipartBody(
    "AB",
    {fixture::field("a", "1"), fixture::upload("f", "n.txt", "text/plain", "uploaded\r\nbytes")});

TEST_F(Dispatch, MultipartPostReachesTheHandler)
{
    EXPECT_EQ(
        request("POST", "multipart/form-data; boundary=AB", body, static_cast<int>(body.size())),
        7);
    EXPECT_TRUE(seen.called);
    EXPECT_EQ(seen.a, "1");
    EXPECT_EQ(seen.upload, "uploaded\r\nbytes");
    EXPECT_TRUE(seen.uploadExisted);
    EXPECT_NE(access(seen.uploadPath.c_str(), F_OK), 0) << "removed after the request";
}

TEST_F(Dispatch, MediaTypeAndMethodChooseTheParser)
{
    struct Case {
        const char *method;
        const char *contentType;
        int entries; // seen by the handler
    };
    const Case cases[] = {
        {"post", "Multipart/Form-Data; charset=x; BOUNDARY=AB", 2},
        {"POST", "multipart/form-data ; boundary=AB", 0}, // the blank stays in the media type
        {"POST", "multipart/mixed; boundary=AB", 0},
        {"GET", "multipart/form-data; boundary=AB", 1},  // the query string only
        {"POST", "multipart/form-data; boundary=XY", 0}, // no such boundary: an empty form
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.contentType);
        seen = Seen();
        EXPECT_EQ(request(c.method, c.contentType, body, static_cast<int>(body.size())), 7);
        EXPECT_EQ(seen.entries, c.entries);
    }
}

// Bodies as other clients send them, through the request entry: the
// handler sees field "a" and upload "f" from each.
TEST_F(Dispatch, ClientShapesKeepTheirFields)
{
    // .NET: a quoted boundary, bare parameter values, a filename* after
    // the filename.
    const std::string dotNet =
        "--7e9c43c5-0f7a-4d4b-9b2c-1f0b6c0d9a11\r\n"
        "Content-Type: text/plain; charset=utf-8\r\n"
        "Content-Disposition: form-data; name=a\r\n\r\n"
        "1\r\n"
        "--7e9c43c5-0f7a-4d4b-9b2c-1f0b6c0d9a11\r\n"
        "Content-Type: application/octet-stream\r\n"
        "Content-Disposition: form-data; name=f; filename=n.txt; filename*=utf-8''n.txt\r\n\r\n"
        "uploaded\r\nbytes\r\n"
        "--7e9c43c5-0f7a-4d4b-9b2c-1f0b6c0d9a11--\r\n";
    // An empty field whose blank line runs straight into the next boundary.
    const std::string appEngine =
        "--00151757727e9583fd04bfbca4c6\r\n"
        "Content-Disposition: form-data; name=e\r\n\r\n"
        "--00151757727e9583fd04bfbca4c6\r\n"
        "Content-Disposition: form-data; name=a\r\n\r\n1\r\n"
        "--00151757727e9583fd04bfbca4c6\r\n"
        "Content-Disposition: form-data; name=f; filename=n.txt\r\n\r\nuploaded\r\nbytes\r\n"
        "--00151757727e9583fd04bfbca4c6--\r\n";
    // Blanks around ';' and '=', a boundary with a blank in quotes.
    const std::string spaced = "--a b\r\n"
                               "Content-Disposition: form-data ; name = \"a\"\r\n\r\n1\r\n"
                               "--a b\r\n"
                               "Content-Disposition: form-data\t;\tname\t=\tf\t;\tfilename = "
                               "\"n.txt\"\r\n\r\nuploaded\r\nbytes\r\n"
                               "--a b--\r\n";
    struct Case {
        const char *what;
        const char *contentType;
        const std::string &body;
        int entries;
    };
    const Case cases[] = {
        {".NET", "multipart/form-data; boundary=\"7e9c43c5-0f7a-4d4b-9b2c-1f0b6c0d9a11\"", dotNet,
         2},
        {"App Engine", "multipart/form-data; boundary=00151757727e9583fd04bfbca4c6", appEngine, 3},
        {"spaced", "multipart/form-data; charset=utf-8; boundary=\"a b\"", spaced, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        seen = Seen();
        EXPECT_EQ(request("POST", c.contentType, c.body, static_cast<int>(c.body.size())), 7);
        EXPECT_EQ(seen.a, "1");
        EXPECT_EQ(seen.upload, "uploaded\r\nbytes");
        EXPECT_EQ(seen.entries, c.entries);
    }
}

TEST_F(Dispatch, FailedParseSkipsTheHandler)
{
    // The body ends inside the upload.
    const std::string cut = body.substr(0, body.size() - 20);
    EXPECT_EQ(
        request("POST", "multipart/form-data; boundary=AB", cut, static_cast<int>(body.size())),
        -1);
    EXPECT_FALSE(seen.called);
}

} // namespace
