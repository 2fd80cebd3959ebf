#pragma once

#include "services/device/device_types.h"

#include <QDateTime>
#include <QList>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>

#include <optional>

namespace lumaret {

// The screenshot-automation settings, read from the `ZQ_` environment variables. The mode is on
// exactly when `ZQ_SNAPSHOT` is present. Values marked "mode only" are absent (false, empty)
// whenever the mode is off, whatever the variable holds. Texts are kept as given, without
// trimming; an empty text counts as present. A value that does not parse is absent.
struct SnapshotSettings {
    enum class Problem { Tool, OldTool, Pair };

    static constexpr int kDefaultWaitSeconds = 8;
    // Largest side accepted by ZQ_SIZE; captures are twice as large.
    static constexpr int kMaxSide = 8192;

    std::optional<QString> snapshotPath;          // ZQ_SNAPSHOT: the PNG written by the capture
    int snapshotWait = kDefaultWaitSeconds;       // ZQ_WAIT, seconds, mode only
    std::optional<QSize> snapshotSize;            // ZQ_SIZE "<w>x<h>", mode only
    bool snapshotDark = false;                    // ZQ_DARK == "1"
    std::optional<QString> snapshotLang;          // ZQ_LANG, mode only
    QString snapshotPage = QStringLiteral("backup");  // ZQ_PAGE
    std::optional<QString> snapshotDir;           // ZQ_DIR, in every run
    std::optional<int> snapshotPct;               // ZQ_PCT, mode only
    bool snapshotDevice = false;                  // ZQ_DEVICE == "1", mode only
    bool snapshotEncrypts = false;                // ZQ_ENCRYPTS == "1", mode only
    std::optional<Problem> snapshotProblem;       // ZQ_PROBLEM "tool", "oldtool" or "pair", mode only
    std::optional<QString> snapshotDialog;        // ZQ_DIALOG, only "encrypt", mode only
    std::optional<QString> snapshotPassword;      // ZQ_PASSWORD, mode only
    std::optional<QString> snapshotCat;           // ZQ_CAT, mode only
    QString snapshotKind = QStringLiteral("all");  // ZQ_KIND, mode only
    std::optional<QDateTime> snapshotFrom;        // ZQ_FROM, ISO date-time, mode only
    std::optional<QDateTime> snapshotTo;          // ZQ_TO, ISO date-time, mode only
    std::optional<QString> snapshotSearch;        // ZQ_SEARCH, mode only
    std::optional<QString> snapshotConvo;         // ZQ_CONVO, mode only
    std::optional<double> snapshotScroll;         // ZQ_SCROLL, finite decimal, mode only
    std::optional<QString> snapshotAsk;           // ZQ_ASK ("-": open without a question)
    std::optional<QString> snapshotShot;          // ZQ_SHOT, mode only
    std::optional<QString> snapshotEvidence;      // ZQ_EVIDENCE, mode only
    std::optional<QString> snapshotBatch;         // ZQ_BATCH, mode only
    bool snapshotAiHistory = false;               // ZQ_AI_HISTORY == "1", mode only
    std::optional<QString> snapshotPdf;           // ZQ_PDF, mode only
    std::optional<int> snapshotView;              // ZQ_VIEW, mode only
    QList<int> snapshotEvidenceThemes;            // ZQ_EVIDENCE_THEMES, 1-based, mode only
    std::optional<QString> snapshotEvidenceSelect;  // ZQ_EVIDENCE_SELECT, mode only
    bool snapshotEvidenceRun = true;              // ZQ_EVIDENCE_RUN != "0"
    std::optional<QString> snapshotEvidenceSearch;  // ZQ_EVIDENCE_SEARCH, mode only
    bool snapshotEvidenceKeepAi = false;          // ZQ_EVIDENCE_KEEP == "ai", mode only
    std::optional<QString> snapshotEvidenceList;  // ZQ_EVIDENCE_LIST, mode only
    std::optional<QString> snapshotEvidencePdf;   // ZQ_EVIDENCE_PDF, mode only

    bool modeOn() const { return snapshotPath.has_value(); }

    // Parses one environment; never throws.
    static SnapshotSettings fromEnvironment(const QProcessEnvironment &environment);

    // The process's settings, read from its environment at the first call and kept for the run.
    // Any thread.
    static const SnapshotSettings &current();
};

// The object name of the widget that the capture renders: the root application's boundary
// around the whole window content.
inline constexpr char kSnapshotKey[] = "snapshotBoundary";

// What the device scan returns instead of running the tools, when the settings ask for a demo
// device (which wins) or a demo problem; nullopt otherwise. Texts come from the catalogue shown.
// UI thread (reads l10n::tr()).
std::optional<DeviceScan> snapshotDemoScan(const SnapshotSettings &settings);

}  // namespace lumaret
