#pragma once

#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

class QObject;
class QWidget;

namespace lumaret {

// Opens addresses and files with the desktop's own handlers. UI thread only.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // False when no handler took the address.
    virtual bool open(const QUrl &url) = 0;
    // Shows a file or folder in the desktop's file manager and returns at once. When no file
    // manager showed it, `notShown` runs later, on the UI thread, unless `context` is gone (or
    // null) by then. This one opens the parent folder with open().
    virtual void reveal(const QString &path, QObject *context, std::function<void()> notShown);
};

// How the desktop's opener reveals a file: first the FileManager1 service on the session bus
// (ShowItems, the file selected), then, when that fails, the folder program run with the file's
// folder as its one argument (no shell), whose exit code 0 means a file manager took it. A
// program still running after `answerWithin` counts as the file manager itself, shown in the
// program's foreground; it is left to run. xdg-open that finds no handler tries a dozen browsers
// before it gives up, which takes seconds on a busy machine: the limit leaves it that time.
struct FileManagerSetup {
    QString service = QStringLiteral("org.freedesktop.FileManager1");
    QString folderProgram = QStringLiteral("xdg-open");
    std::chrono::milliseconds answerWithin{std::chrono::seconds(20)};
};

// The desktop's opener (QDesktopServices for addresses), revealing as setup says.
std::unique_ptr<UrlOpener> makeDesktopUrlOpener(const FileManagerSetup &setup = {});

// Reveals path with urls (nothing when urls is null); when no file manager showed it, a snack
// bar over `over` says so and gives the path, so that the user can find it by hand.
void revealInFileManager(UrlOpener *urls, QWidget *over, const QString &path);

// Opens the process's connection to the session bus on a worker. The first use of the bus
// otherwise connects on the UI thread, and the window's menu bar uses it as it is made (to ask
// whether the desktop shows menus itself).
void connectSessionBusInBackground();

// What the save dialog starts with.
struct SaveRequest {
    QString title;
    QString suggestedName;  // a file name, or a path whose folder is shown
    QString confirmText;    // empty for the dialog's own
    QString filter;         // QFileDialog filter text, empty for the suggested name's type
};

// The file type a save dialog offers: the request's own filter, else the type of the suggested
// name's extension ("CSV (*.csv)"), else every file.
QString saveDialogFilter(const SaveRequest &request);

// Where a file dialog opens: `start` when given, else the folder last chosen in a file dialog
// during this run, else the user's Documents folder (their home folder when there is none).
QString dialogStartFolder(const QString &start);
// Remembers the folder of a path chosen in a file dialog, for dialogStartFolder.
void rememberDialogChoice(const QString &folder);

// The desktop's folder and save dialogs. Both return at once and answer later, on the UI thread,
// through `done` with the chosen path, or with an empty text when the user cancelled. `done`
// is called at most once; not at all when `parent` is destroyed first. A folder dialog confirms
// with `confirmText`; it opens in `start`, or as dialogStartFolder says when that is empty.
class FileDialogs {
public:
    using Done = std::function<void(const QString &path)>;
    virtual ~FileDialogs() = default;
    virtual void chooseFolder(QWidget *parent, const QString &confirmText, const QString &start,
                              Done done) = 0;
    virtual void chooseSaveFile(QWidget *parent, const SaveRequest &request, Done done) = 0;
};

// The system clipboard's text. UI thread only.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void setText(const QString &text) = 0;
    virtual QString text() const = 0;
};

// The desktop services one screen uses; the screen borrows them and never deletes them.
struct DesktopServices {
    UrlOpener *urls = nullptr;
    FileDialogs *dialogs = nullptr;
    Clipboard *clipboard = nullptr;

    // The real ones, alive for the whole run.
    static DesktopServices real();
};

}  // namespace lumaret
