// namespace_sandbox.h - the programs as they are built, fixed paths
// included, run inside a private mount and network namespace: a tmpfs over
// /tmp and over the settings folder, the namespace's own loopback for the
// daemon port.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "build_config.h"
#include "files.h"

namespace test_support {

// Enters fresh mount and network namespaces, brings up their loopback and
// puts a fresh tmpfs over /tmp (the tree the tests run from stays
// reachable). Returns false (with a message on stderr) when that is not
// permitted.
bool enterPrivateNamespaces();

// Mounts a tmpfs at `dir`, creating the folder first (inside an outer
// tmpfs over its nearest existing ancestor when it does not exist).
// `options` are tmpfs mount data such as "size=4k".
bool mountTmpfs(const std::string &dir, const char *options = nullptr);
bool unmount(const std::string &dir);
bool remountReadOnly(const std::string &dir);

// The files named from the runtime's temporary-file template that exist.
std::vector<std::string> uploadFiles();

// A UDP socket bound where the management daemon listens.
class DaemonPort {
public:
    DaemonPort(const char *address, uint16_t port);
    ~DaemonPort();
    DaemonPort(const DaemonPort &) = delete;
    DaemonPort &operator=(const DaemonPort &) = delete;
    bool ok() const { return fd_ >= 0; }
    // Every datagram that has arrived so far.
    std::vector<std::string> drain();

private:
    int fd_ = -1;
};

inline const std::string settingsFile = cgic::detail::config::settings_file;
inline const std::string settingsDir = dirName(settingsFile);

// A test of the programs as they ship: a tmpfs over the settings folder
// for each test, and a receiver where the management daemon listens.
class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mountTmpfs(settingsDir)) << settingsDir;
        ASSERT_TRUE(daemon.ok());
    }
    void TearDown() override { unmount(settingsDir); }

    DaemonPort daemon{cgic::detail::config::daemon_address, cgic::detail::config::daemon_port};
};

} // namespace test_support
