#pragma once

#include "widgets/ui/desktop_services.h"

#include <QList>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>

namespace lumaret::test {

// Records the addresses it is asked to open; answers `opens` for each.
class FakeUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl &url) override
    {
        opened.append(url);
        return opens;
    }
    // Records the path; when `reveals` is false, says later that no file manager showed it.
    void reveal(const QString &path, QObject *context, std::function<void()> notShown) override
    {
        revealed.append(path);
        if (!reveals && context && notShown)
            QTimer::singleShot(0, context, std::move(notShown));
    }
    QList<QUrl> opened;
    QStringList revealed;
    bool opens = true;
    bool reveals = true;
};

// Answers every dialog at once with `answer` (empty: the user cancelled) and keeps the requests.
class FakeFileDialogs final : public FileDialogs {
public:
    void chooseFolder(QWidget *, const QString &confirmText, const QString &start,
                      Done done) override
    {
        folderRequests.append(confirmText + u'|' + start);
        done(answer);
    }
    void chooseSaveFile(QWidget *, const SaveRequest &request, Done done) override
    {
        saveRequests.append(request);
        done(answer);
    }
    QString answer;
    QStringList folderRequests;
    QList<SaveRequest> saveRequests;
};

class FakeClipboard final : public Clipboard {
public:
    void setText(const QString &text) override { _text = text; }
    QString text() const override { return _text; }

private:
    QString _text;
};

// The three fakes together, handed to a screen as its DesktopServices.
struct FakeDesktop {
    FakeUrlOpener urls;
    FakeFileDialogs dialogs;
    FakeClipboard clipboard;
    DesktopServices services() { return {&urls, &dialogs, &clipboard}; }
};

}  // namespace lumaret::test
