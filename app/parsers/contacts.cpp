/*
 * Reads the phone's address book into one row per contact. The query may return several rows for
 * the same contact, so parseContacts() first gathers them by id in a hash, then writes the
 * contacts out with their phones and e-mails joined by commas. A missing database or an unsuitable
 * schema gives an empty list, damage an error.
 */
#include "parsers/cells.h"
#include "parsers/database_location.h"
#include "parsers/other_readers.h"
#include "parsers/reader_sql.h"

#include "parsers/variant_cells.h"
#include "services/backup/manifest.h"
#include "services/base/text_utils.h"

namespace lumaret {

namespace {

constexpr qint64 kPhoneProperty = 3;
constexpr qint64 kEmailProperty = 4;

struct Person {
    QString name;
    QStringList phones;
    QStringList emails;
};

// Keeps the values in the order they were first met; a repeat of the same text is ignored.
void addOnce(QStringList &list, const QString &value)
{
    if (!list.contains(value))
        list.append(value);
}

}  // namespace

// The organisation counts only when both names are blank, and stored::noName stands in when that
// is blank too. Empty parts are skipped before joining, so a last name alone gets no leading
// space.
QString _fullName(const QVariant &first, const QVariant &last, const QVariant &org)
{
    QStringList parts;
    for (const QVariant &v : {first, last}) {
        const QString t = variantText(v);
        if (!v.isNull() && !t.isEmpty())
            parts << t;
    }
    QString name = trimText(parts.join(QLatin1Char(' ')));
    if (name.isEmpty())
        name = trimText(variantText(org));
    return name.isEmpty() ? stored::noName : name;
}

QList<ContactRow> parseContacts(Manifest &manifest)
{
    const auto path = locateDatabase(manifest, QStringLiteral("HomeDomain"),
                                        QStringLiteral("Library/AddressBook/AddressBook.sqlitedb"));
    if (!path)
        return {};
    const SqliteDb db = openRo(*path, sql::contactTables);
    try {
        // QHash iterates in no fixed order, so this list remembers the order in which the ids
        // first appeared.
        QList<qint64> order;
        QHash<qint64, Person> people;
        SqlStatement st = db.prepare(sql::contacts);
        const int id = st.column("id"), first = st.column("first"), last = st.column("last"),
                  org = st.column("org"), value = st.column("value"),
                  property = st.column("property");
        while (st.next()) {
            const qint64 key = st.integer(id);
            auto it = people.find(key);
            // The name is taken from the contact's first row only; later rows just add values.
            if (it == people.end()) {
                order.append(key);
                it = people.insert(key, {_fullName(st.value(first), st.value(last), st.value(org)),
                                         {}, {}});
            }
            const QString v = trimText(variantText(st.value(value)));
            // The contact is already recorded by now, so one without any usable phone or e-mail
            // still gets a row.
            if (v.isEmpty() || st.type(property) != SqlStatement::Type::Integer)
                continue;
            if (st.integer(property) == kPhoneProperty)
                addOnce(it->phones, v);
            else if (st.integer(property) == kEmailProperty)
                addOnce(it->emails, v);
        }
        QList<ContactRow> rows;
        rows.reserve(order.size());
        for (qint64 key : order) {
            const Person &p = people[key];
            rows.append({p.name, p.phones.join(QStringLiteral(", ")),
                         p.emails.join(QStringLiteral(", "))});
        }
        return rows;
    } catch (...) {
        rethrowIfDamaged();
        return {};
    }
}

}  // namespace lumaret
