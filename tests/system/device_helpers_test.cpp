// device_helpers_test.cpp - the EEPROM transfers against the fixed device
// path and the notification datagram on the daemon's loopback port.
#include <gtest/gtest.h>

#include <string>

#include "build_config.h"
#include "cgidef.h"
#include "namespace_sandbox.h"

namespace {

// The device path is fixed at build time, so the tests change what lies at that path instead of
// passing another one.
const std::string eepromDevice = cgic::detail::config::eeprom_device;
const std::string eepromDir = test_support::dirName(eepromDevice);

class Eeprom : public ::testing::Test {
protected:
    // A tmpfs over the device folder (in this namespace only) with a
    // regular file of 64 bytes in place of the device.
    void SetUp() override
    {
        // The tmpfs has to be mounted before the file is written, or the 64 filler bytes would
        // land on the real folder.
        ASSERT_TRUE(test_support::mountTmpfs(eepromDir));
        ASSERT_TRUE(test_support::writeFile(eepromDevice, std::string(64, '\xee')));
    }
    void TearDown() override { test_support::unmount(eepromDir); }
};

TEST_F(Eeprom, WritesAndReadsAtOffset)
{
    // Reading 6 bytes from offset 9 spans the 4 written bytes at 10..13 plus one untouched filler
    // byte on each side: 0xee, a, b, c, d, 0xee.
    EXPECT_EQ(cgi_write_eeprom(10, "abcd", 4), CGI_SUCCESS);
    char buf[6] = {};
    EXPECT_EQ(cgi_read_eeprom(9, buf, 6), CGI_SUCCESS);
    EXPECT_EQ(std::string(buf, 6), "\xee"
                                   "abcd\xee");
    // The write changes bytes in place: it neither truncates nor extends the 64-byte file.
    EXPECT_EQ(test_support::readFile(eepromDevice).size(), 64u);
}

TEST_F(Eeprom, Failures)
{
    char buf[8];
    // A negative offset makes the seek fail, and both calls report that with the same code as a
    // failed open.
    EXPECT_EQ(cgi_read_eeprom(-1, buf, 4), CGI_OPEN_FILE_FAILED) << "a failed seek";
    EXPECT_EQ(cgi_write_eeprom(-1, buf, 4), CGI_OPEN_FILE_FAILED);
    // 60 + 8 = 68 is past the 64-byte end, so the short read of 4 bytes counts as a failure.
    EXPECT_EQ(cgi_read_eeprom(60, buf, 8), CGI_READ_FILE_FAILED) << "only 4 bytes remain";
    ASSERT_EQ(unlink(eepromDevice.c_str()), 0);
    EXPECT_EQ(cgi_read_eeprom(0, buf, 4), CGI_OPEN_FILE_FAILED);
    EXPECT_EQ(cgi_write_eeprom(0, buf, 4), CGI_OPEN_FILE_FAILED);
    EXPECT_TRUE(test_support::listDir(eepromDir).empty()) << "the device is never created";
}

TEST(DaemonNotification, DatagramIsTypeByteThenPayload)
{
    test_support::DaemonPort daemon(cgic::detail::config::daemon_address,
                                    cgic::detail::config::daemon_port);
    ASSERT_TRUE(daemon.ok());
    std::string payload(1024, '\0');
    for (size_t i = 0; i < payload.size(); i++) payload[i] = static_cast<char>(i * 7);

    // A null payload of length 0 still sends a datagram holding only the type byte.
    SendDataToCntMgmt(CNT_CGI_MSG_TYPE_SET_RF_LINK_CFG, nullptr, 0);
    SendDataToCntMgmt(CNT_CGI_MSG_TYPE_TRD_AUD_CFG, payload.data(), 1023);
    // With 1023 accepted and 1024 refused, 1023 bytes is the largest payload that goes out.
    SendDataToCntMgmt(CNT_CGI_MSG_TYPE_TRD_AUD_CFG, payload.data(), 1024); // too long: nothing
    SendDataToCntMgmt(CNT_CGI_MSG_TYPE_TRD_AUD_CFG, nullptr, 5);           // no payload: nothing
    SendDataToCntMgmt(CNT_CGI_MSG_TYPE_SET_SYS_CFG, payload.data(), 3);

    const auto got = daemon.drain();
    // The two refused calls send nothing, so three datagrams arrive, in the order they were sent.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], std::string("\x0b"));
    EXPECT_EQ(got[1], std::string("\x0c") + payload.substr(0, 1023));
    EXPECT_EQ(got[2], std::string(1, '\0') + payload.substr(0, 3));
}

TEST(DaemonNotification, ReturnsWithNoDaemonListening)
{
    // The size of one settings record, as the programs send it.
    const char record[267] = {};
    SendDataToCntMgmt(CNT_CGI_MSG_TYPE_TRD_AUD_CFG, record, sizeof record);
    // The port is bound only after the send, so an empty drain shows that the send returned
    // without waiting for a listener and nothing was queued for later.
    test_support::DaemonPort late(cgic::detail::config::daemon_address,
                                  cgic::detail::config::daemon_port);
    ASSERT_TRUE(late.ok());
    EXPECT_TRUE(late.drain().empty());
}

} // namespace
