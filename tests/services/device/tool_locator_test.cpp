/*
 * Checks which copy of a command-line tool ToolLocator picks and what it reports when none will
 * do. The fixture offers a helpers folder and two search folders; a test installs fake tools with
 * chosen version banners, builds a locator from the options, and compares the path tool() returns
 * or the ToolError it throws. The fake tools' call logs show whether a copy was run at all. The
 * last test covers version parsing and comparison by themselves.
 */
#include "device_fixture.h"

#include "l10n/device_tool_hints.h"
#include "services/device/tool_locator.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <optional>

using namespace lumaret;
using namespace lumaret::test;
using namespace std::chrono_literals;

namespace {

const QString kTool = QStringLiteral("ideviceinfo");

FakeTool withBanner(const QString &banner, bool onStderr = false)
{
    FakeTool t;
    t.banner = banner;
    t.bannerOnStderr = onStderr;
    return t;
}

class ToolLocatorTest : public DeviceFixture {
protected:
    // Takes part where a test sets helpersDir to it; twoFolders() does not.
    FakeTools helpers{temp.path(QStringLiteral("app/Helpers"))};
    FakeTools first{temp.path(QStringLiteral("opt-homebrew"))};
    FakeTools second{temp.path(QStringLiteral("usr-local"))};

    DeviceToolOptions twoFolders() const
    {
        DeviceToolOptions o = options();
        // The order counts: on equal versions the earlier folder wins.
        o.searchDirs = {first.dir(), second.dir()};
        return o;
    }
    ToolLocator locator(const DeviceToolOptions &o) const
    {
        // A real process runner, so a version probe really starts the fake tool.
        return ToolLocator(o, std::make_shared<SystemProcessRunner>(), texts());
    }
};

struct VersionCase {
    const char *name;
    QString firstBanner;  // empty: the copy prints no version
    QString secondBanner;
    bool secondOnStderr;
    int expectFolder;  // 1 or 2
};

TEST_F(ToolLocatorTest, HighestVersionWinsAndTheEarlierFolderOnATie)
{
    // A missing part counts as zero, so 1.4 and 1.4.0 tie and the first folder wins. A copy
    // without a version loses to one that has any.
    const VersionCase cases[] = {
        {"newer copy later", "ideviceinfo 1.3.0", "ideviceinfo 1.4.1", false, 2},
        {"equal versions", "ideviceinfo 1.4.0", "ideviceinfo 1.4.0", false, 1},
        {"two numbers equal three", "ideviceinfo 1.4", "ideviceinfo 1.4.0", false, 1},
        {"banner on stderr", "ideviceinfo 1.4.0", "ideviceinfo 1.5.2", true, 2},
        {"silent copy loses", "", "ideviceinfo 1.4.0", false, 2},
    };
    for (const VersionCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Both copies are removed so that nothing of the previous case remains.
        QFile::remove(first.path(kTool));
        QFile::remove(second.path(kTool));
        first.install(kTool, withBanner(c.firstBanner));
        second.install(kTool, withBanner(c.secondBanner, c.secondOnStderr));
        const QString expected = (c.expectFolder == 1 ? first : second).path(kTool);
        // A new locator for each case, so the answer cannot come from versions that an earlier one
        // remembered.
        EXPECT_EQ(locator(twoFolders()).tool(kTool), expected);
    }
}

TEST_F(ToolLocatorTest, HelpersCopyIsUsedWithoutVersionCheck)
{
    // The helpers' copy is the older one, 0.9.0 against 1.9.0, so a comparison of versions would
    // pick the wrong path.
    helpers.install(kTool, withBanner(QStringLiteral("ideviceinfo 0.9.0")));
    first.install(kTool, withBanner(QStringLiteral("ideviceinfo 1.9.0")));
    DeviceToolOptions o = twoFolders();
    o.helpersDir = helpers.dir();
    EXPECT_EQ(locator(o).tool(kTool), helpers.path(kTool));
    // An empty log shows that the copy was not even started to ask its version.
    EXPECT_TRUE(helpers.calls(kTool).isEmpty());
    EXPECT_TRUE(first.calls(kTool).isEmpty()) << "fixed folders are not searched";
}

// What tool() gives for the copy in the search folder: its path, or the ToolError's kind, title
// and text.
struct Lookup {
    QString path;
    std::optional<ToolError::Kind> kind;
    QString title;
    QString message;
};

Lookup lookUp(const ToolLocator &l, const QString &name)
{
    // Turns the exception into a value, so that one set of checks fits both outcomes. On success
    // `kind` is empty and just the path is filled in.
    try {
        return {l.tool(name), std::nullopt, {}, {}};
    } catch (const ToolError &e) {
        return {{}, e.kind(), e.title(), e.message()};
    }
}

// The default minimum is Debian 12's release: its idevice_id banner is accepted, an older one
// and a copy that prints nothing are too old (never "missing"), and no copy at all is missing.
TEST_F(ToolLocatorTest, DebiansToolsAreAcceptedAndOlderOnesAreTooOldNotMissing)
{
    const QString name = QStringLiteral("idevice_id");
    const AppLocalizations &t = texts();
    struct Case {
        const char *name;
        // An empty text is not the same as nullopt: the copy is there but prints no version, which
        // gives TooOld with "0" as the version found.
        std::optional<QString> banner;  // nullopt: no copy at all
        std::optional<ToolError::Kind> kind;
        QString title;
        QString message;
    };
    // 1.3.0 is the boundary and is itself accepted. In 1.3.1-4-gdeadbee the part after the three
    // numbers does not get in the way.
    const Case cases[] = {
        {"Debian 12's release", QStringLiteral("idevice_id 1.3.0"), std::nullopt, {}, {}},
        {"a later one", QStringLiteral("idevice_id 1.3.1-4-gdeadbee"), std::nullopt, {}, {}},
        {"one release too old", QStringLiteral("idevice_id 1.2.0"), ToolError::Kind::TooOld,
         t.deviceToolTooOldTitle(), t.deviceToolTooOld("1.2.0", "1.3.0", installToolCommand())},
        {"no version printed", QString(), ToolError::Kind::TooOld, t.deviceToolTooOldTitle(),
         t.deviceToolTooOld("0", "1.3.0", installToolCommand())},
        {"no copy", std::nullopt, ToolError::Kind::Missing, t.deviceToolMissingTitle(),
         t.deviceToolNotFoundMac(name, installToolCommand())},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(tools.path(name));
        if (c.banner)
            tools.install(name, withBanner(*c.banner));
        const Lookup got = lookUp(locator(options()), name);
        EXPECT_EQ(got.kind, c.kind);
        EXPECT_EQ(got.path, c.kind ? QString() : tools.path(name));
        EXPECT_EQ(got.title, c.title);
        EXPECT_EQ(got.message, c.message);
    }
    // With equal titles, the title checks above could not tell the two errors apart.
    EXPECT_NE(t.deviceToolTooOldTitle(), t.deviceToolMissingTitle());
}

TEST_F(ToolLocatorTest, TooOldNamesTheBestCopyFoundAndTheMinimum)
{
    first.install(kTool, withBanner(QStringLiteral("ideviceinfo 1.1.0")));
    second.install(kTool, withBanner(QStringLiteral("ideviceinfo 1.2.9"), true));
    DeviceToolOptions o = twoFolders();
    // Both copies are below this. The error must name 1.2.9, the higher of the two, although it is
    // in the later folder and printed on stderr.
    o.minimumVersion = {1, 3, 1};
    try {
        locator(o).tool(kTool);
        ADD_FAILURE() << "no ToolError";
    } catch (const ToolError &e) {
        EXPECT_EQ(e.kind(), ToolError::Kind::TooOld);
        EXPECT_EQ(e.foundVersion(), QStringLiteral("1.2.9"));
        EXPECT_EQ(e.neededVersion(), QStringLiteral("1.3.1"));
        EXPECT_EQ(e.message(), texts().deviceToolTooOld("1.2.9", "1.3.1", installToolCommand()));
    }
}

TEST_F(ToolLocatorTest, VersionIsProbedOncePerFileState)
{
    first.install(kTool, withBanner(QStringLiteral("ideviceinfo 1.4.0")));
    // The same locator answers every call of this test, so that a version it remembers can be used
    // again.
    const ToolLocator l = locator(twoFolders());
    l.tool(kTool);
    l.tool(kTool);
    l.tool(kTool);
    EXPECT_EQ(first.calls(kTool).size(), 1);
    // A replaced copy (different size) is probed again and its new version counts.
    first.install(kTool, withBanner(QStringLiteral("ideviceinfo 1.2.10 (older build)")));
    // 1.2.10 is below the default minimum of 1.3.0, and the second folder has no copy to fall back
    // on.
    EXPECT_THROW(l.tool(kTool), ToolError);
    EXPECT_EQ(first.calls(kTool).size(), 1) << "the log restarts with the new copy";
}

TEST_F(ToolLocatorTest, HangingVersionProbeIsCutShort)
{
    FakeTool hanging;
    hanging.banner.clear();
    first.install(kTool, hanging);
    // Rewrite so that "-v" sleeps: the probe must give up at its time-out, not wait.
    QFile f(first.path(kTool));
    // Truncating replaces the contents but keeps the permissions, so the script stays executable
    // as installed.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("#!/bin/bash\nsleep 20\necho ideviceinfo 1.4.0\n");
    f.close();
    DeviceToolOptions o = twoFolders();
    o.versionTimeout = 300ms;
    QElapsedTimer timer;
    timer.start();
    // A probe that is cut short counts as version 0; the script would print 1.4.0 only after 20 s.
    EXPECT_EQ(locator(o)._versionOf(first.path(kTool)), ToolVersion{0});
    // Generous beside the 300 ms limit for slow machines, yet far below the script's 20 s.
    EXPECT_LT(timer.elapsed(), 5000);
}

TEST(ToolVersion, ParseAndCompare)
{
    EXPECT_EQ(parseToolVersion("ideviceinfo 1.3.0-190-gabc\n"), (ToolVersion{1, 3, 0}));
    // The 2 that ends the tool's name is not taken for a version, and the missing third part
    // becomes 0.
    EXPECT_EQ(parseToolVersion("idevicebackup2 1.4\n"), (ToolVersion{1, 4, 0}));
    EXPECT_EQ(parseToolVersion("no version here"), ToolVersion{0});
    EXPECT_EQ(parseToolVersion("v 99999999999.2"), (ToolVersion{0, 2, 0})) << "overflow counts as 0";
    EXPECT_EQ(compareVersions({1, 4}, {1, 4, 0}), 0);
    EXPECT_LT(compareVersions({0}, {1, 4, 0}), 0);
    // Parts are compared as numbers, so 10 is above 9; as text, 1.10.0 would sort before 1.9.9.
    EXPECT_GT(compareVersions({1, 10, 0}, {1, 9, 9}), 0);
}

}  // namespace
