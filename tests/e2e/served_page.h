// served_page.h - the fixture of the end-to-end tests: a tmpfs over the
// device's settings folder, a receiver on the management daemon's port and
// lighttpd serving the page and the programs, all inside the namespaces
// that the test process entered.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "build_config.h"
#include "namespace_sandbox.h"
#include "web_server.h"

namespace e2e {

inline const std::string settingsFile = cgic::detail::config::settings_file;
inline const std::string settingsDir = sandbox::dirName(settingsFile);

class ServedPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sandbox::mountTmpfs(settingsDir)) << settingsDir;
        ASSERT_TRUE(daemon.ok());
        server = std::make_unique<WebServer>();
        ASSERT_TRUE(server->ready()) << "lighttpd did not start:\n" << server->errorLog();
    }
    void TearDown() override
    {
        if (HasFailure() && server) std::fprintf(stderr, "lighttpd's log:\n%s", server->errorLog().c_str());
        server.reset();
        sandbox::unmount(settingsDir);
    }

    sandbox::DaemonPort daemon{cgic::detail::config::daemon_address, cgic::detail::config::daemon_port};
    std::unique_ptr<WebServer> server;
};

} // namespace e2e
