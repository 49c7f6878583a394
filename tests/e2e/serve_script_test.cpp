// serve_script_test.cpp - the main job, scripts/serve.sh, as a person runs
// it: it builds the development variant, serves the page, shows each save
// through the daemon monitor, and stops with `serve.sh stop`. Its settings
// folder and run folder are tmpfs mounts of the test's namespace, so a
// server that a person runs on the same machine is not disturbed.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "namespace_sandbox.h"
#include "process.h"
#include "web_server.h"

namespace e2e {
namespace {

const std::string stateDir = SOURCE_DIR "/build/state";
const std::string runDir = SOURCE_DIR "/build/serve";
const std::vector<std::string> scriptEnv = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "HOME=/tmp"};

TEST(MainJob, ServesThePageUntilStopped)
{
    for (const std::string &dir : {stateDir, runDir}) {
        mkdir(dir.c_str(), 0755); // on the real disk, so the mount does not hide build/
        ASSERT_TRUE(test_support::mountTmpfs(dir)) << dir;
    }
    test_support::ChildProcess serve({"/bin/bash", SOURCE_DIR "/scripts/serve.sh"}, scriptEnv);
    ASSERT_TRUE(serve.waitForOutput("Settings page:  " + url("/") + "\n", 900)) << serve.output();

    const HttpReply page = http({}, "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<title>Audio device control</title>"), std::string::npos);

    const HttpReply saved =
        http({"--data", "udp_ip=192.168.1.100&input_mute_cmd=0D"}, "/cgi-bin/audrelay");
    EXPECT_EQ(saved.body, "{\"success\":\"true\"}") << saved.raw;
    EXPECT_EQ(test_support::readFile(stateDir + "/thirdAudcfg").size(), 267u)
        << "the development variant keeps its settings in build/state";
    EXPECT_TRUE(serve.waitForOutput("  udp_ip               192.168.1.100 (0xC0A80164)\n", 10))
        << "the monitor shows the save:\n"
        << serve.output();
    EXPECT_NE(http({}, "/cgi-bin/getaudrelay").body.find("\"input_mute_cmd\":\"0D\""),
              std::string::npos);

    const test_support::ProgramRun stop =
        test_support::runCommand({"/bin/bash", SOURCE_DIR "/scripts/serve.sh", "stop"}, scriptEnv);
    EXPECT_EQ(stop.status, 0) << stop.out;
    EXPECT_EQ(serve.waitExit(10), 0) << serve.output();
    EXPECT_EQ(http({}, "/").status, 0) << "nothing answers after the stop";
    for (const char *pidFile : {"/lighttpd.pid", "/cntmon.pid"}) {
        bool left = true;
        test_support::readFile(runDir + pidFile, &left);
        EXPECT_FALSE(left) << pidFile << " is left behind";
    }

    for (const std::string &dir : {stateDir, runDir}) test_support::unmount(dir);
}

} // namespace
} // namespace e2e
