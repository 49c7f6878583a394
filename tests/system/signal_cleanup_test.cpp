// signal_cleanup_test.cpp - a signal that ends a request leaves no
// temporary file behind: audrelay with a 4 MiB upload signalled half way
// through the body and during its reply's pause, a replayed upload, a
// page's own handler, and a reader that goes away.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "build_config.h"
#include "namespace_sandbox.h"
#include "process.h"

using test_support::ChildOptions;
using test_support::ChildProcess;
using test_support::settingsDir;

namespace {

const std::string boundary = "----WebKitFormBoundarySig4MiBUpload";
const size_t uploadSize = 4 * 1024 * 1024;

// A save as a browser posts it: two fields around a file of `size` bytes.
std::string uploadBody(size_t size = uploadSize)
{
    std::string body =
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"ctrl_type\"\r\n\r\n1\r\n";
    body += "--" + boundary +
            "\r\nContent-Disposition: form-data; name=\"attachment\"; filename=\"big.bin\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\n";
    std::string file(size, '\0');
    for (size_t i = 0; i < file.size(); i++) file[i] = static_cast<char>(i * 131 % 251);
    body += file + "\r\n--" + boundary +
            "\r\nContent-Disposition: form-data; name=\"udp_port\"\r\n\r\n8000\r\n--" + boundary +
            "--\r\n";
    return body;
}

std::vector<std::string> uploadEnv(size_t length, const std::string &query = "")
{
    return {"REQUEST_METHOD=POST", "CONTENT_TYPE=multipart/form-data; boundary=" + boundary,
            "CONTENT_LENGTH=" + std::to_string(length), "QUERY_STRING=" + query};
}

// Waits (a generous deadline, not a measurement) until `done` holds.
template <class Condition>
bool waitFor(Condition done, double seconds = 60)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

long long fileSize(const std::string &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// Size of the one upload file there is, or -1.
long long oneUploadSize()
{
    const auto files = test_support::uploadFiles();
    if (files.size() != 1) return -1;
    return fileSize(test_support::dirName(cgic::detail::config::temp_template) + "/" + files[0]);
}

// Signals whose default action ends the process, each of which the
// runtime answers by removing the request's files first.
struct NamedSignal {
    int number;
    const char *name;
};
const NamedSignal endingSignals[] = {
    {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"},   {SIGHUP, "SIGHUP"},           {SIGPIPE, "SIGPIPE"},
    {SIGALRM, "SIGALRM"}, {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"},         {SIGQUIT, "SIGQUIT"},
    {SIGXCPU, "SIGXCPU"}, {SIGXFSZ, "SIGXFSZ"}, {SIGVTALRM, "SIGVTALRM"},     {SIGPROF, "SIGPROF"},
    {SIGPOLL, "SIGPOLL"}, {SIGPWR, "SIGPWR"},   {SIGRTMIN + 2, "SIGRTMIN+2"},
};

// Whether `sig` reaches the program as sent. Programs of another build
// run under qemu-user started from here, which keeps this machine's
// real-time signals for itself and passes them on as others.
bool reachesTheProgram(int sig)
{
    return sig < SIGRTMIN || !test_support::programsOfAnotherBuild();
}

// Ends `child` with `sig` and expects it killed by that signal with no
// upload file left.
void expectEndsCleanly(ChildProcess &child, int sig)
{
    ASSERT_TRUE(child.sendSignal(sig));
    EXPECT_EQ(child.waitExit(60), -1) << "the program ends by the signal, not by exiting";
    EXPECT_EQ(child.termSignal(), sig);
    EXPECT_TRUE(test_support::uploadFiles().empty()) << "no upload file is left behind";
    // The next case starts from an empty folder either way.
    for (const std::string &name : test_support::uploadFiles())
        unlink((test_support::dirName(cgic::detail::config::temp_template) + "/" + name).c_str());
}

class SignalCleanup : public test_support::DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(test_support::uploadFiles().empty());
    }

    const std::string body = uploadBody();
};

TEST_F(SignalCleanup, SignalHalfWayThroughTheBodyRemovesTheUpload)
{
    const size_t half = body.size() / 2;
    for (const NamedSignal &s : endingSignals) {
        if (!reachesTheProgram(s.number)) continue;
        SCOPED_TRACE(s.name);
        ChildProcess child(test_support::programCommand(AUDRELAY), uploadEnv(body.size()),
                           {.pipeInput = true, .defaultSignals = true});
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(child.writeInput(std::string_view(body).substr(0, half)));
        // What was written has reached the file, all but what the pipe and
        // the parser's block may still hold.
        ASSERT_TRUE(waitFor([&] { return oneUploadSize() >= static_cast<long long>(half / 2); }))
            << "one upload file, being written";
        expectEndsCleanly(child, s.number);
    }
}

// The settings writer never reads uploads: they are gone before its
// one-second pause, and a signal then has nothing left to remove.
TEST_F(SignalCleanup, WriterDropsItsUploadBeforeThePause)
{
    for (const NamedSignal &s : endingSignals) {
        if (!reachesTheProgram(s.number)) continue;
        SCOPED_TRACE(s.name);
        ChildProcess child(test_support::programCommand(AUDRELAY), uploadEnv(body.size()),
                           {.pipeInput = true, .defaultSignals = true});
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(child.writeInput(body));
        child.closeInput();
        // The datagram goes out right before the one-second pause.
        ASSERT_TRUE(waitFor([&] { return !daemon.drain().empty(); }));
        EXPECT_TRUE(test_support::uploadFiles().empty()) << "the upload is gone before the pause";
        expectEndsCleanly(child, s.number);
        EXPECT_EQ(child.output(), "") << "ended before the reply";
    }
}

// The web server's way to say the client is gone: the reply finds no
// reader. The request ends by SIGPIPE, or, where the server started it
// with SIGPIPE ignored, normally with a failed write; both clean up.
TEST_F(SignalCleanup, ReaderGoneLeavesNothing)
{
    for (const bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "SIGPIPE ignored" : "SIGPIPE default");
        ChildProcess child(test_support::programCommand(AUDRELAY), uploadEnv(body.size()),
                           {.pipeInput = true, .defaultSignals = !ignored});
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(child.writeInput(body));
        child.closeInput();
        ASSERT_TRUE(waitFor([&] { return !daemon.drain().empty(); }));
        child.closeOutput();
        const int status = child.waitExit(60);
        if (ignored) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(child.termSignal(), 0);
        } else {
            EXPECT_EQ(status, -1);
            EXPECT_EQ(child.termSignal(), SIGPIPE);
        }
        EXPECT_TRUE(test_support::uploadFiles().empty());
    }
}

