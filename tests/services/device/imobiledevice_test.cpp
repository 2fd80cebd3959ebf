/*
 * Checks how the text output and exit codes of the phone tools become values, problem texts and
 * detail rows. The first tests feed strings straight to the parsing functions; the later ones
 * install scripted tools in the fixture's folder, run the queries and compare both the result and
 * the arguments the tools received. Expected texts come from the same catalogue the queries use,
 * so the checks hold whatever its wording. Reinstalling a tool under the same name replaces its
 * script, which lets one test go through several situations in turn.
 */
#include "device_fixture.h"

#include "l10n/device_tool_hints.h"
#include "services/device/device_details.h"

#include <QFile>
#include <QFileInfo>

using namespace lumaret;
using namespace lumaret::test;

namespace {

// WiFiAddress is empty on purpose: the detail rows expected further down have no entry for it.
const QByteArray kPhoneInfo = "DeviceName: Test Phone\nProductVersion: 17.5\n"
                              "UniqueDeviceID: UDID-A\nProductType: iPhone15,2\n"
                              "SerialNumber: F00\nWiFiAddress: \n";
const QByteArray kDiskUsage = "TotalDataCapacity: 128000000000\nTotalDataAvailable: 32000000000\n";

TEST(LockdownOutput, MalformedLinesAreSkipped)
{
    // A line is split at its first colon followed by a blank, so "DeviceName: A: B" gives the
    // value "A: B". Lines without that separator, or with nothing before it, are dropped. Of the
    // six lines, three keys remain: DeviceName, ProductVersion and Empty.
    const LockdownValues v = parseLockdownOutput("DeviceName: A: B\n"      // two separators
                                                 "NoBlank:value\n"         // colon without blank
                                                 ": orphan value\n"        // separator first
                                                 "ProductVersion:  17.1 \r\n"
                                                 "ProductVersion: 17.2\n"  // later wins
                                                 "Empty: \n");
    EXPECT_EQ(v.value(QStringLiteral("DeviceName")), QStringLiteral("A: B"));
    EXPECT_FALSE(v.contains(QStringLiteral("NoBlank")));
    EXPECT_FALSE(v.contains(QString()));
    EXPECT_EQ(v.value(QStringLiteral("ProductVersion")), QStringLiteral("17.2"));
    EXPECT_TRUE(v.contains(QStringLiteral("Empty")));
    EXPECT_EQ(v.size(), 3);
}

TEST(LockdownOutput, StorageFigures)
{
    // StorageInfo holds total, used and free, in that order. Used is total minus free, so 100 with
    // 30 free gives 70.
    auto storage = [](const char *text) { return storageFromDiskUsage(parseLockdownOutput(text)); };
    // 150 free of 100 is cut to 100 before the subtraction; otherwise used would be -50.
    EXPECT_EQ(storage("TotalDataCapacity: 100\nTotalDataAvailable: 150\n"), (StorageInfo{100, 0, 100}))
        << "free space above capacity is capped";
    EXPECT_EQ(storage("TotalDataCapacity: 100\nAmountDataAvailable: 30\n"), (StorageInfo{100, 70, 30}));
    // When both names for free space are present, TotalDataAvailable wins: 40 is free, not 1.
    EXPECT_EQ(storage("TotalDataCapacity: 100\nTotalDataAvailable: 40\nAmountDataAvailable: 1\n"),
              (StorageInfo{100, 60, 40}));
    // A missing, non-numeric or negative figure gives no storage at all rather than a partly
    // filled one.
    EXPECT_FALSE(storage("TotalDataCapacity: 100\n"));
    EXPECT_FALSE(storage("TotalDataCapacity: lots\nTotalDataAvailable: 1\n"));
    EXPECT_FALSE(storage("TotalDataCapacity: 100\nTotalDataAvailable: -5\n"));
}

TEST(LockdownExplanations, EachKnownErrorHasItsTexts)
{
    // The cases show that the words match in any letter case and that the code (-17) is enough
    // without them. An error that is not recognised is quoted in the detail, while an empty one
    // gets the detail without a quotation.
    const AppLocalizations &t = l10n::tr();
    struct Case {
        const char *error;
        QString title;
        QString detail;
    } cases[] = {
        {"ERROR: Could not connect to lockdownd: Password protected (-17)", t.deviceLockedTitle(),
         t.deviceLockedDetail()},
        {"PASSWORD PROTECTED", t.deviceLockedTitle(), t.deviceLockedDetail()},
        {"error (-17)", t.deviceLockedTitle(), t.deviceLockedDetail()},
        {"ERROR: Could not connect to lockdownd: Pairing dialog response pending (-19)",
         t.deviceTrustPendingTitle(), t.deviceTrustPendingDetail()},
        {"ERROR: Could not connect to lockdownd: User denied pairing (-18)", t.devicePairDeniedTitle(),
         t.devicePairDeniedDetail()},
        {"ERROR: Device Xyz not found!", t.deviceUnreadableTitle(),
         t.deviceUnreadableDetailWithError(QStringLiteral("ERROR: Device Xyz not found!"))},
        {"", t.deviceUnreadableTitle(), t.deviceUnreadableDetail()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        const LockdownExplanation e = _explainLockdown(QString::fromUtf8(c.error), t);
        EXPECT_EQ(e.title, c.title);
        EXPECT_EQ(e.detail, c.detail);
    }
}

class QueriesTest : public DeviceFixture {};

TEST_F(QueriesTest, DeviceSummaryAndFlags)
{
    // The empty pattern is contained in the arguments of every call, so the general answer has to
    // stand last; placed first it would answer the domain queries too.
    installInfo({info(QStringLiteral("com.apple.disk_usage"), kDiskUsage),
                 info(QStringLiteral("com.apple.mobile.backup"), "WillEncrypt: true\n"),
                 info(QStringLiteral("com.apple.fmip"), "Other: 1\n"),
                 info(QString(), kPhoneInfo)});
    const DeviceQueries q = queries();
    const DeviceSummary d = q.listDevice(QStringLiteral("UDID-A"));
    EXPECT_EQ(d.name, QStringLiteral("Test Phone"));
    EXPECT_EQ(d.ios, QStringLiteral("17.5"));
    EXPECT_EQ(d.udid, QStringLiteral("UDID-A"));
    EXPECT_EQ(d.model, QStringLiteral("iPhone15,2"));
    EXPECT_EQ(d.storage, (StorageInfo{128000000000, 96000000000, 32000000000}));
    EXPECT_EQ(d.encrypts, true);
    // Taken before findMyEnabled asks for another domain, so the last entry is still the final
    // call made by listDevice.
    const auto runs = tools.runs(QStringLiteral("ideviceinfo"));
    ASSERT_FALSE(runs.isEmpty());
    EXPECT_EQ(runs.first().arguments, (QStringList{"-u", "UDID-A"}));
    EXPECT_EQ(runs.last().arguments, (QStringList{"-u", "UDID-A", "-q", "com.apple.mobile.backup"}));
    EXPECT_EQ(q.findMyEnabled(QStringLiteral("UDID-A")), std::nullopt) << "key missing";

    // Without a udid nothing is asked about encryption, and "-u" is never passed.
    const DeviceSummary any = q.listDevice(QString());
    // The fake would answer WillEncrypt: true here as well, so an empty value shows that the
    // question was not asked. The last recorded call confirms it: disk usage, with no backup
    // domain after it.
    EXPECT_EQ(any.encrypts, std::nullopt);
    EXPECT_EQ(tools.runs(QStringLiteral("ideviceinfo")).last().arguments,
              (QStringList{"-q", "com.apple.disk_usage"}));
}

TEST_F(QueriesTest, FailedQueryGivesEmptyMapAndReadFailure)
{
    // The tool prints a usable line and then fails. The exit code decides, so "DeviceName: Half"
    // must not turn up in the map.
    installInfo({info(QString(), "DeviceName: Half\n", 255, "ERROR: Could not connect to lockdownd")});
    const DeviceQueries q = queries();
    EXPECT_TRUE(q.queryDomain(QStringLiteral("U")).isEmpty());
    // A failed query leaves the encryption state unknown, which callers must be able to tell from
    // a plain false.
    EXPECT_EQ(q.willEncryptBackups(QStringLiteral("U")), std::nullopt);
    // Caught by hand because the message is checked as well as the type. ADD_FAILURE covers the
    // case where nothing is thrown.
    try {
        q.deviceInfo(QStringLiteral("U"));
        ADD_FAILURE() << "no ToolError";
    } catch (const ToolError &e) {
        EXPECT_EQ(e.message(), texts().deviceReadFailed());
    }
}

TEST_F(QueriesTest, ScanKeepsReadablePhonesAndExplainsWhenNoneIs)
{
    listPhones({QStringLiteral("UDID-A"), QStringLiteral("UDID-B")});
    const QByteArray locked = "ERROR: Could not connect to lockdownd: Password protected (-17)\n";
    // The answer for UDID-B has to come before the general one, which would otherwise make the
    // locked phone readable.
    installInfo({info(QStringLiteral("-u UDID-B"), {}, 255, locked), info(QString(), kPhoneInfo)});
    DeviceScan scan = queries().scanDevices();
    ASSERT_EQ(scan.devices.size(), 1);
    EXPECT_EQ(scan.devices[0].udid, QStringLiteral("UDID-A"));
    // One readable phone is enough to drop the problem of the other: UDID-B is locked, yet nothing
    // is reported about it.
    EXPECT_FALSE(scan.problemTitle);
    EXPECT_FALSE(scan.problemUdid);

    // Now the locked phone is the sole one listed, so its error is explained and its udid is kept
    // with the explanation.
    listPhones({QStringLiteral("UDID-B")});
    scan = queries().scanDevices();
    EXPECT_TRUE(scan.devices.isEmpty());
    EXPECT_EQ(scan.problemTitle, texts().deviceLockedTitle());
    EXPECT_EQ(scan.problemDetail, texts().deviceLockedDetail());
    EXPECT_EQ(scan.problemUdid, QStringLiteral("UDID-B"));
    EXPECT_FALSE(scan.toolMissing);
    // The last call for the unreadable phone asks for a single key instead of the full set of
    // values.
    EXPECT_EQ(tools.runs(QStringLiteral("ideviceinfo")).last().arguments,
              (QStringList{"-u", "UDID-B", "-k", "DeviceName"}));

    // With no udids the fake still prints one newline, so this also checks that a blank line is
    // not taken for a phone.
    listPhones({});
    scan = queries().scanDevices();
    EXPECT_TRUE(scan.devices.isEmpty());
    EXPECT_FALSE(scan.problemTitle);
}

TEST_F(QueriesTest, ScanTellsMissingToolsFromOldOnes)
{
    // Nothing has been installed yet, so the fixture's folder holds no tool and the lookup of
    // idevice_id fails first.
    DeviceScan scan = queries().scanDevices();
    EXPECT_TRUE(scan.toolMissing);
    EXPECT_FALSE(scan.toolTooOld);
    EXPECT_EQ(scan.problemTitle, texts().deviceToolMissingTitle());
    EXPECT_EQ(scan.problemDetail,
              texts().deviceToolNotFoundMac(QStringLiteral("idevice_id"), installToolCommand()));
    // lockdownError hands the missing tool back as text instead of throwing, and names
    // ideviceinfo, the tool it needs itself.
    EXPECT_EQ(queries().lockdownError(QStringLiteral("U")),
              texts().deviceToolNotFoundMac(QStringLiteral("ideviceinfo"), installToolCommand()));

    FakeTool old;
    // 1.2.0 is below the required 1.3.0. The tool is found but refused, so both flags are set, and
    // the texts for an old tool replace those for a missing one.
    old.banner = fakeBanner(QStringLiteral("idevice_id"), QStringLiteral("1.2.0"));
    tools.install(QStringLiteral("idevice_id"), old);
    scan = queries().scanDevices();
    EXPECT_TRUE(scan.toolMissing) << "no usable tools either way";
    EXPECT_TRUE(scan.toolTooOld);
    EXPECT_EQ(scan.problemTitle, texts().deviceToolTooOldTitle());
    EXPECT_EQ(scan.problemDetail, texts().deviceToolTooOldDetail("1.2.0", "1.3.0"));
    EXPECT_FALSE(scan.problemUdid);
}

// Without usbmuxd running, idevice_id -l says "Unable to retrieve device list!" and exits 255:
// that is no phone to show, not a problem.
TEST_F(QueriesTest, AListThatCannotBeRetrievedIsNoPhone)
{
    FakeTool t;
    // 1.3.0 is exactly the minimum, so the tool is accepted and the scan gets as far as listing.
    t.banner = fakeBanner(QStringLiteral("idevice_id"), QStringLiteral("1.3.0"));
    t.responses = {FakeResponse::when(QStringLiteral("-l"))
                       .err("ERROR: Unable to retrieve device list!\n")
                       .exit(255)};
    tools.install(QStringLiteral("idevice_id"), t);
    const DeviceScan scan = queries().scanDevices();
    EXPECT_TRUE(scan.devices.isEmpty());
    EXPECT_FALSE(scan.problemTitle);
    EXPECT_FALSE(scan.toolMissing);
    // Unlike the argument checks elsewhere, this count includes the version probe. A retry of the
    // failed listing would make it three.
    EXPECT_EQ(tools.calls(QStringLiteral("idevice_id")).size(), 2) << "-v, then -l";
}

// Debian's own tools, installed by scripts/install-deps.sh, as the window finds them: accepted,
// and with no phone attached the scan shows no phone rather than an error, whether usbmuxd runs
// or not.
TEST_F(QueriesTest, DebiansRealToolsAreAcceptedAndSeeNoPhone)
{
    const QString real = QStringLiteral("/usr/bin/idevice_id");
    // An assertion rather than an expectation, since nothing below can hold without the installed
    // package.
    ASSERT_TRUE(QFileInfo(real).isExecutable())
        << "libimobiledevice-utils is not installed: run scripts/install-deps.sh";
    DeviceToolOptions o = options();
    // Replaces the fake folder with the system one. The result then depends on the machine: a
    // readable phone plugged in would fill the device list, and an unreadable one would set the
    // problem title.
    o.searchDirs = {QStringLiteral("/usr/bin")};
    const DeviceQueries q = queries(o);
    const ToolVersion version = q.locator()._versionOf(real);
    EXPECT_GE(compareVersions(version, {1, 3, 0}), 0) << qPrintable(joinVersion(version));
    EXPECT_EQ(q.locator().tool(QStringLiteral("idevice_id")), real);
    const DeviceScan scan = q.scanDevices();
    EXPECT_TRUE(scan.devices.isEmpty());
    EXPECT_FALSE(scan.problemTitle) << qPrintable(scan.problemDetail.value_or(QString()));
    EXPECT_FALSE(scan.toolMissing);
}

TEST_F(QueriesTest, PairingNeedsExitZeroAndSuccessMarker)
{
    // Success takes both exit code 0 and the marker in capitals: the right text with exit code 1
    // fails, and so does "success" with exit code 0. The output is passed on trimmed in either
    // case, so a refusal can be shown to the user.
    struct Case {
        const char *name;
        QByteArray out;
        int exit;
        bool success;
    } cases[] = {
        {"paired", "SUCCESS: Paired with device UDID-A\n", 0, true},
        {"marker but failure code", "SUCCESS: Paired with device UDID-A\n", 1, false},
        {"lower-case marker", "success\n", 0, false},
        {"denied", "ERROR: Device UDID-A said that the user denied the trust dialog.\n", 255, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeTool t;
        t.responses = {FakeResponse::when(QString()).out(c.out).exit(c.exit)};
        tools.install(QStringLiteral("idevicepair"), t);
        const PairResult r = queries().pairDevice(QStringLiteral("UDID-A"));
        EXPECT_EQ(r.success, c.success);
        EXPECT_EQ(r.text, QString::fromUtf8(c.out).trimmed());
        EXPECT_EQ(tools.runs(QStringLiteral("idevicepair")).last().arguments,
                  (QStringList{"-u", "UDID-A", "pair"}));
    }
}

// A tool that dies by a signal after answering its version probe, as a crashing tool would.
void installCrashingTool(const FakeTools &tools, const QString &name)
{
    // install puts a regular fake in place and returns its path. Truncating that file swaps the
    // script but keeps its permissions, so it can still be run.
    QFile script(tools.install(name, FakeTool{}));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The probe has to succeed with an acceptable version, or the tool would be refused before it
    // had a chance to crash. $$ is the shell's own pid, so the script kills itself.
    script.write("#!/bin/bash\nif [ \"$1\" = -v ]; then echo '" + fakeBanner(name, QStringLiteral("1.4.0")).toUtf8() +
                 "'; exit 0; fi\nkill -KILL $$\n");
}

TEST_F(QueriesTest, ToolsThatHangOrCrashAreNamedInTheCatalogue)
{
    DeviceToolOptions quick = options();
    // The limit is one second and the tools take three, so both calls run out of time. The same 1
    // must appear in the message, which shows that it reports the configured limit.
    quick.queryTimeout = std::chrono::seconds(1);
    quick.pairTimeout = std::chrono::seconds(1);
    FakeTool slow;
    slow.responses = {FakeResponse::when(QString()).delay(3)};
    tools.install(QStringLiteral("ideviceinfo"), slow);
    tools.install(QStringLiteral("idevicepair"), slow);
    EXPECT_EQ(queries(quick).lockdownError(QStringLiteral("U")),
              texts().deviceToolTimedOut(QStringLiteral("ideviceinfo"), 1));
    PairResult pair = queries(quick).pairDevice(QStringLiteral("U"));
    EXPECT_FALSE(pair.success);
    EXPECT_EQ(pair.text, texts().deviceToolTimedOut(QStringLiteral("idevicepair"), 1));

    // Overwrites the slow tools. The default limits are used from here on, because a killed script
    // ends at once and must be reported as a crash rather than a timeout.
    installCrashingTool(tools, QStringLiteral("ideviceinfo"));
    installCrashingTool(tools, QStringLiteral("idevicepair"));
    EXPECT_EQ(queries().lockdownError(QStringLiteral("U")), texts().deviceToolCrashed(QStringLiteral("ideviceinfo")));
    pair = queries().pairDevice(QStringLiteral("U"));
    EXPECT_FALSE(pair.success);
    EXPECT_EQ(pair.text, texts().deviceToolCrashed(QStringLiteral("idevicepair")));
}

TEST_F(QueriesTest, DetailsLeaveOutUnknownValues)
{
    // A capacity without a free figure yields no storage, so that section must be empty instead of
    // showing a total alone.
    installInfo({info(QStringLiteral("com.apple.mobile.battery"), "BatteryIsCharging: false\n"),
                 info(QStringLiteral("com.apple.disk_usage"), "TotalDataCapacity: 1\n"),
                 info(QString(), kPhoneInfo)});
    DeviceDetailSections s = deviceDetails(queries(), QStringLiteral("UDID-A"));
    // A reported false is a known value and gets its row; the level and the cycle count were not
    // reported and get none.
    EXPECT_EQ(s.battery, (DetailRows{{QStringLiteral("En charge"), texts().deviceNo()}}));
    EXPECT_TRUE(s.storage.isEmpty());
    EXPECT_EQ(s.hardware, (DetailRows{{QStringLiteral("Nom"), QStringLiteral("Test Phone")},
                                      {QStringLiteral("Modèle"), QStringLiteral("iPhone15,2")},
                                      {QStringLiteral("N° de série"), QStringLiteral("F00")}}));
    EXPECT_EQ(s.system, (DetailRows{{QStringLiteral("Version iOS"), QStringLiteral("17.5")}}));

    // The charging flag comes as 1 here and as false above, so both the numeric and the word form
    // have to be understood.
    installInfo({info(QStringLiteral("com.apple.mobile.battery"),
                      "BatteryCurrentCapacity: 87\nBatteryIsCharging: 1\nCycleCount: 312\n"),
                 info(QStringLiteral("com.apple.disk_usage"), kDiskUsage), info(QString(), kPhoneInfo)});
    s = deviceDetails(queries(), QStringLiteral("UDID-A"));
    EXPECT_EQ(s.battery, (DetailRows{{QStringLiteral("Niveau"), QStringLiteral("87 %")},
                                     {QStringLiteral("En charge"), texts().deviceYes()},
                                     {QStringLiteral("Cycles de charge"), QStringLiteral("312")}}));
    // Used and free space carry one decimal in the catalogue's locale, so the separator follows
    // the language; the total of 128 is shown without one.
    const QLocale locale(texts().localeName);
    EXPECT_EQ(s.storage,
              (DetailRows{{QStringLiteral("Utilisé"), texts().fmtGigabytes(locale.toString(96.0, 'f', 1))},
                          {QStringLiteral("Libre"), texts().fmtGigabytes(locale.toString(32.0, 'f', 1))},
                          {QStringLiteral("Total"), texts().fmtGigabytes(QStringLiteral("128"))}}));

    // A colour told as a bare internal number says nothing: the row is left out; names stay.
    for (const auto &[reported, shown] : {std::pair{"1", ""}, std::pair{"black", "black"},
                                          std::pair{"#3b3b3c", "#3b3b3c"}}) {
        installInfo({info(QString(), kPhoneInfo + "DeviceColor: " + reported + "\n")});
        s = deviceDetails(queries(), QStringLiteral("UDID-A"));
        const auto row = std::find_if(s.hardware.cbegin(), s.hardware.cend(),
                                      [](const auto &r) { return r.first == u"Couleur"; });
        // A missing row reads as an empty string, so the pair of "1" and "" expects no colour row.
        EXPECT_EQ(row == s.hardware.cend() ? QString() : row->second, QString::fromUtf8(shown))
            << reported;
    }
}

TEST(DeviceFieldLabels, KnownKeysAreTranslatedOthersKept)
{
    const AppLocalizations &t = l10n::tr();
    // The row labels built by deviceDetails serve as lookup keys here. The match is exact, so
    // "etat" without capital and accent comes back unchanged.
    EXPECT_EQ(deviceFieldLabel(QStringLiteral("État"), t), t.deviceFieldBatteryHealth());
    EXPECT_EQ(deviceFieldLabel(QStringLiteral("Baseband"), t), t.deviceFieldBaseband());
    EXPECT_EQ(deviceFieldLabel(QStringLiteral("Utilisé"), t), t.deviceFieldUsed());
    EXPECT_EQ(deviceFieldLabel(QStringLiteral("etat"), t), QStringLiteral("etat"));
    // The catalogue passed in decides the language, so the same key gives English text here.
    const auto english = lookupAppLocalizations(QStringLiteral("en"));
    EXPECT_EQ(deviceFieldLabel(QStringLiteral("N° de série"), *english), QStringLiteral("Serial number"));
}

}  // namespace
