#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace lumaret {

// Alias label to the participant's display name, in the order the aliases were made.
using AliasList = QList<std::pair<QString, QString>>;

// The tables that hide a conversation's participants from the remote service: who got which
// alias, and the words and number endings that stand for each alias in free text. Not
// thread-safe; one set of tables belongs to one payload.
class MaskTables final {
public:
    // "Personne A" to "Personne Z" for the first 26 participants (n = 0 to 25), then
    // "Personne A1", "Personne A2", ...
    static QString aliasLabel(int n);

    // The participant's alias, made on first sight of `key`: the display name's words of at least
    // 3 characters (not all digits) and the last 9 digits of the key (when it holds at least 6)
    // then stand for it. A later participant who shares a word takes that word over.
    QString registerParticipant(const QString &key, const QString &displayName);

    // `text` with phone numbers replaced by the alias whose number they end with (else
    // "[numéro]"), then the participants' words, matched whole and without regard to case,
    // replaced by their aliases. A replacement is never looked into again, so an alias or
    // "[numéro]" never gets masked a second time.
    QString mask(const QString &text) const;

    const AliasList &aliases() const { return _aliases; }

private:
    void setTerm(const QString &term, const QString &label);

    QHash<QString, QString> _participantAliases;
    AliasList _aliases;
    // Term to label in insertion order; a term set again keeps its place.
    QList<std::pair<QString, QString>> _terms;
    QHash<QString, qsizetype> _termIndex;
};

// `text` with every alias label of `aliases` replaced by its display name. At each place the
// longest label wins ("Personne A12" before "Personne A1"), and a name put back is never read
// again as a label.
QString unmaskText(const QString &text, const AliasList &aliases);

}  // namespace lumaret
