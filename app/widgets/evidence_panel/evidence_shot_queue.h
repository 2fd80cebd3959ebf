#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <functional>
#include <optional>

namespace lumaret {

// Hands the dossier's screenshots, as they are taken on the user-interface thread, to the PDF
// writer on its worker, which lays out the pages meanwhile and waits only for the screenshot of
// the page it has reached. Screenshots travel as file paths, so memory holds none of them. Any
// thread.
class EvidenceShotQueue final {
public:
    explicit EvidenceShotQueue(qsizetype count) : _shots(count) {}

    // The screenshot of entry index: a PNG file, or empty when there is none.
    void provide(qsizetype index, const QString &path);
    // Ends every wait, now and later, without a screenshot. Returns whether the dossier was kept
    // already (commitUnlessStopped ran its commit).
    bool stop();
    // Runs commit (the written dossier moved into place) unless stopped, so that a stop either
    // comes before the commit or knows that it came after; nullopt when stopped.
    std::optional<bool> commitUnlessStopped(const std::function<bool()> &commit);
    // Waits for the screenshot of entry index; nullopt once stopped.
    std::optional<QString> take(qsizetype index);

private:
    QMutex _mutex;
    QWaitCondition _arrived;
    QList<std::optional<QString>> _shots;
    bool _stopped = false;
    bool _committed = false;
};

}  // namespace lumaret
