#include "desktop_services.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileInfo>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QStandardPaths>

namespace lumaret {

void UrlOpener::reveal(const QString &path)
{
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        open(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString()}
         << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    // The opener is one of the long-lived desktop services, so it outlives the reply.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [this, folder](QDBusPendingCallWatcher *w) {
                         if (w->isError())
                             open(folder);
                         w->deleteLater();
                     });
}

namespace {

QString &lastDialogFolder()
{
    static QString folder;
    return folder;
}

class DesktopUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl &url) override { return QDesktopServices::openUrl(url); }
};

// QFileDialog::open() rather than exec(): the dialog is window-modal, and the UI thread keeps
// running its own event loop instead of a nested one.
void openDialog(QFileDialog *dialog, FileDialogs::Done done)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::finished, dialog,
                     [dialog, done = std::move(done)](int result) {
                         const QStringList files = dialog->selectedFiles();
                         const bool chosen = result == QDialog::Accepted && !files.isEmpty();
                         if (chosen) {
                             const QFileInfo info(files.first());
                             rememberDialogChoice(info.isDir() ? info.absoluteFilePath()
                                                               : info.absolutePath());
                         }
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
        const QString folder =
            dialogStartFolder(suggested.isAbsolute() ? suggested.absolutePath() : QString());
        auto *dialog = new QFileDialog(parent, request.title, folder, saveDialogFilter(request));
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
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
    return suffix.toUpper() + QStringLiteral(" (*.") + suffix + u')';
}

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

DesktopServices DesktopServices::real()
{
    static DesktopUrlOpener urls;
    static QtFileDialogs dialogs;
    static SystemClipboard clipboard;
    return {&urls, &dialogs, &clipboard};
}

}  // namespace lumaret
