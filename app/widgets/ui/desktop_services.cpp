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
                         done(result == QDialog::Accepted && !files.isEmpty() ? files.first()
                                                                              : QString());
                     });
    dialog->open();
}

class QtFileDialogs final : public FileDialogs {
public:
    void chooseFolder(QWidget *parent, const QString &title, const QString &start,
                      Done done) override
    {
        auto *dialog = new QFileDialog(parent, title, start);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        openDialog(dialog, std::move(done));
    }

    void chooseSaveFile(QWidget *parent, const SaveRequest &request, Done done) override
    {
        auto *dialog = new QFileDialog(parent, request.title, QString(), request.filter);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->selectFile(request.suggestedName);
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

DesktopServices DesktopServices::real()
{
    static DesktopUrlOpener urls;
    static QtFileDialogs dialogs;
    static SystemClipboard clipboard;
    return {&urls, &dialogs, &clipboard};
}

}  // namespace lumaret
