/*
 * Builds one settings value from an environment and, from that value, a made-up device scan. Small
 * parsers turn each text into a typed value or nothing, so a bad variable leaves its field at the
 * default instead of failing. fromEnvironment() reads the ungated group first, because that group
 * decides whether the mode is on, and only then the three groups that depend on it. current()
 * keeps one such result for the process, while snapshotDemoScan() works on whichever settings it
 * is given.
 */
#include "snapshot_settings.h"

#include "l10n/app_localizations.h"
#include "l10n/device_tool_hints.h"
#include "services/device/tool_locator.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace lumaret {

namespace {

// The longest delay a capture waits; a bigger ZQ_WAIT is cut to it.
constexpr int kMaxWaitSeconds = 24 * 60 * 60;

// Keeps an unset variable (nullopt) apart from one set to an empty text, which env.value() alone
// would not.
std::optional<QString> text(const QProcessEnvironment &env, const QString &name)
{
    if (!env.contains(name))
        return std::nullopt;
    return env.value(name);
}

// An optional sign and ASCII digits, nothing else, within int.
std::optional<int> wholeNumber(const QString &value)
{
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    if (!pattern.match(value).hasMatch())
        return std::nullopt;
    // The pattern does not bound the length: 99999999999 matches but does not fit an int, so ok
    // turns false and the value is absent.
    bool ok = false;
    const int number = value.toInt(&ok);
    return ok ? std::optional<int>(number) : std::nullopt;
}

// Lets the result of text() be passed straight in; an unset variable stays absent.
std::optional<int> wholeNumber(const std::optional<QString> &value)
{
    return value ? wholeNumber(*value) : std::nullopt;
}

// Takes width first: "390x844" gives QSize(390, 844). "0x844" and "8193x844" match the pattern but
// fail the range test, and a sign, a space or a capital X fails the pattern.
std::optional<QSize> size(const std::optional<QString> &value)
{
    static const QRegularExpression pattern(QStringLiteral("^([0-9]+)x([0-9]+)$"));
    if (!value)
        return std::nullopt;
    const QRegularExpressionMatch match = pattern.match(*value);
    if (!match.hasMatch())
        return std::nullopt;
    bool okWidth = false;
    bool okHeight = false;
    const int width = match.captured(1).toInt(&okWidth);
    const int height = match.captured(2).toInt(&okHeight);
    const auto inRange = [](int side) { return side >= 1 && side <= SnapshotSettings::kMaxSide; };
    if (!okWidth || !okHeight || !inRange(width) || !inRange(height))
        return std::nullopt;
    return QSize(width, height);
}

// A text without a zone or offset is taken as local time, so the same value can name different
// instants on different machines.
std::optional<QDateTime> dateTime(const std::optional<QString> &value)
{
    if (!value)
        return std::nullopt;
    const QDateTime parsed = QDateTime::fromString(*value, Qt::ISODateWithMs);
    return parsed.isValid() ? std::optional<QDateTime>(parsed) : std::nullopt;
}

std::optional<double> decimal(const std::optional<QString> &value)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    if (!value || !pattern.match(*value).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double number = value->toDouble(&ok);
    return ok && std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
}

// Items that are not whole numbers are skipped without dropping the rest: "1, x,3" gives 1 and 3.
// Order and duplicates are kept, and no range is checked here, so callers can receive 0 or
// negative numbers.
QList<int> numberList(const std::optional<QString> &value)
{
    QList<int> numbers;
    if (!value)
        return numbers;
    for (const QString &item : value->split(QLatin1Char(','))) {
        if (const std::optional<int> number = wholeNumber(item.trimmed()))
            numbers.append(*number);
    }
    return numbers;
}

// The match is exact and case-sensitive. An absent value equals none of the texts and falls
// through to nullopt.
std::optional<SnapshotSettings::Problem> problem(const std::optional<QString> &value)
{
    if (value == QStringLiteral("tool"))
        return SnapshotSettings::Problem::Tool;
    if (value == QStringLiteral("oldtool"))
        return SnapshotSettings::Problem::OldTool;
    if (value == QStringLiteral("pair"))
        return SnapshotSettings::Problem::Pair;
    return std::nullopt;
}

// The values that act in every run, whether the mode is on or not.
void readUngated(const QProcessEnvironment &env, SnapshotSettings &s)
{
    s.snapshotPath = text(env, QStringLiteral("ZQ_SNAPSHOT"));
    s.snapshotDark = env.value(QStringLiteral("ZQ_DARK")) == QStringLiteral("1");
    // Assigned only when the variable is set, so that the default page survives; an empty text
    // does replace it.
    if (const auto page = text(env, QStringLiteral("ZQ_PAGE")))
        s.snapshotPage = *page;
    s.snapshotDir = text(env, QStringLiteral("ZQ_DIR"));
    // An absent optional differs from "0", so this stays true unless the variable is exactly "0".
    s.snapshotEvidenceRun = text(env, QStringLiteral("ZQ_EVIDENCE_RUN")) != QStringLiteral("0");
}

void readScreenValues(const QProcessEnvironment &env, SnapshotSettings &s)
{
    // Parsing comes before the clamp: "-5" becomes 0 and "100000" becomes 86400, but a number too
    // large for an int does not parse and leaves the default of 8.
    if (const std::optional<int> wait = wholeNumber(text(env, QStringLiteral("ZQ_WAIT"))))
        s.snapshotWait = std::clamp(*wait, 0, kMaxWaitSeconds);
    s.snapshotSize = size(text(env, QStringLiteral("ZQ_SIZE")));
    s.snapshotLang = text(env, QStringLiteral("ZQ_LANG"));
    s.snapshotPct = wholeNumber(text(env, QStringLiteral("ZQ_PCT")));
    s.snapshotDevice = env.value(QStringLiteral("ZQ_DEVICE")) == QStringLiteral("1");
    s.snapshotEncrypts = env.value(QStringLiteral("ZQ_ENCRYPTS")) == QStringLiteral("1");
    s.snapshotProblem = problem(text(env, QStringLiteral("ZQ_PROBLEM")));
    // Any other text leaves the field absent, so readers of snapshotDialog meet no unknown dialog
    // name.
    if (text(env, QStringLiteral("ZQ_DIALOG")) == QStringLiteral("encrypt"))
        s.snapshotDialog = QStringLiteral("encrypt");
    s.snapshotPassword = text(env, QStringLiteral("ZQ_PASSWORD"));
}

void readReportValues(const QProcessEnvironment &env, SnapshotSettings &s)
{
    s.snapshotCat = text(env, QStringLiteral("ZQ_CAT"));
    // An unset variable keeps the default "all", while an empty text replaces it.
    if (const auto kind = text(env, QStringLiteral("ZQ_KIND")))
        s.snapshotKind = *kind;
    s.snapshotFrom = dateTime(text(env, QStringLiteral("ZQ_FROM")));
    s.snapshotTo = dateTime(text(env, QStringLiteral("ZQ_TO")));
    s.snapshotSearch = text(env, QStringLiteral("ZQ_SEARCH"));
    s.snapshotConvo = text(env, QStringLiteral("ZQ_CONVO"));
    s.snapshotScroll = decimal(text(env, QStringLiteral("ZQ_SCROLL")));
    s.snapshotAsk = text(env, QStringLiteral("ZQ_ASK"));
    s.snapshotShot = text(env, QStringLiteral("ZQ_SHOT"));
    s.snapshotBatch = text(env, QStringLiteral("ZQ_BATCH"));
    s.snapshotAiHistory = env.value(QStringLiteral("ZQ_AI_HISTORY")) == QStringLiteral("1");
    s.snapshotPdf = text(env, QStringLiteral("ZQ_PDF"));
    s.snapshotView = wholeNumber(text(env, QStringLiteral("ZQ_VIEW")));
}

void readEvidenceValues(const QProcessEnvironment &env, SnapshotSettings &s)
{
    s.snapshotEvidence = text(env, QStringLiteral("ZQ_EVIDENCE"));
    // An unset variable and one without a single valid number both give an empty list, so the two
    // cannot be told apart later.
    s.snapshotEvidenceThemes = numberList(text(env, QStringLiteral("ZQ_EVIDENCE_THEMES")));
    s.snapshotEvidenceSelect = text(env, QStringLiteral("ZQ_EVIDENCE_SELECT"));
    s.snapshotEvidenceSearch = text(env, QStringLiteral("ZQ_EVIDENCE_SEARCH"));
    s.snapshotEvidenceKeepAi = env.value(QStringLiteral("ZQ_EVIDENCE_KEEP")) == QStringLiteral("ai");
    s.snapshotEvidenceList = text(env, QStringLiteral("ZQ_EVIDENCE_LIST"));
    s.snapshotEvidencePdf = text(env, QStringLiteral("ZQ_EVIDENCE_PDF"));
}

}  // namespace

