/*
 * Connects the application to the desktop: opening addresses, showing a file in the file manager,
 * file dialogs and the clipboard. To reveal a file it first makes an asynchronous ShowItems call
 * on the session bus; without a bus, or when the call fails, it starts a program on the folder,
 * and only if that fails too does the caller's notShown run. The dialogs answer through a callback
 * and share one remembered folder. DesktopServices::real() hands out the shared instances.
 */
#include "desktop_services.h"

#include "l10n/app_localizations.h"
#include "widgets/overlays/snack_bar_host.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QThreadPool>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileInfo>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <utility>

namespace lumaret {

// The plain way to reveal: it opens the folder that holds the item, without pointing at the item.
// The zero timer runs notShown only after this call has returned, and drops it if the context is
// destroyed first.
void UrlOpener::reveal(const QString &path, QObject *context, std::function<void()> notShown)
{
    const bool shown = open(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
    if (!shown && notShown && context)
        QTimer::singleShot(0, context, std::move(notShown));
}

namespace {

// One string for the whole run of the program, shared by rememberDialogChoice() and
// dialogStartFolder(); empty until a choice is remembered.
QString &lastDialogFolder()
{
    static QString folder;
    return folder;
}

using Answer = std::function<void(bool shown)>;

// Answers once: on the program's exit, or when it is still running after the setup's limit.
// What it started is the user's file manager, not a tool of ours: it is left to run, and the
// process object goes once the program ends.
void openFolder(const FileManagerSetup &setup, const QString &folder, Answer answer)
{
    const QString program = QStandardPaths::findExecutable(setup.folderProgram);
    if (program.isEmpty()) {
        // Answers from the event loop, so the caller does not get its answer while still inside
        // this call.
        QTimer::singleShot(0, qApp, [answer] { answer(false); });
        return;
    }
    auto *process = new QProcess;
    // The copies of this lambda share one flag, so the first of the three handlers below decides.
    // A program still running at the limit counts as shown, and an exit code of 1 later on changes
    // nothing.
    auto once = [answered = std::make_shared<bool>(false), answer](bool shown) {
        if (!std::exchange(*answered, true))
            answer(shown);
    };
    QObject::connect(process, &QProcess::finished, process,
                     [process, once](int code, QProcess::ExitStatus status) {
                         once(status == QProcess::NormalExit && code == 0);
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, once](QProcess::ProcessError error) {
                         // finished() does not follow a failed start, so the answer and the
                         // clean-up happen here; after other errors they are left to the other
                         // handlers.
                         if (error == QProcess::FailedToStart) {
                             once(false);
                             process->deleteLater();
                         }
                     });
    // With the process as context, the timer is dropped once the process object is gone.
    QTimer::singleShot(setup.answerWithin, process, [once] { once(true); });
    // With the null device in place of pipes, the output of a program that runs for long does not
    // pile up in the process object.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start(program, {folder});
}

class DesktopUrlOpener final : public UrlOpener {
public:
    explicit DesktopUrlOpener(FileManagerSetup setup) : _setup(std::move(setup)) {}
    bool open(const QUrl &url) override { return QDesktopServices::openUrl(url); }
    void reveal(const QString &path, QObject *context, std::function<void()> notShown) override;

private:
    FileManagerSetup _setup;
};

void DesktopUrlOpener::reveal(const QString &path, QObject *context, std::function<void()> notShown)
{
    const QFileInfo item(path);
    // Says nothing once the asker is gone.
    Answer answer = [guard = QPointer<QObject>(context), notShown = std::move(notShown)](bool shown) {
        if (!shown && guard && notShown)
            notShown();
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder(_setup, item.absolutePath(), std::move(answer));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        _setup.service, QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes URIs, not paths, so the absolute path is turned into a file URL.
    call << QStringList{QUrl::fromLocalFile(item.absoluteFilePath()).toString()} << QString();
    // The UI thread does not wait for the reply; none within 5000 ms counts as an error and leads
    // to the folder program.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [setup = _setup, folder = item.absolutePath(), answer](QDBusPendingCallWatcher *w) {
                         if (w->isError())
                             openFolder(setup, folder, answer);
                         else
                             answer(true);
                         w->deleteLater();
                     });
}

// QFileDialog::open() rather than exec(): the dialog is window-modal, and the UI thread keeps
// running its own event loop instead of a nested one.
void openDialog(QFileDialog *dialog, FileDialogs::Done done)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::finished, dialog,
                     [dialog, done = std::move(done)](int result) {
                         const QStringList files = dialog->selectedFiles();
                         // A selection can be there after a cancel as well, so the result is
                         // checked too.
                         const bool chosen = result == QDialog::Accepted && !files.isEmpty();
                         if (chosen) {
                             const QFileInfo info(files.first());
                             // A chosen folder is remembered itself, a file by its folder: both
                             // /a/b and /a/b/c.txt leave /a/b. A file yet to be saved is not a
                             // folder and takes the second way.
                             rememberDialogChoice(info.isDir() ? info.absoluteFilePath()
                                                               : info.absolutePath());
                         }
                         // Runs after a cancel too, then with an empty string.
                         done(chosen ? files.first() : QString());
                     });
    dialog->open();
}

