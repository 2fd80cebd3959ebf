/*
 * Checks how environment variables become snapshot settings, and how those settings become a
 * made-up device scan. The parsing table pairs an environment with a check of the fields it should
 * give; many values count only while ZQ_SNAPSHOT is set, and a value that does not parse leaves
 * its default or an absent optional. The demo scan tests go one step further and pass the parsed
 * settings to snapshotDemoScan(), whose texts depend on the language in force.
 */
#include "l10n/app_localizations.h"
#include "services/base/snapshot_settings.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <functional>

namespace lumaret {
namespace {

// Builds an environment from nothing but the given pairs, so variables of the process running the
// tests cannot leak into a case. Values are read as UTF-8 because one case holds digits outside
// ASCII.
QProcessEnvironment environment(std::initializer_list<std::pair<const char *, const char *>> values)
{
    QProcessEnvironment env;
    for (const auto &[name, value] : values)
        env.insert(QString::fromLatin1(name), QString::fromUtf8(value));
    return env;
}

// One row of the table. Each case brings its own check because the fields of interest differ from
// row to row; a failed ASSERT inside it ends only that check.
struct ParseCase {
    const char *name;
    QProcessEnvironment env;
    std::function<void(const SnapshotSettings &)> check;
};

void PrintTo(const ParseCase &c, std::ostream *os)
{
    *os << c.name;
}

class SnapshotSettingsParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(SnapshotSettingsParse, ReadsTheEnvironment)
{
    GetParam().check(SnapshotSettings::fromEnvironment(GetParam().env));
}

// Stands for a snapshot path wherever the mode must be on. The checks look at the mode's effect on
// other values, not at this text.
const char *kPath = "/tmp/shot.png";

INSTANTIATE_TEST_SUITE_P(
    Table, SnapshotSettingsParse,
    ::testing::Values(
        ParseCase{"NothingSetGivesDefaults", environment({}),
                  [](const SnapshotSettings &s) {
                      // These are the values the later cases fall back to: a refused wait text
                      // gives 8 again, and the evidence run is on unless it is switched off.
                      EXPECT_FALSE(s.modeOn());
                      EXPECT_EQ(s.snapshotWait, 8);
                      EXPECT_EQ(s.snapshotPage, "backup");
                      EXPECT_EQ(s.snapshotKind, "all");
                      EXPECT_TRUE(s.snapshotEvidenceRun);
                      // Absent here, whereas a variable set to an empty text gives an optional
                      // that holds an empty string.
                      EXPECT_FALSE(s.snapshotDir);
                  }},
        ParseCase{"GatedValuesAreAbsentWithoutTheMode",
                  environment({{"ZQ_SIZE", "1280x800"}, {"ZQ_LANG", "it"}, {"ZQ_WAIT", "3"},
                               {"ZQ_DEVICE", "1"}, {"ZQ_PCT", "40"}, {"ZQ_CAT", "sms"},
                               {"ZQ_EVIDENCE_THEMES", "1,2"}, {"ZQ_PASSWORD", "pw"},
                               {"ZQ_FROM", "2024-01-05"}, {"ZQ_EVIDENCE_KEEP", "ai"}}),
                  [](const SnapshotSettings &s) {
                      // The values given are well formed, so it is the missing ZQ_SNAPSHOT that
                      // drops them: the same 1280x800 gives a size once the mode is on.
                      EXPECT_FALSE(s.snapshotSize);
                      EXPECT_FALSE(s.snapshotLang);
                      // ZQ_WAIT asks for 3, but without the mode the default of 8 stays.
                      EXPECT_EQ(s.snapshotWait, 8);
                      EXPECT_FALSE(s.snapshotDevice);
                      EXPECT_FALSE(s.snapshotPct);
                      EXPECT_FALSE(s.snapshotCat);
                      EXPECT_TRUE(s.snapshotEvidenceThemes.isEmpty());
                      EXPECT_FALSE(s.snapshotPassword);
                      EXPECT_FALSE(s.snapshotFrom);
                      EXPECT_FALSE(s.snapshotEvidenceKeepAi);
                  }},
        ParseCase{"UngatedValuesActWithoutTheMode",
                  environment({{"ZQ_DARK", "1"}, {"ZQ_DIR", ""}, {"ZQ_PAGE", "library"},
                               {"ZQ_EVIDENCE_RUN", "0"}}),
                  [](const SnapshotSettings &s) {
                      EXPECT_TRUE(s.snapshotDark);
                      // Needed before the dereference below: an absent value and an empty one are
                      // different outcomes, and only the second may be dereferenced.
                      ASSERT_TRUE(s.snapshotDir);
                      EXPECT_EQ(*s.snapshotDir, "");
                      EXPECT_EQ(s.snapshotPage, "library");
                      // The default is true, so this shows that "0" is read even though the mode
                      // is off.
                      EXPECT_FALSE(s.snapshotEvidenceRun);
                  }},
        ParseCase{"EmptySnapshotPathStillSwitchesTheModeOn",
                  environment({{"ZQ_SNAPSHOT", ""}, {"ZQ_LANG", ""}}),
                  [](const SnapshotSettings &s) {
                      // Being set is what counts, not the content. Code that tested the path for
                      // emptiness would leave the mode off here.
                      EXPECT_TRUE(s.modeOn());
                      ASSERT_TRUE(s.snapshotLang);
                      EXPECT_EQ(*s.snapshotLang, "");
                  }},
        ParseCase{"SizeWithLowerCaseX",
                  environment({{"ZQ_SNAPSHOT", kPath}, {"ZQ_SIZE", "1280x800"}}),
                  [](const SnapshotSettings &s) { EXPECT_EQ(s.snapshotSize, QSize(1280, 800)); }},
        ParseCase{"SizeWithCapitalXIsIgnored",
                  environment({{"ZQ_SNAPSHOT", kPath}, {"ZQ_SIZE", "1280X800"}}),
                  [](const SnapshotSettings &s) { EXPECT_FALSE(s.snapshotSize); }},
        ParseCase{"SizeWithBlanksIsIgnored",
                  environment({{"ZQ_SNAPSHOT", kPath}, {"ZQ_SIZE", " 1280x800"}}),
                  [](const SnapshotSettings &s) { EXPECT_FALSE(s.snapshotSize); }},
        ParseCase{"SizeOutOfRangeIsIgnored",
                  environment({{"ZQ_SNAPSHOT", kPath}, {"ZQ_SIZE", "99999999999x800"}}),
                  [](const SnapshotSettings &s) { EXPECT_FALSE(s.snapshotSize); }},
        ParseCase{"ZeroSizeIsIgnored", environment({{"ZQ_SNAPSHOT", kPath}, {"ZQ_SIZE", "0x800"}}),
                  [](const SnapshotSettings &s) { EXPECT_FALSE(s.snapshotSize); }},
        ParseCase{"NonAsciiDigitsAreNotDigits",
                  environment({{"ZQ_SNAPSHOT", kPath}, {"ZQ_SIZE", "١٢x800"}, {"ZQ_PCT", "٤"}}),
                  [](const SnapshotSettings &s) {
                      // The texts hold Arabic-Indic digits, 12 and 4. A digit test that follows
                      // Unicode would take them for numbers, so the parser has to look for ASCII
                      // digits.
                      EXPECT_FALSE(s.snapshotSize);
                      EXPECT_FALSE(s.snapshotPct);
                  }},
        ParseCase{"WaitInSeconds", environment({{"ZQ_SNAPSHOT", kPath}, {"ZQ_WAIT", "3"}}),
                  [](const SnapshotSettings &s) { EXPECT_EQ(s.snapshotWait, 3); }},
        ParseCase{"WaitWordGivesEight",
                  environment({{"ZQ_SNAPSHOT", kPath}, {"ZQ_WAIT", "three"}}),
                  [](const SnapshotSettings &s) { EXPECT_EQ(s.snapshotWait, 8); }},
        ParseCase{"WaitNegativeIsImmediate",
                  environment({{"ZQ_SNAPSHOT", kPath}, {"ZQ_WAIT", "-4"}}),
                  [](const SnapshotSettings &s) { EXPECT_EQ(s.snapshotWait, 0); }},
        ParseCase{"ThemesKeepTheWholeNumbersInOrder",
                  environment({{"ZQ_SNAPSHOT", kPath}, {"ZQ_EVIDENCE_THEMES", "2,x,9"}}),
                  [](const SnapshotSettings &s) {
                      // The entry x is dropped without spoiling the list: "2,x,9" leaves 2 and 9,
                      // in the order given.
                      EXPECT_EQ(s.snapshotEvidenceThemes, (QList<int>{2, 9}));
                  }},
        ParseCase{"FlagsNeedTheirExactText",
                  environment({{"ZQ_SNAPSHOT", kPath}, {"ZQ_DEVICE", "true"},
                               {"ZQ_ENCRYPTS", "1"}, {"ZQ_AI_HISTORY", "1 "},
                               {"ZQ_EVIDENCE_KEEP", "AI"}, {"ZQ_DARK", "yes"}}),
                  [](const SnapshotSettings &s) {
                      // Only the exact text switches a flag on: "true" is not "1".
                      EXPECT_FALSE(s.snapshotDevice);
                      EXPECT_TRUE(s.snapshotEncrypts);
                      // The blank after the 1 is not trimmed, so the flag stays off.
                      EXPECT_FALSE(s.snapshotAiHistory);
                      // Case counts as well: "AI" is not "ai".
                      EXPECT_FALSE(s.snapshotEvidenceKeepAi);
                      EXPECT_FALSE(s.snapshotDark);
                  }},
        ParseCase{"ProblemAndDialogKeepOnlyKnownValues",
                  environment({{"ZQ_SNAPSHOT", kPath}, {"ZQ_PROBLEM", "pair"},
                               {"ZQ_DIALOG", "restore"}}),
                  [](const SnapshotSettings &s) {
                      EXPECT_EQ(s.snapshotProblem, SnapshotSettings::Problem::Pair);
                      // "restore" is not among the dialogs known here, so the value is absent
                      // instead of being kept as text; the next case shows "encrypt" kept.
                      EXPECT_FALSE(s.snapshotDialog);
                  }},
        ParseCase{"UnknownProblemIsIgnored",
                  environment({{"ZQ_SNAPSHOT", kPath}, {"ZQ_PROBLEM", "Tool"},
                               {"ZQ_DIALOG", "encrypt"}}),
                  [](const SnapshotSettings &s) {
                      // "Tool" with a capital does not match "tool", and an unknown problem leaves
                      // the field absent.
                      EXPECT_FALSE(s.snapshotProblem);
                      EXPECT_EQ(s.snapshotDialog, QStringLiteral("encrypt"));
                  }},
        ParseCase{"DatesScrollAndViewParseOrStayAbsent",
                  environment({{"ZQ_SNAPSHOT", kPath}, {"ZQ_FROM", "2024-03-01T10:30:00Z"},
                               {"ZQ_TO", "yesterday"}, {"ZQ_SCROLL", "120.5"},
                               {"ZQ_VIEW", "2.5"}}),
                  [](const SnapshotSettings &s) {
                      ASSERT_TRUE(s.snapshotFrom);
                      // The Z of the text means UTC, so the expected moment is built in UTC too;
                      // with local time the comparison would depend on the machine's time zone.
                      EXPECT_EQ(*s.snapshotFrom,
                                QDateTime(QDate(2024, 3, 1), QTime(10, 30), QTimeZone::utc()));
                      // "yesterday" is no date in the expected form, and its failure leaves the
                      // other bound, snapshotFrom, untouched.
                      EXPECT_FALSE(s.snapshotTo);
                      EXPECT_EQ(s.snapshotScroll, 120.5);
                      // The scroll takes a fraction, as 120.5 above shows, while 2.5 is refused as
                      // a view.
                      EXPECT_FALSE(s.snapshotView);
                  }},
        ParseCase{"ScrollRejectsNonFiniteNumbers",
                  environment({{"ZQ_SNAPSHOT", kPath}, {"ZQ_SCROLL", "inf"}}),
                  [](const SnapshotSettings &s) { EXPECT_FALSE(s.snapshotScroll); }},
        ParseCase{"TextsAreKeptAsGiven",
                  environment({{"ZQ_SNAPSHOT", kPath}, {"ZQ_SEARCH", " hello "},
                               {"ZQ_KIND", "sent"}, {"ZQ_ASK", "-"}}),
                  [](const SnapshotSettings &s) {
                      // The blanks around the word survive, so nothing on the way may trim this
                      // text.
                      EXPECT_EQ(s.snapshotSearch, QStringLiteral(" hello "));
                      EXPECT_EQ(s.snapshotKind, "sent");
                      EXPECT_EQ(s.snapshotAsk, QStringLiteral("-"));
                  }}),
    [](const ::testing::TestParamInfo<ParseCase> &info) { return std::string(info.param.name); });

// Sets the language the scan's texts are made in. The titles below are compared in English, and
// since the choice outlives a test, French is put back after each one for whatever runs next.
class SnapshotDemoScan : public ::testing::Test {
protected:
    void SetUp() override { l10n::setTr(*lookupAppLocalizations(u"en")); }
    void TearDown() override { l10n::setTr(*lookupAppLocalizations(u"fr")); }

