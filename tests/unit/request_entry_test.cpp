// request_entry_test.cpp - the start of a request: capture of the CGI
// variables, the content type and its boundary, the choice of parser by
// method and media type, the call of cgiMain and the release of the form.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

#include "cgic/multipart.h"
#include "cgic/runtime.h"
#include "files.h"
#include "guarded_memory.h"
#include "page_hook.h"
#include "runtime_state.h"
#include "temp_dir.h"

using namespace cgic::detail;

using test_support::formText;
using test_support::TempDir;

namespace {

constexpr const char *urlencoded = "application/x-www-form-urlencoded";

// What the handler saw while it ran.
struct Seen {
    std::string form;
    int contentLength = -1;
    bool inIsStdin = false;
    bool outIsStdout = false;
};
Seen seen;
int handlerResult = 0;

int recordRequest()
{
    seen.form = formText();
    seen.contentLength = cgiContentLength;
    seen.inIsStdin = cgiIn == stdin;
    seen.outIsStdout = cgiOut == stdout;
    return handlerResult;
}

// Sends file descriptor 1 to a file while the object lives.
class StdoutToFile {
public:
    explicit StdoutToFile(const std::string &path)
    {
        std::fflush(stdout);
        saved_ = dup(1);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (saved_ >= 0 && fd >= 0) dup2(fd, 1);
        if (fd >= 0) close(fd);
    }
    StdoutToFile(const StdoutToFile &) = delete;
    StdoutToFile &operator=(const StdoutToFile &) = delete;
    ~StdoutToFile() { restore(); }

    void restore()
    {
        if (saved_ < 0) return;
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
        saved_ = -1;
    }

private:
    int saved_ = -1;
};

struct Variable {
    const char *name;
    const char *value; // null: not set
};

class RequestEntry : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.ok());
        test_support::clearCgiEnvironment();
        test_support::resetPage();
        test_support::pageHandler = recordRequest;
        seen = Seen{};
        handlerResult = 0;
    }

    void TearDown() override
    {
        test_support::clearCgiEnvironment();
        test_support::resetPage();
        cgiFreeResources();
        std::freopen("/dev/null", "r", stdin);
    }

    // Sets the variables, gives `body` on standard input and runs one
    // request through the runtime's start-up.
    int run(const std::vector<Variable> &variables, std::string_view body)
    {
        test_support::clearCgiEnvironment();
        for (const Variable &v : variables)
            if (v.value) setenv(v.name, v.value, 1);
        const std::string path = dir_.file("body");
        EXPECT_TRUE(test_support::writeFile(path, body));
        EXPECT_NE(std::freopen(path.c_str(), "r", stdin), nullptr);
        seen = Seen{};
        return cgiRequestMain(environ);
    }

    TempDir dir_;
};

// The string globals filled straight from the environment: the runtime's
// table but the content type, which is a copy.
std::vector<RequestVariable> environmentGlobals()
{
    std::vector<RequestVariable> globals;
    for (const RequestVariable &v : requestVariables)
        if (v.value && v.value != &cgiContentType) globals.push_back(v);
    return globals;
}

} // namespace

TEST_F(RequestEntry, VariablesReferToTheEnvironmentItself)
{
    const std::vector<RequestVariable> globals = environmentGlobals();
    ASSERT_EQ(globals.size(), requestStringCount - 1);
    std::vector<Variable> variables;
    std::vector<std::string> values;
    values.reserve(globals.size());
    for (const RequestVariable &g : globals) values.push_back(std::string("v-") + g.name);
    for (size_t i = 0; i < values.size(); i++)
        variables.push_back({globals[i].name, values[i].c_str()});
    variables.push_back({"REQUEST_METHOD", "HEAD"});
    variables.push_back({"CONTENT_TYPE", "text/x; boundary=zz"});
    variables.push_back({"CONTENT_LENGTH", "17"});

    handlerResult = 5;
    EXPECT_EQ(run(variables, ""), 5);
    EXPECT_EQ(test_support::pageCalls, 1);
    for (const RequestVariable &g : globals) {
        EXPECT_EQ(*g.value, std::getenv(g.name)) << g.name << " is not the environment's text";
        EXPECT_STREQ(*g.value, std::getenv(g.name)) << g.name;
    }
    EXPECT_STREQ(cgiReferrer, "v-HTTP_REFERER");
    EXPECT_EQ(cgiContentType, cgiContentTypeData);
    EXPECT_STREQ(cgiContentType, "text/x");
    EXPECT_STREQ(cgiMultipartBoundary, "zz");
    EXPECT_EQ(seen.contentLength, 17);
    EXPECT_TRUE(seen.inIsStdin);
    EXPECT_TRUE(seen.outIsStdout);
}