// An ignored signal stays ignored: the request goes on and ends normally.
TEST_F(SignalCleanup, SignalIgnoredAtStartStaysIgnored)
{
    ChildProcess child(test_support::programCommand(AUDRELAY), uploadEnv(body.size()),
                       {.pipeInput = true, .defaultSignals = false}); // SIGPIPE ignored
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.writeInput(body));
    child.closeInput();
    ASSERT_TRUE(waitFor([&] { return !daemon.drain().empty(); }));
    ASSERT_TRUE(child.sendSignal(SIGPIPE));
    EXPECT_EQ(child.waitExit(60), 0);
    EXPECT_EQ(child.output(), "Content-type: text/plain\r\n\r\n{\"success\":\"true\"}");
    EXPECT_TRUE(test_support::uploadFiles().empty());
}

// A page that waits with its request's upload in place, as `query` asks.
class WaitingPage {
public:
    WaitingPage(const std::string &query, const std::string &body)
        : child_(test_support::programCommand(SIGNAL_PAGE), uploadEnv(body.size(), query),
                 {.pipeInput = true, .defaultSignals = true})
    {
        child_.writeInput(body);
        child_.closeInput();
    }
    bool ready() { return child_.waitForOutput("ready\n", 60); }
    ChildProcess &child() { return child_; }

private:
    ChildProcess child_;
};

// The upload restored by a replay is removed as well; the live request's
// own upload was released by the replay already.
TEST_F(SignalCleanup, SignalRemovesAReplayedUpload)
{
    const std::string capture = settingsDir + "/request.capture";
    const std::string small = uploadBody(1000);
    {
        WaitingPage saving("capture=" + capture, small);
        EXPECT_EQ(saving.child().waitExit(60), 0);
    }
    ASSERT_GT(fileSize(capture), 0);
    ASSERT_TRUE(test_support::uploadFiles().empty());
    for (const NamedSignal &s : endingSignals) {
        if (!reachesTheProgram(s.number)) continue;
        SCOPED_TRACE(s.name);
        // The live request carries an upload too; the replay replaces it.
        WaitingPage page("replay=" + capture, body);
        ASSERT_TRUE(page.ready());
        ASSERT_EQ(test_support::uploadFiles().size(), 1u) << "the replayed upload";
        EXPECT_EQ(oneUploadSize(), 1000);
        expectEndsCleanly(page.child(), s.number);
    }
}

// A page's own handler replaces the runtime's for its signal and removes
// the files through cgiRemoveTempFiles; other signals keep the runtime's.
TEST_F(SignalCleanup, PageHandlerRemovesTheUploadThroughTheRuntime)
{
    {
        WaitingPage page("own", body);
        ASSERT_TRUE(page.ready());
        ASSERT_EQ(oneUploadSize(), static_cast<long long>(uploadSize));
        ASSERT_TRUE(page.child().sendSignal(SIGUSR1));
        EXPECT_EQ(page.child().waitExit(60), 42) << "the page's handler ran";
        EXPECT_TRUE(test_support::uploadFiles().empty());
    }
    {
        WaitingPage page("own", body);
        ASSERT_TRUE(page.ready());
        ASSERT_EQ(oneUploadSize(), static_cast<long long>(uploadSize));
        expectEndsCleanly(page.child(), SIGTERM);
    }
}

// A page that ends with exit() from its handler leaves no upload file.
TEST_F(SignalCleanup, ExitFromTheHandlerRemovesTheUpload)
{
    WaitingPage page("exit", body);
    EXPECT_EQ(page.child().waitExit(60), 3);
    EXPECT_TRUE(test_support::uploadFiles().empty());
}

// A worker the page forks inherits the handlers and the record of the
// upload, but the file is its parent's: killed by a signal or calling
// exit(), the worker leaves it; the parent reads it whole afterwards and
// removes it at its own end.
TEST_F(SignalCleanup, ForkedWorkerLeavesItsParentsUpload)
{
    for (const char *query : {"worker", "worker-exit"}) {
        SCOPED_TRACE(query);
        WaitingPage page(query, body);
        if (std::string(query) == "worker") {
            ASSERT_TRUE(page.child().waitForOutput("\n", 60));
            const std::string line = page.child().output();
            ASSERT_EQ(line.rfind("worker ", 0), 0u) << line;
            const pid_t worker = static_cast<pid_t>(std::stol(line.substr(7)));
            ASSERT_EQ(oneUploadSize(), static_cast<long long>(uploadSize));
            ASSERT_EQ(kill(worker, SIGTERM), 0);
        }
        EXPECT_EQ(page.child().waitExit(60), 0);
        EXPECT_NE(page.child().output().find("upload " + std::to_string(uploadSize) + " bytes\n"),
                  std::string::npos)
            << page.child().output();
        EXPECT_TRUE(test_support::uploadFiles().empty()) << "the parent removed it at its end";
    }
}

} // namespace
