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

using test_support::settingsDir;
using test_support::settingsFile;

class ServedPage : public test_support::DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        if (HasFatalFailure()) return;
        server = std::make_unique<WebServer>();
        ASSERT_TRUE(server->ready()) << "lighttpd did not start:\n" << server->errorLog();
    }
    void TearDown() override
    {
        if (HasFailure() && server)
            std::fprintf(stderr, "lighttpd's log:\n%s", server->errorLog().c_str());
        server.reset();
        DeviceTest::TearDown();
    }

    std::unique_ptr<WebServer> server;
};

} // namespace e2e