TEST_F(RequestEntry, AnEmptyEnvironmentReadsAsEmptyStringsAndAnEmptyForm)
{
    // A first request leaves values behind that the second must not see.
    ASSERT_EQ(run({{"REQUEST_METHOD", "GET"},
                   {"QUERY_STRING", "a=1"},
                   {"CONTENT_TYPE", "text/plain; boundary=b"},
                   {"HTTP_COOKIE", "c=1"}},
                  ""),
              0);
    ASSERT_TRUE(test_support::addFormEntry("stale", "1"));

    handlerResult = 3;
    EXPECT_EQ(run({}, "a=1"), 3);
    EXPECT_EQ(test_support::pageCalls, 2);
    for (const RequestVariable &g : environmentGlobals()) {
        ASSERT_NE(*g.value, nullptr) << g.name;
        EXPECT_STREQ(*g.value, "") << g.name;
    }
    EXPECT_STREQ(cgiContentType, "");
    EXPECT_STREQ(cgiMultipartBoundary, "");
    EXPECT_EQ(seen.contentLength, 0);
    EXPECT_EQ(seen.form, "");
}

// Read as getenv reads: the first entry of a name, and only an entry of
// exactly that name followed by '='.
TEST_F(RequestEntry, TheFirstEntryOfAVariableCountsAndOnlyItsWholeName)
{
    char prefixOfName[] = "SERVER_NAM=wrong";
    char longerName[] = "SERVER_NAMEX=wrong";
    char withoutValue[] = "SERVER_NAME";
    char first[] = "SERVER_NAME=first";
    char second[] = "SERVER_NAME=second";
    char method[] = "REQUEST_METHOD=HEAD";
    char query[] = "QUERY_STRING=a=1";
    char lengthFirst[] = "CONTENT_LENGTH=12";
    char lengthSecond[] = "CONTENT_LENGTH=99";
    char noName[] = "=x";
    char empty[] = "";
    char lowerCase[] = "path_info=wrong";
    char sameLength[] = "SERVER_NAMF=wrong";
    char longerThanAnyName[] = "GATEWAY_INTERFACE_VERSION=wrong";
    // Bytes 1, 7 and 8 of SERVER_NAME and PATH_INFO, others not.
    char otherFirstByte[] = "XERVER_NAME=wrong";
    char otherMiddleByte[] = "SERVER-NAME=wrong";
    char shortName[] = "PATH_INF=wrong";
    char *environment[] = {prefixOfName,    longerName,        withoutValue, sameLength,
                           longerThanAnyName, otherFirstByte,  otherMiddleByte, shortName,
                           first,           second,            method,       query,
                           lengthFirst,     lengthSecond,      noName,       empty,
                           lowerCase,       nullptr};
    ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
    handlerResult = 4;
    const int result = cgiRequestMain(environment);

    EXPECT_EQ(result, 4);
    EXPECT_EQ(cgiServerName, first + std::strlen("SERVER_NAME="));
    EXPECT_EQ(cgiRequestMethod, method + std::strlen("REQUEST_METHOD="));
    EXPECT_EQ(cgiQueryString, query + std::strlen("QUERY_STRING="));
    EXPECT_STREQ(cgiPathInfo, "");
    EXPECT_STREQ(cgiServerSoftware, "");
    EXPECT_EQ(seen.contentLength, 12);
    EXPECT_EQ(seen.form, "");
}

