#pragma once

#include "widgets/ui/desktop_services.h"

#include <QList>
#include <QString>
#include <QUrl>

namespace lumaret::test {

// Records the addresses it is asked to open; answers `opens` for each.
class FakeUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl &url) override
    {
        opened.append(url);
        return opens;
    }
    void reveal(const QString &path) override { revealed.append(path); }
    QList<QUrl> opened;
    QStringList revealed;
    bool opens = true;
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
