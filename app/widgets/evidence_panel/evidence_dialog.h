#pragma once

#include "services/base/snapshot_settings.h"
#include "widgets/evidence_panel/evidence_pdf.h"
#include "widgets/evidence_panel/evidence_state.h"
#include "widgets/ui/ui_base.h"

#include <QByteArray>
#include <QFuture>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace lumaret {

class AssistantService;
class EvidenceReviewView;
class EvidenceSetupView;
class FileDialogs;
class GlyphButton;
class GlyphIcon;

// The capture of one message of a source as PNG; empty bytes when there is none.
using EvidenceCapture = std::function<QFuture<QByteArray>(const EvidenceSource &, const AiMessage &)>;

// What the report hands to the evidence builder.
struct EvidenceBuilderSetup {
    QList<EvidenceSource> sources;
    QSet<QString> preselected;  // identities of the sources chosen in advance
    EvidenceCapture capture;
    std::function<void(const QString &path)> reveal;
    FileDialogs *dialogs = nullptr;            // the save dialog; none: the desktop's
    AssistantService *service = nullptr;       // none: AssistantService::instance()
    std::optional<SnapshotSettings> snapshot;  // none: SnapshotSettings::current()
    // Ends the screenshot run with a status when its selection file is refused (after the reason
    // is written on standard error); none: the run goes on.
    std::function<void(int status)> endProcess;
};

// The evidence builder: conversations and a request (goal, themes, period), the remote analysis,
// the review of the flagged messages, then the PDF with one screenshot per kept message. In the
// screenshot mode it fills and drives itself from the ZQ_EVIDENCE variables. UI thread only;
// shown inside a modal route, which it closes itself.
class EvidenceDialog final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int kGoalMax = 1500;
    // The build's screenshots wait in a private spool named so (see PrivateSpool).
    static constexpr QStringView kSpoolPrefix = u"evidence";

    explicit EvidenceDialog(EvidenceBuilderSetup setup, QWidget *parent = nullptr);
    ~EvidenceDialog() override;

    const EvidenceState &state() const { return _state; }
    const QList<EvidenceSource> &sources() const { return _setup.sources; }
    QList<EvidenceSource> chosenSources() const;
    bool ready() const;
    QString goalText() const;
    qsizetype messageCount() const;
    // Indexes of the items the review search shows, in item order.
    QList<qsizetype> shownItems() const;
    // "Me" for the user's own messages, else the author's name or the source's title.
    QString author(const EvidenceSource &source, const AiMessage &message) const;
    // The source and message of a payload id of the current payload.
    const EvidenceSource &sourceOf(qint64 id) const;
    AiMessage messageOf(qint64 id) const;

    // What the controls do; each change is shown at once.
    void setChosen(qsizetype source, bool chosen);
    void toggleTheme(int theme);
    void setGoal(const QString &goal);
    void setSourceSearch(const QString &text);
    void setPeriod(const EvidencePeriod &period);
    void pickDay(bool start);
    // The analysis; `after` runs once the answer is in (not when the dialog went away).
    void run(std::function<void()> after = {});
    void back();
    void setReviewSearch(const QString &text);
    void setKeep(qsizetype item, bool keep);
    void setKeepShown(bool keep);
    void setTheme(qsizetype item, const QString &theme);
    // The PDF: through the save dialog, or straight to `to`.
    void build(const std::optional<QString> &to = std::nullopt);
    void reveal();
    // Closes the dialog; while the PDF is built, stops the build instead (cancelBuild).
    void close();
    // Stops the build under way: no further capture, the PDF worker ends at its next page, the
    // partial PDF and the spooled screenshots go, and the review comes back as it was.
    void cancelBuild();

    // The screenshot mode's writers, on a worker: the item list file; the items named by a
    // selection file (read and matched on the worker too), with its result file, which become
    // the review's items. `done` runs with false when a file could not be read, decoded or
    // written, or is beyond the selection file's bounds (nothing changes then; the result file
    // names the bound), and not at all when the dialog went away.
    void writeList(const QString &path, std::function<void(bool ok)> done = {});
    void buildFromSelection(const QString &path, std::function<void(bool ok)> done = {});

    EvidenceSetupView *setupView() const { return _setupView; }
    EvidenceReviewView *reviewView() const { return _reviewView; }
    QAbstractButton *closeButton() const;
    QPushButton *cancelBuildButton() const { return _cancelBuild; }
    QProgressBar *buildingBar() const { return _buildingBar; }
    // At most 860 wide and 760 tall; the modal route holds it inside the window.
    QSize sizeHint() const override { return {860, 760}; }

Q_SIGNALS:
    void stepChanged(EvidenceStep step);
    // A build ended: the file written, or the failure's text.
    void built(const QString &path);
    void buildFailed(const QString &text);

protected:
    void applyColors(const AppColors &c) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *buildDonePage();
    void takeAnswer(const EvidenceAnswer &answer);
    EvidencePdfDocument pdfDocument(const QList<qsizetype> &kept) const;
    void dropPayload();
    void prepare();
    void setStep(EvidenceStep step);
    void refresh();
    void startAutomation();
    void automateRun();
    void startBuilding(const QString &path);
    void captureNext(qsizetype index);
    void writePdf();
    void finishBuild();
    void failBuild(const QString &text);
    // Stops the build under way as cancelBuild does, without a worker: the process may be
    // ending.
    void endBuildNow();
    struct Build;
    // Takes the build under way from the dialog and stops its screenshots; *kept says whether
    // the writer had already moved the dossier into place. Null when nothing was being built.
    std::shared_ptr<Build> takeBuild(bool *kept);

    EvidenceBuilderSetup _setup;
    const SnapshotSettings &_snapshot;
    EvidenceState _state;
    quint64 _runGeneration = 0;
    std::shared_ptr<Build> _build;
    QFuture<QByteArray> _capturing;  // the build's capture under way (not in Build: its
                                     // continuation holds the build)

    GlyphIcon *_icon;
    GlyphButton *_close;
    QStackedWidget *_pages;
    EvidenceSetupView *_setupView;
    EvidenceReviewView *_reviewView;
    QLabel *_runningText;
    QLabel *_buildingText;
    QProgressBar *_buildingBar;
    QPushButton *_cancelBuild;
    GlyphIcon *_doneIcon;
    QLabel *_doneText;
};

// Asks for consent to send conversations, then shows the builder as a modal dialog (a click
// outside does not close it). The future ends when the dialog closes, or at once when consent is
// refused or `context` is gone.
QFuture<void> showEvidenceBuilder(QWidget *context, EvidenceBuilderSetup setup);

}  // namespace lumaret