class QtFileDialogs final : public FileDialogs {
public:
    void chooseFolder(QWidget *parent, const QString &confirmText, const QString &start,
                      Done done) override
    {
        auto *dialog = new QFileDialog(parent, confirmText, dialogStartFolder(start));
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        if (!confirmText.isEmpty())
            dialog->setLabelText(QFileDialog::Accept, confirmText);
        openDialog(dialog, std::move(done));
    }

    void chooseSaveFile(QWidget *parent, const SaveRequest &request, Done done) override
    {
        const QFileInfo suggested(request.suggestedName);
        // Only an absolute suggestion names a folder; a bare file name leaves the choice to
        // dialogStartFolder().
        const QString folder =
            dialogStartFolder(suggested.isAbsolute() ? suggested.absolutePath() : QString());
        auto *dialog = new QFileDialog(parent, request.title, folder, saveDialogFilter(request));
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        // The dialog adds this suffix when the user types a name without one.
        if (!suggested.suffix().isEmpty())
            dialog->setDefaultSuffix(suggested.suffix());
        dialog->selectFile(QDir(folder).filePath(suggested.fileName()));
        if (!request.confirmText.isEmpty())
            dialog->setLabelText(QFileDialog::Accept, request.confirmText);
        openDialog(dialog, std::move(done));
    }
};

class SystemClipboard final : public Clipboard {
public:
    void setText(const QString &text) override { QGuiApplication::clipboard()->setText(text); }
    QString text() const override { return QGuiApplication::clipboard()->text(); }
};

}  // namespace

QString saveDialogFilter(const SaveRequest &request)
{
    if (!request.filter.isEmpty())
        return request.filter;
    const QString suffix = QFileInfo(request.suggestedName).suffix();
    if (suffix.isEmpty())
        return {};
    // report.pdf gives "PDF (*.pdf)"; only the part after the last dot counts, so a.tar.gz gives
    // "GZ (*.gz)".
    return suffix.toUpper() + QStringLiteral(" (*.") + suffix + u')';
}

// The order is the given start, taken without a check, then the remembered folder if it still
// exists, then the documents folder, and the home folder last.
QString dialogStartFolder(const QString &start)
{
    if (!start.isEmpty())
        return start;
    if (!lastDialogFolder().isEmpty() && QFileInfo(lastDialogFolder()).isDir())
        return lastDialogFolder();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

void rememberDialogChoice(const QString &folder)
{
    lastDialogFolder() = folder;
}

std::unique_ptr<UrlOpener> makeDesktopUrlOpener(const FileManagerSetup &setup)
{
    return std::make_unique<DesktopUrlOpener>(setup);
}

void revealInFileManager(UrlOpener *urls, QWidget *over, const QString &path)
{
    if (!urls)
        return;
    // The callback uses the bare pointer over, which is also passed as the context; the reveal()
    // versions here skip the callback once that object is gone.
    urls->reveal(path, over, [over, path] {
        if (SnackBarHost *bars = SnackBarHost::of(over)) {
            SnackBarRequest request;
            request.text = l10n::tr().commonNoFileManager(QDir::toNativeSeparators(path));
            // Long enough to read a path.
            request.duration = std::chrono::seconds(10);
            bars->show(request);
        }
    });
}

DesktopServices DesktopServices::real()
{
    // Statics made on the first call and kept until the program ends; callers get pointers to them
    // and must not delete them.
    static DesktopUrlOpener urls{FileManagerSetup{}};
    static QtFileDialogs dialogs;
    static SystemClipboard clipboard;
    return {&urls, &dialogs, &clipboard};
}

void connectSessionBusInBackground()
{
    // The first use of sessionBus() makes the connection; doing that on a pool thread spares the
    // UI thread the wait when it later reveals a file.
    QThreadPool::globalInstance()->start([] { (void)QDBusConnection::sessionBus().isConnected(); });
}

}  // namespace lumaret