SnapshotSettings SnapshotSettings::fromEnvironment(const QProcessEnvironment &environment)
{
    SnapshotSettings settings;
    // Must come before the test below: modeOn() looks at snapshotPath, which is filled in here. In
    // the other order the mode would always seem off.
    readUngated(environment, settings);
    if (settings.modeOn()) {
        readScreenValues(environment, settings);
        readReportValues(environment, settings);
        readEvidenceValues(environment, settings);
    }
    return settings;
}

const SnapshotSettings &SnapshotSettings::current()
{
    // Initialised once even when several threads make the first call together. Changes to the
    // environment after that are not seen.
    static const SnapshotSettings settings =
        fromEnvironment(QProcessEnvironment::systemEnvironment());
    return settings;
}

std::optional<DeviceScan> snapshotDemoScan(const SnapshotSettings &settings)
{
    const AppLocalizations &t = l10n::tr();
    DeviceScan scan;
    if (settings.snapshotDevice) {
        DeviceSummary device;
        device.name = t.homeDemoDeviceName();
        device.ios = QStringLiteral("26.5.1");
        device.udid = QStringLiteral("00008150-DEMO0000000000AA");
        // Free space is what the other two leave, as for a real phone.
        device.storage = StorageInfo{256'000'000'000, 187'000'000'000, 69'000'000'000};
        // snapshotEncrypts acts only inside this branch; without the demo device it changes
        // nothing in the scan.
        device.encrypts = settings.snapshotEncrypts;
        scan.devices.append(device);
        return scan;
    }
    if (!settings.snapshotProblem)
        return std::nullopt;
    if (*settings.snapshotProblem == SnapshotSettings::Problem::Tool) {
        scan.problemTitle = t.homeSnapshotToolProblem();
        scan.problemDetail = t.homeSnapshotToolDetail(installToolCommand());
        scan.toolMissing = true;
    } else if (*settings.snapshotProblem == SnapshotSettings::Problem::OldTool) {
        scan.problemTitle = t.deviceToolTooOldTitle();
        // The required version is taken from the default DeviceToolOptions, so the text follows
        // that value when it changes; only the version shown as found is fixed.
        scan.problemDetail = t.deviceToolTooOldDetail(
            QStringLiteral("1.2.0"), joinVersion(DeviceToolOptions().minimumVersion));
        // Both flags are set for an old tool, so toolMissing alone does not tell it from an absent
        // one; toolTooOld does.
        scan.toolMissing = true;
        scan.toolTooOld = true;
    } else {
        // The remaining case is Pair, and a new Problem value would land here too. It leaves both
        // tool flags untouched and is the one demo problem that names a device.
        scan.problemTitle = t.homeSnapshotPairProblem();
        scan.problemDetail = t.homeSnapshotPairDetail();
        scan.problemUdid = QStringLiteral("demo");
    }
    return scan;
}

}  // namespace lumaret