    // Parses the given values with the mode switched on. ZQ_SNAPSHOT is inserted last, so it is
    // set even for an empty list; a test that needs the mode off has to build its environment
    // itself.
    static SnapshotSettings settings(std::initializer_list<std::pair<const char *, const char *>> v)
    {
        QProcessEnvironment env = environment(v);
        env.insert(QStringLiteral("ZQ_SNAPSHOT"), QString::fromLatin1(kPath));
        return SnapshotSettings::fromEnvironment(env);
    }
};

TEST_F(SnapshotDemoScan, DeviceWinsOverProblem)
{
    // Both a device and a problem are asked for. The device must win, and the problem fields
    // checked at the end must stay empty.
    const auto scan = snapshotDemoScan(settings({{"ZQ_DEVICE", "1"}, {"ZQ_PROBLEM", "tool"},
                                                 {"ZQ_ENCRYPTS", "1"}}));
    ASSERT_TRUE(scan);
    ASSERT_EQ(scan->devices.size(), 1);
    const DeviceSummary &device = scan->devices.first();
    EXPECT_EQ(device.name, "Demo iPhone");
    EXPECT_EQ(device.ios, "26.5.1");
    EXPECT_EQ(device.udid, "00008150-DEMO0000000000AA");
    ASSERT_TRUE(device.storage);
    EXPECT_EQ(device.storage->used, 187'000'000'000);
    EXPECT_EQ(device.storage->total, 256'000'000'000);
    // Comes from ZQ_ENCRYPTS above, unlike the fixed name, version and storage figures of the demo
    // device.
    EXPECT_EQ(device.encrypts, true);
    EXPECT_FALSE(scan->problemTitle);
    EXPECT_FALSE(scan->toolMissing);
}

TEST_F(SnapshotDemoScan, ToolProblemsSayMissingOrTooOld)
{
    // One value of ZQ_PROBLEM with what it must show. detailHolds lists fragments to look for, so
    // the rest of the detail text may change freely.
    struct Case {
        const char *value;
        bool tooOld;
        QString title;
        QStringList detailHolds;
    };
    const Case cases[] = {
        {"tool", false, QStringLiteral("libimobiledevice missing"),
         {QStringLiteral("sudo apt install libimobiledevice-utils usbmuxd")}},
        {"oldtool", true, QStringLiteral("libimobiledevice too old"),
         {QStringLiteral("1.2.0"), QStringLiteral("1.3.0")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        const auto scan = snapshotDemoScan(settings({{"ZQ_PROBLEM", c.value}}));
        ASSERT_TRUE(scan);
        EXPECT_TRUE(scan->devices.isEmpty());
        // Set for a tool that is too old as well as for a missing one; toolTooOld is what
        // separates the two.
        EXPECT_TRUE(scan->toolMissing);
        EXPECT_EQ(scan->toolTooOld, c.tooOld);
        EXPECT_EQ(scan->problemTitle, c.title);
        for (const QString &part : c.detailHolds)
            EXPECT_TRUE(scan->problemDetail->contains(part)) << qPrintable(*scan->problemDetail);
        // No phone is involved in a tool problem, so there is no identifier to carry.
        EXPECT_FALSE(scan->problemUdid);
    }
}

TEST_F(SnapshotDemoScan, PairProblemCarriesTheDemoUdid)
{
    const auto scan = snapshotDemoScan(settings({{"ZQ_PROBLEM", "pair"}}));
    ASSERT_TRUE(scan);
    EXPECT_TRUE(scan->devices.isEmpty());
    // The tool itself works in this case: a phone was found but could not be read, which is why an
    // identifier comes with the problem.
    EXPECT_FALSE(scan->toolMissing);
    EXPECT_EQ(scan->problemUdid, QStringLiteral("demo"));
    EXPECT_EQ(scan->problemTitle, QStringLiteral("iPhone detected but unreadable"));
}

TEST_F(SnapshotDemoScan, NothingWithoutTheModeOrAValue)
{
    // The mode is on here, since settings() sees to that, but nothing asks for a device or a
    // problem.
    EXPECT_FALSE(snapshotDemoScan(settings({})));
    // The reverse: both values are given but the mode is off. They go through environment()
    // directly because settings() would switch it on.
    const QProcessEnvironment outside = environment({{"ZQ_DEVICE", "1"}, {"ZQ_PROBLEM", "tool"}});
    EXPECT_FALSE(snapshotDemoScan(SnapshotSettings::fromEnvironment(outside)));
}

}  // namespace
}  // namespace lumaret
