#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace lumaret::test {

// Protocol-buffer pieces, to write stored notes in the Notes app's layout.
QByteArray pbVarint(quint64 value);
QByteArray pbVarintField(int number, quint64 value);
QByteArray pbBytesField(int number, const QByteArray &bytes);

// One formatting run of a note: its length in UTF-16 units, a paragraph style (0 body,
// 1 title, 103 checklist) and, for an attachment, the attachment's identifier and type.
struct NoteRun {
    int length = 0;
    int style = 0;
    QString attachmentId;
    QString attachmentType;
};

// A note message as the phone stores it before compression: the store's version and its
// document (field 2), the document's version and its note (field 3), the note's text (field 2),
// its edit history (fields 3 and 4) and its formatting runs (field 5). Without runs, one body run
// covers the text.
QByteArray noteStoreMessage(const QString &text, const QList<NoteRun> &runs = {});

// The same, gzip-compressed, as ZICNOTEDATA.ZDATA holds it.
QByteArray noteStoreData(const QString &text, const QList<NoteRun> &runs = {});

}  // namespace lumaret::test
