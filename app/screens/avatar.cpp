/*
 * Derives up to two initials and a disc colour from the name alone and paints them scaled to the
 * box, so no colour has to be stored.
 */
#include "screens/avatar.h"

#include "theme.h"

#include <QPainter>
#include <QStringList>

#include <array>

namespace lumaret {

QString avatarInitials(const QString &name)
{
    const QStringList words = name.split(u' ', Qt::SkipEmptyParts);
    QString initials;
    for (const QString &word : words) {
        if (initials.size() >= 2)
            break;
        const QChar first = word.front();
        // A word that starts with a symbol is skipped without using up a place: "Blue (old) Car"
        // gives "BC". A name with no usable word gives "#".
        if (first.isLetterOrNumber())
            initials += QString(first).toUpper();
    }
    return initials.isEmpty() ? QStringLiteral("#") : initials;
}

void paintAvatar(QPainter &painter, const QRectF &box, const QString &name)
{
    static constexpr std::array<QRgb, 6> kDiscs = {0xFF5E5CE6, 0xFF0A84FF, 0xFF30B0C7,
                                                   0xFF34C759, 0xFFFF9F0A, 0xFFFF375F};
    // The remainder keeps the index within the six colours, whatever the hash.
    const QColor disc(kDiscs[qHash(name) % kDiscs.size()]);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(disc);
    painter.drawEllipse(box);
    painter.setPen(Qt::white);
    painter.setFont(uiFont(box.height() * 0.38, 600));
    painter.drawText(box, Qt::AlignCenter, avatarInitials(name));
    painter.restore();
}

}  // namespace lumaret