// Each entry ends right before an inaccessible page: the lookup reads no
// byte past an entry's terminator, however short the entry or however
// far it matches a name. Only the whole name followed by '=' counts.
TEST_F(RequestEntry, EntriesAreReadNoFurtherThanTheirEnd)
{
    static const struct {
        const char *entry;
        const char *serverName; // what SERVER_NAME reads as
    } cases[] = {
        {"", ""},
        {"S", ""},
        {"SERVER_", ""},
        {"SERVER_N", ""},       // bytes 0 to 7 there, byte 8 the end
        {"SERVER_NA", ""},      // keyed bytes all there, name cut short
        {"SERVER_NAME", ""},    // the whole name, no '='
        {"SERVER_NAMEX=x", ""}, // longer name
        {"SERVEZ_NAME=x", ""},  // bytes 1, 7 and 8 match, the first word not
        {"SERVER_NAMA=x", ""},  // the first word and keyed bytes match, the tail not
        {"XERVER_NAME=x", ""},  // the first byte only
        {"SERVER_NAME=", ""},   // set and empty
        {"SERVER_NAME=x", "x"},
        {"SERVER_NAME==", "="},
    };
    for (const auto &c : cases) {
        test_support::GuardedMemory memory;
        ASSERT_TRUE(memory.ok());
        char *entry = memory.copy(std::string_view(c.entry, std::strlen(c.entry) + 1));
        char *environment[] = {entry, nullptr};
        ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
        EXPECT_EQ(cgiRequestMain(environment), 0) << c.entry;
        EXPECT_STREQ(cgiServerName, c.serverName) << c.entry;
    }
}

TEST_F(RequestEntry, ParsesTheFormByMethodAndMediaType)
{
    static const struct {
        const char *method;
        const char *contentType;
        const char *contentLength;
        const char *query;
        const char *body;
        const char *form;
        int seenLength;
    } cases[] = {
        // Neither POST nor GET: nothing is parsed.
        {nullptr, urlencoded, "3", "q=1", "a=1", "", 3},
        {"", urlencoded, "3", "q=1", "a=1", "", 3},
        {"HEAD", urlencoded, "3", "q=1", "a=1", "", 3},
        {"PUT", urlencoded, "3", "q=1", "a=1", "", 3},
        {"POSTX", urlencoded, "3", "q=1", "a=1", "", 3},
        // POST reads a URL-encoded body and never the query string.
        {"Post", urlencoded, "7", nullptr, "a=1&b=2", "a=1;b=2;", 7},
        {"POST", "APPLICATION/X-WWW-FORM-URLENCODED", "3", nullptr, "a=1", "a=1;", 3},
        {"post", "application/x-www-form-urlencoded; charset=UTF-8", "3", nullptr, "a=1", "a=1;",
         3},
        {"POST", urlencoded, "3", "q=1", "a=1", "a=1;", 3},
        {"POST", urlencoded, "3", nullptr, "a=1&b=2", "a=1;", 3},
        {"POST", urlencoded, " +7xyz", nullptr, "a=1&b=2", "a=1;b=2;", 7},
        {"POST", urlencoded, "0", nullptr, "a=1", "", 0},
        {"POST", urlencoded, nullptr, nullptr, "a=1", "", 0},
        {"POST", urlencoded, "abc", nullptr, "a=1", "", 0},
        // Other media types are not parsed.
        {"post", "application/x-www-form-urlencoded ;charset=UTF-8", "3", nullptr, "a=1", "", 3},
        {"POST", "text/plain", "3", nullptr, "a=1", "", 3},
        {"POST", "application/x-www-form-urlencodedx", "3", nullptr, "a=1", "", 3},
        {"POST", "", "3", nullptr, "a=1", "", 3},
        {"POST", nullptr, "3", nullptr, "a=1", "", 3},
        // GET parses the whole query string, never the body.
        {"GET", nullptr, "500", "name=v&x=yz1", "", "name=v;x=yz1;", 12},
        {"get", urlencoded, "3", "a=1", "b=2", "a=1;", 3},
        {"GET", nullptr, "-5", "a=%41&b", "", "a=A;", 7},
        {"GET", nullptr, "9", nullptr, "b=2", "", 0},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        const auto &c = cases[i];
        const std::string row =
            std::string("row ") + std::to_string(i) + " (" + (c.method ? c.method : "unset") + ")";
        test_support::pageCalls = 0;
        handlerResult = static_cast<int>(i) + 1;
        EXPECT_EQ(run({{"REQUEST_METHOD", c.method},
                       {"CONTENT_TYPE", c.contentType},
                       {"CONTENT_LENGTH", c.contentLength},
                       {"QUERY_STRING", c.query}},
                      c.body),
                  handlerResult)
            << row;
        EXPECT_EQ(test_support::pageCalls, 1) << row;
        EXPECT_EQ(seen.form, c.form) << row;
        EXPECT_EQ(seen.contentLength, c.seenLength) << row;
        EXPECT_EQ(cgiFormEntryFirst, nullptr) << row << ": the form outlived the request";
    }
}

