// serve_script_test.cpp - the main job, scripts/serve.sh, as a person runs
// it: it builds the development variant, serves the page, shows each save
// through the daemon monitor, and stops with `serve.sh stop`; with its
// port taken it says so in one line and fails before it shows an address.
// It runs in a copy of the source tree on a tmpfs of the test's
// namespace, so neither the source tree nor a server that a person runs
// on the same machine is disturbed.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <ostream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "namespace_sandbox.h"
#include "process.h"
#include "web_server.h"

namespace e2e {
namespace {

const std::vector<std::string> scriptEnv = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "HOME=/tmp"};

// A copy of the source tree (without its builds) on a tmpfs of the test's
// namespace, for the time of one test: the script builds, keeps its
// settings and runs its server there, and the source tree is left as it
// is.
class ScriptTree {
public:
    ScriptTree()
    {
        mkdir(root.c_str(), 0755);
        ok_ = test_support::mountTmpfs(root) &&
              test_support::runCommand({"/bin/sh", "-c",
                                        "tar -C \"$0\" --exclude=./build --exclude=./.git "
                                        "--exclude=node_modules -cf - . | tar -C \"$1\" -xf -",
                                        SOURCE_DIR, root},
                                       scriptEnv, 120)
                      .status == 0;
    }
    ~ScriptTree() { test_support::unmount(root); }
    ScriptTree(const ScriptTree &) = delete;
    ScriptTree &operator=(const ScriptTree &) = delete;
    bool ok() const { return ok_; }

    static inline const std::string root = "/tmp/serve-tree";
    static inline const std::string script = root + "/scripts/serve.sh";
    static inline const std::string stateDir = root + "/build/state";
    static inline const std::string runDir = root + "/build/serve";

private:
    bool ok_ = false;
};

bool pidFilesLeft()
{
    bool left = false;
    for (const char *pidFile : {"/lighttpd.pid", "/cntmon.pid"}) {
        bool exists = true;
        test_support::readFile(ScriptTree::runDir + pidFile, &exists);
        left = left || exists;
    }
    return left;
}

TEST(MainJob, ServesThePageUntilStopped)
{
    const ScriptTree tree;
    ASSERT_TRUE(tree.ok());
    test_support::ChildProcess serve({"/bin/bash", ScriptTree::script}, scriptEnv);
    ASSERT_TRUE(serve.waitForOutput("Settings page:  " + url("/") + "\n", 900)) << serve.output();

    const HttpReply page = http({}, "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<title>Audio device control</title>"), std::string::npos);

    const HttpReply saved =
        http({"--data", "udp_ip=192.168.1.100&input_mute_cmd=0D"}, "/cgi-bin/audrelay");
    EXPECT_EQ(saved.body, "{\"success\":\"true\"}") << saved.raw;
    EXPECT_EQ(test_support::readFile(ScriptTree::stateDir + "/thirdAudcfg").size(), 267u)
        << "the development variant keeps its settings in build/state";
    EXPECT_TRUE(serve.waitForOutput("  udp_ip               192.168.1.100 (0xC0A80164)\n", 10))
        << "the monitor shows the save:\n"
        << serve.output();
    EXPECT_NE(http({}, "/cgi-bin/getaudrelay").body.find("\"input_mute_cmd\":\"0D\""),
              std::string::npos);

    const test_support::ProgramRun stop =
        test_support::runCommand({"/bin/bash", ScriptTree::script, "stop"}, scriptEnv);
    EXPECT_EQ(stop.status, 0) << stop.out;
    EXPECT_EQ(serve.waitExit(10), 0) << serve.output();
    EXPECT_EQ(http({}, "/").status, 0) << "nothing answers after the stop";
    EXPECT_FALSE(pidFilesLeft());
}

// What holds the page's port when serve.sh starts.
enum class Holder {
    WebServer,      // another lighttpd serving pages there
    SilentListener, // a program that accepts connections and never answers
    BoundSocket,    // a socket bound there that does not listen: only the
                    // server's own bind finds the port taken
};

struct TakenPort {
    const char *name;
    Holder holder;
};

void PrintTo(const TakenPort &t, std::ostream *os)
{
    *os << t.name;
}

const TakenPort takenPorts[] = {
    {"AnotherWebServer", Holder::WebServer},
    {"SilentListener", Holder::SilentListener},
    {"BoundNotListening", Holder::BoundSocket},
};

// A TCP socket on 127.0.0.1:httpPort, listening or only bound.
class PortHolder {
public:
    explicit PortHolder(bool listening) : fd_(socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(httpPort);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
              (!listening || listen(fd_, 8) == 0);
    }
    ~PortHolder()
    {
        if (fd_ >= 0) close(fd_);
    }
    PortHolder(const PortHolder &) = delete;
    PortHolder &operator=(const PortHolder &) = delete;
    bool ok() const { return ok_; }

private:
    int fd_;
    bool ok_ = false;
};

class TakenPortTest : public ::testing::TestWithParam<TakenPort> {};

TEST_P(TakenPortTest, FailsInOneLineBeforeAnyAddress)
{
    const ScriptTree tree;
    ASSERT_TRUE(tree.ok());
    std::unique_ptr<WebServer> server;
    std::unique_ptr<PortHolder> socketHolder;
    if (GetParam().holder == Holder::WebServer) {
        server = std::make_unique<WebServer>();
        ASSERT_TRUE(server->ready()) << server->errorLog();
    } else {
        socketHolder = std::make_unique<PortHolder>(GetParam().holder == Holder::SilentListener);
        ASSERT_TRUE(socketHolder->ok());
    }

    // Standard error joins standard output, in the order written.
    const test_support::ProgramRun run = test_support::runCommand(
        {"/bin/bash", "-c", "exec bash \"$0\" 2>&1", ScriptTree::script}, scriptEnv,
        900);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(run.out.find("Settings page"), std::string::npos) << run.out;
    // The script's own words: one line, the last, naming the port and
    // what to do.
    const std::string said =
        "serve.sh: port 8080 on 127.0.0.1 is taken by another program; "
        "start on another port: AUDRELAY_HTTP_PORT=8081 bash scripts/serve.sh\n";
    ASSERT_GE(run.out.size(), said.size()) << run.out;
    EXPECT_EQ(run.out.substr(run.out.size() - said.size()), said) << run.out;
    size_t lines = 0;
    for (size_t at = 0; (at = run.out.find("serve.sh: ", at)) != std::string::npos; at++) lines++;
    EXPECT_EQ(lines, 1u) << run.out;
    EXPECT_FALSE(pidFilesLeft()) << "what the script started is ended";
    if (server) {
        EXPECT_EQ(http({}, "/").status, 200) << "the other server keeps serving";
    }
}

INSTANTIATE_TEST_SUITE_P(MainJob, TakenPortTest, ::testing::ValuesIn(takenPorts),
                         [](const ::testing::TestParamInfo<TakenPort> &row) {
                             return std::string(row.param.name);
                         });

} // namespace
} // namespace e2e
