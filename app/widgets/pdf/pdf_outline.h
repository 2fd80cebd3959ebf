#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QPointer>
#include <QString>

namespace lumaret {

// The device a QPdfWriter writes to when its PDF is to carry an outline: every byte goes straight
// on to `target` (the file), and only the parts addPdfOutline() reads are kept in memory: the
// head, where the writer puts its catalog, and everything from keepTail() on, where it puts the
// page tree, the cross-reference table and the trailer. So a PDF of a hundred megabytes gets its
// outline without a copy of itself. Write-only; `target` must be open and outlive the device.
class PdfOutlineDevice final : public QIODevice {
public:
    explicit PdfOutlineDevice(QIODevice *target);

    // Called just before the painter ends: what follows is the document's closing part.
    void keepTail();
    // How many bytes went to the target.
    qint64 written() const { return _written; }
    const QByteArray &head() const { return _head; }
    const QByteArray &tail() const { return _tail; }
    QIODevice *target() const { return _target; }

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override;

private:
    QPointer<QIODevice> _target;
    QByteArray _head;
    QByteArray _tail;
    qint64 _written = 0;
    bool _inTail = false;
};

// Enters `title` in the outline (the bookmarks) of the PDF that went through `device` as one
// entry that opens its first page, and asks viewers to show the outline, by appending an
// incremental update to the device's target: the bytes already written stay as they are. Made for
// the classic cross-reference tables that QPdfWriter writes. Returns false and writes nothing
// when it cannot find the catalog, the first page or the cross-reference table in what the device
// kept, or when the target takes fewer bytes than given. Any thread.
bool addPdfOutline(PdfOutlineDevice &device, const QString &title);

}  // namespace lumaret