TEST_F(RequestEntry, AFailedParseReturnsMinusOneWithoutCallingTheHandler)
{
    static const struct {
        const char *contentLength;
        const char *body;
    } cases[] = {
        {"10", "a=1&"}, // shorter than announced
        {"4", ""},
        {"-1", "a=1"}, // a negative length cannot be allocated
        {" -5", "a=1"},
    };
    for (const auto &c : cases) {
        test_support::pageCalls = 0;
        ASSERT_TRUE(test_support::addFormEntry("stale", "1"));
        const std::string reply = dir_.file("reply");
        int result;
        {
            StdoutToFile redirect(reply);
            result = run({{"REQUEST_METHOD", "POST"},
                          {"CONTENT_TYPE", urlencoded},
                          {"CONTENT_LENGTH", c.contentLength}},
                         c.body);
        }
        EXPECT_EQ(result, -1) << c.contentLength;
        EXPECT_EQ(test_support::pageCalls, 0) << c.contentLength;
        EXPECT_EQ(cgiFormEntryFirst, nullptr) << c.contentLength;
        bool opened = false;
        EXPECT_EQ(test_support::readFile(reply, &opened), "") << c.contentLength;
        EXPECT_TRUE(opened);
    }
}

TEST_F(RequestEntry, ContentTypeKeepsTheMediaTypeAndFindsTheBoundary)
{
    const std::string x1023(1023, 'x');
    const std::string x1010(1010, 'x');
    const struct {
        const char *input; // null: CONTENT_TYPE not set
        std::string contentType;
        std::string boundary;
    } cases[] = {
        {nullptr, "", ""},
        {"", "", ""},
        {"multipart/form-data; boundary=abc", "multipart/form-data", "abc"},
        {"application/x-www-form-urlencoded", "application/x-www-form-urlencoded", ""},
        {"application/x-www-form-urlencoded; charset=UTF-8", "application/x-www-form-urlencoded",
         ""},
        {"application/x-www-form-urlencoded ;charset=UTF-8", "application/x-www-form-urlencoded ",
         ""},
        {"multipart/form-data; charset=x; BOUNDARY=abc def", "multipart/form-data", "abc"},
        {"multipart/form-data", "multipart/form-data", ""},
        {"multipart/form-data;boundary=", "multipart/form-data", ""},
        // A quoted boundary is what lies between the quotes, blanks and ';'
        // included (.NET sends its boundary quoted); a bare one ends at
        // white space or ';'.
        {"multipart/form-data; boundary=\"AaB03x\"", "multipart/form-data", "AaB03x"},
        {"text/plain; boundary=\"q r\"", "text/plain", "q r"},
        {"a; boundary=\"a;b\"; charset=x", "a", "a;b"},
        {"a; boundary=\"q r\" tail", "a", "q r"},
        {"a; boundary=\"unclosed r", "a", "unclosed r"},
        {"a; boundary=\"\"; boundary=x", "a", ""},
        {"a; boundary=x\"y\"", "a", "x\"y\""},
        {"multipart/form-data; charset=utf-8; boundary=x", "multipart/form-data", "x"},
        // A ';' inside another parameter's quoted value starts no parameter.
        {"a; charset=\"x; boundary=no\"; boundary=yes", "a", "yes"},
        {"a; charset=\"x; boundary=no", "a", ""},
        {"a;\t\n\v\f\r boundary=x\ty", "a", "x"},
        {"a; boundary=abc\r\n", "a", "abc"},
        {"a; BoUnDaRy=Mixed", "a", "Mixed"},
        {"a; boundary =x", "a", ""},
        {"a; charset=boundary=x", "a", ""},
        {"a;;boundary=z", "a", "z"},
        // The first parameter named boundary wins.
        {"a; xboundary=1; boundary=2; boundary=3", "a", "2"},
        {"a; xboundary=1; boundary=2 ; boundary=3", "a", "2"},
        {"; boundary=b", "", "b"},
    };
    for (const auto &c : cases) {
        setContentType(c.input);
        const char *shown = c.input ? c.input : "(unset)";
        EXPECT_EQ(cgiContentType, cgiContentTypeData) << shown;
        EXPECT_EQ(std::string(cgiContentType), c.contentType) << shown;
        EXPECT_EQ(std::string(cgiMultipartBoundary), c.boundary) << shown;
        if (!c.boundary.empty()) {
            EXPECT_GE(cgiMultipartBoundary, cgiContentTypeData) << shown;
            EXPECT_LT(cgiMultipartBoundary, cgiContentTypeData + sizeof cgiContentTypeData)
                << shown;
        }
    }

    // At most 1023 characters are kept; the boundary is taken from them.
    const struct {
        std::string input;
        std::string contentType;
        std::string boundary;
    } longCases[] = {
        {x1023, x1023, ""},
        {x1023 + "y", x1023, ""},
        {x1023 + std::string(100, 'y'), x1023, ""},
        {x1010 + ";boundary=abcdefgh", x1010, "abc"},
    };
    for (const auto &c : longCases) {
        setContentType(c.input.c_str());
        EXPECT_EQ(std::string(cgiContentType), c.contentType) << c.input.size() << " characters";
        EXPECT_EQ(std::string(cgiMultipartBoundary), c.boundary) << c.input.size() << " characters";
    }
}

