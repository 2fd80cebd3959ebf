#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>

#include "services/base/owned_fd.h"

#include <memory>

namespace lumaret {

// A folder of the private temporary folder (see private_temp.h) that holds one job's files while
// the job runs, such as the dossier's screenshots. The folder stays locked (flock) for as long as
// the object lives: the start of any Lumaret process removes the spools nobody holds, those of a
// process that died, and leaves the live ones of other windows alone. The object removes the
// folder when it goes. Any thread.
class PrivateSpool final {
public:
    // Makes <private>/<prefix>-XXXXXX, mode 0700. Throws FileSystemError when the private folder
    // or the spool cannot be made.
    static std::shared_ptr<PrivateSpool> create(const QString &prefix);
    ~PrivateSpool();
    PrivateSpool(const PrivateSpool &) = delete;
    PrivateSpool &operator=(const PrivateSpool &) = delete;

    QString path() const { return _path; }
    QString filePath(const QString &name) const;
    // Writes a new file, readable by this user only. Returns false, writing nothing, once the
    // spool is removed; throws FileSystemError when the write fails.
    bool write(const QString &name, const QByteArray &bytes);
    // Deletes the folder and everything in it; no file appears in it afterwards. Blocks for as
    // long as a write under way takes.
    void remove();
    // remove() of every spool of this process, for its end: whoever still holds one writes
    // nothing more into it. Any thread.
    static void removeAll();

private:
    PrivateSpool(QString path, int parent, QByteArray name, int lock)
        : _path(std::move(path)), _parent(parent), _name(std::move(name)), _lock(lock)
    {
    }

    const QString _path;
    const OwnedFd _parent;  // the private folder it was made in, as checked then
    const QByteArray _name;
    QMutex _mutex;
    int _lock;  // the folder's descriptor holding the flock; -1 once removed
};

// Removes the folders <prefix>-* of the private temporary folder that no process holds (left by
// a process killed or crashed). Returns how many went. Any thread; reads and deletes files, so
// not on the user-interface thread. Never throws.
int removeAbandonedSpools(const QString &prefix);

}  // namespace lumaret
