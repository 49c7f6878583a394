// browser_test.cpp - the settings page in Debian's Chromium, headless,
// driven by settings_page.mjs (playwright-core) against lighttpd inside
// the test's namespaces. The screenshots land in the build folder:
// tests/e2e/artifacts/settings-page*.png.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "served_page.h"

namespace e2e {
namespace {

struct Scenario {
    const char *name;        // as settings_page.mjs knows it
    unsigned storedCtrlType; // a record with this kind is stored first; 0: no file
    bool readOnlySettings;   // the settings folder cannot be written
    size_t datagrams;        // notifications the scenario causes
};

void PrintTo(const Scenario &s, std::ostream *os)
{
    *os << s.name;
}

const Scenario scenarios[] = {
    {"round-trip", 0, false, 1},
    {"warnings", 0, false, 1},
    {"contrast", 0, false, 1},
    // A stored kind of no choice adds the selection's message.
    {"phone", 7, false, 0},
    {"foreign-record", 7, false, 0},
    {"failed-save", 0, true, 0},
    // Another site's forms and images change nothing; the own save does.
    {"cross-site", 1, false, 1},
};

class Browser : public ServedPage, public ::testing::WithParamInterface<Scenario> {};

TEST_P(Browser, DrivesThePage)
{
    const Scenario &s = GetParam();
    ASSERT_EQ(access("/usr/bin/chromium", X_OK), 0)
        << "Chromium is missing: bash scripts/setup-deps.sh test";
    ASSERT_EQ(access(SOURCE_DIR "/tests/e2e/node_modules/playwright-core", R_OK), 0)
        << "playwright-core is missing: bash scripts/setup-deps.sh test";
    mkdir(ARTIFACT_DIR, 0755);
    if (s.storedCtrlType) {
        std::string record(267, '\0');
        record[0] = static_cast<char>(s.storedCtrlType);
        ASSERT_TRUE(test_support::writeFile(settingsFile, record));
    }
    if (s.readOnlySettings) {
        ASSERT_TRUE(test_support::remountReadOnly(settingsDir));
    }

    const test_support::ProgramRun run = test_support::runCommand(
        {NODE, SOURCE_DIR "/tests/e2e/settings_page.mjs", url("/"), s.name, ARTIFACT_DIR},
        {"PATH=/usr/bin:/bin", "HOME=/tmp"}, 120);
    EXPECT_EQ(run.status, 0) << run.out;
    if (run.status == 0) std::fputs(run.out.c_str(), stdout); // what was measured

    const auto datagrams = daemon.drain();
    EXPECT_EQ(datagrams.size(), s.datagrams) << "one notification per save the page made";
    if (!datagrams.empty()) {
        std::string notified = test_support::readFile(settingsFile);
        notified.insert(notified.begin(), '\x0c'); // the message type, then the record
        EXPECT_EQ(datagrams.back(), notified) << "the daemon hears of the record in the file";
    }
}

INSTANTIATE_TEST_SUITE_P(SettingsPage, Browser, ::testing::ValuesIn(scenarios),
                         [](const ::testing::TestParamInfo<Scenario> &row) {
                             std::string name = row.param.name;
                             for (char &c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

} // namespace
} // namespace e2e