TEST_F(RequestEntry, ReleasingTheFormDeletesUploadFiles)
{
    // Made and recorded as the parser makes an upload's file.
    const auto upload = [this] {
        char path[1024];
        const int fd = createTempFile(dir_.file("uploadXXXXXX").c_str(), path, sizeof path);
        if (fd >= 0) close(fd);
        return std::string(fd >= 0 ? path : "");
    };
    const std::string upload1 = upload();
    const std::string upload2 = upload();
    ASSERT_FALSE(upload1.empty() || upload2.empty());
    ASSERT_TRUE(test_support::writeFile(dir_.file("other"), "data"));
    for (const std::string &path : {upload1, std::string(), upload2})
        ASSERT_TRUE(test_support::addPartEntry("f", "", path.empty() ? "" : "f.txt", "", path, 4));

    cgiFreeResources();
    EXPECT_EQ(cgiFormEntryFirst, nullptr);
    EXPECT_EQ(dir_.names(), (std::set<std::string>{"other"}));
}

// The replayed strings are heap blocks: the leak checker of the sanitizer
// build reports any that is not freed, and a second release must free
// nothing again.
TEST_F(RequestEntry, ReleasingAReplayedRequestFreesEveryRequestString)
{
    char **const restored[] = {
        &cgiServerSoftware, &cgiServerName,    &cgiGatewayInterface, &cgiServerProtocol,
        &cgiServerPort,     &cgiRequestMethod, &cgiPathInfo,         &cgiPathTranslated,
        &cgiScriptName,     &cgiQueryString,   &cgiRemoteHost,       &cgiRemoteAddr,
        &cgiAuthType,       &cgiRemoteUser,    &cgiRemoteIdent,      &cgiContentType,
        &cgiAccept,         &cgiUserAgent,     &cgiReferrer,         &cgiCookie,
    };
    for (char **s : restored) {
        *s = strdup("replayed");
        ASSERT_NE(*s, nullptr);
    }
    ASSERT_TRUE(test_support::addFormEntry("a", "1"));
    cgiRestored = 1;

    cgiFreeResources();
    EXPECT_EQ(cgiRestored, 0);
    EXPECT_EQ(cgiFormEntryFirst, nullptr);
    cgiFreeResources();
    EXPECT_EQ(cgiRestored, 0);

    // A live request's variables are not heap blocks and are left alone.
    static char live[] = "live";
    for (char **s : restored) *s = live;
    cgiFreeResources();
    for (char **s : restored) EXPECT_EQ(*s, live);
    cgiContentType = cgiContentTypeData;
}
