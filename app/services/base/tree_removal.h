#pragma once

#include <QString>
#include <QStringList>

namespace lumaret {

// Every removal of a folder Lumaret makes goes through here (decrypted copies, spools, backups,
// untrusted folders).
//
// Removes the file, link or folder at path, and for a folder everything below it, walking by
// descriptor: each folder is opened from its parent's descriptor without following a link, and
// whatever is then listed or removed inside it goes through that very descriptor. A folder
// exchanged for a link while the walk runs therefore leads nowhere: a link is removed itself,
// never followed. A folder on another file system (a mount point) is left in place with what it
// holds. Folders of this user that lack the owner's rights are given them first, since they are
// going anyway.
//
// The components leading to path are resolved as usual; the guarantees hold from path down.
// Removes what it can and returns whether nothing is left at path (true when there was nothing
// to begin with); "", "/", "." and ".." are refused (false). Never throws. Uses a bounded number
// of descriptors and no recursion, however deep the tree. Blocks for as long as the tree takes:
// call it from a worker. Any thread.
bool removeTree(const QString &path);

// What a removal left in place: the entries it could not remove (a file or folder that refused,
// a folder it could not open, a mount point), each counted once, however often the walk met it.
struct TreeRemains {
    // The paths of the first few, relative to the folder holding the removed entry and starting
    // with its name ("UDID/ab/abcdef"); the entry's own name when it alone stayed.
    QStringList named;
    qsizetype count = 0;
    static constexpr qsizetype kNamed = 3;
};

// The same for the entry name (a single component) of the folder open at dirfd; dirfd stays open
// and is only read from and removed in, never closed. With remains, what stayed is told there
// (the count is 0 when the answer is true).
bool removeTreeAt(int dirfd, const QString &name, TreeRemains *remains = nullptr);

// The names in the folder open at folder (without "." and ".."), listed through a copy of that
// descriptor; empty when it cannot be listed. Any thread.
QStringList entriesAt(int folder);

// Removes the entry name of the folder open at parent unless a running process holds it: a folder
// is removed (as removeTreeAt) only while this call holds its flock, so that a job whose folder
// it is, were it just starting, finds it gone and makes another. A link or a file in place of a
// folder is removed itself, never followed. True when it went. Any thread; never throws.
bool removeTreeUnlessHeldAt(int parent, const QString &name);

}  // namespace lumaret
