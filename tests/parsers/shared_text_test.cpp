#include "parsers/rows.h"
#include "parsers/shared_text.h"
#include "parsers/string_pool.h"

#include <gtest/gtest.h>

#include <QtConcurrent/QtConcurrentMap>

#include <vector>

using namespace lumaret;

TEST(SharedText, ComparesAndReadsLikeTheTextItHolds)
{
    const SharedText t(QStringLiteral("Élodie"));
    EXPECT_EQ(t, QStringLiteral("Élodie"));
    EXPECT_EQ(QStringLiteral("Élodie"), t);
    EXPECT_EQ(t, u"Élodie");
    EXPECT_EQ(t, "Élodie");  // UTF-8
    EXPECT_NE(t, QStringLiteral("élodie"));
    EXPECT_EQ(t.size(), 6);
    EXPECT_EQ(static_cast<const QString &>(t).toUpper(), QStringLiteral("ÉLODIE"));
    EXPECT_EQ(qHash(t, 7), qHash(QStringLiteral("Élodie"), 7));

    // Empty and null texts are one value: "".
    for (const SharedText &e : {SharedText(), SharedText(QString()), SharedText(QStringLiteral(""))}) {
        EXPECT_TRUE(e.isEmpty());
        EXPECT_EQ(e, QString());
        EXPECT_EQ(e, SharedText());
        EXPECT_NE(e, t);
    }
    // Two copies of equal texts are equal without being shared.
    const SharedText other(QStringLiteral("Élodie"));
    EXPECT_EQ(other, t);
    EXPECT_FALSE(other.sharesWith(t));
}

TEST(SharedText, CopiesShareOneTextThatLivesAsLongAsTheLastOfThem)
{
    SharedText kept;
    {
        StringPool pool;
        const SharedText a = pool.intern(QStringLiteral("+33612345678"));
        const SharedText b = pool.intern(QString::fromLatin1("+33612345678"));
        EXPECT_TRUE(a.sharesWith(b));
        EXPECT_TRUE(pool.intern(QString()).isEmpty());
        kept = b;
    }  // the pool and its copies are gone
    EXPECT_EQ(kept, QStringLiteral("+33612345678"));

    SharedText moved = std::move(kept);
    EXPECT_EQ(moved, QStringLiteral("+33612345678"));
    SharedText assigned(QStringLiteral("old"));
    assigned = moved;
    const SharedText &same = assigned;
    assigned = same;  // onto itself
    EXPECT_TRUE(assigned.sharesWith(moved));
    moved = SharedText(QStringLiteral("new"));
    EXPECT_EQ(assigned, QStringLiteral("+33612345678"));
    EXPECT_EQ(moved, QStringLiteral("new"));
}

TEST(SharedText, RowsOnManyThreadsCopyAndDropTheSameTexts)
{
    // The readers build rows on several threads from one pool's texts and the stored directions;
    // counting must stay exact under that, or the shared text would be freed while still held.
    StringPool pool;
    const SharedText chat = pool.intern(QStringLiteral("120363@g.us"));
    std::vector<int> slices(64);
    QtConcurrent::blockingMap(slices, [&chat](int &) {
        QList<WhatsappRow> rows;
        for (int i = 0; i < 2000; ++i) {
            WhatsappRow r;
            r.chat = chat;
            r.direction = messageDirection(i % 2 == 0);
            r.name = chat;
            rows.append(r);
        }
        rows.clear();
    });
    EXPECT_EQ(chat, QStringLiteral("120363@g.us"));
    EXPECT_EQ(messageDirection(true), stored::sent);
    EXPECT_EQ(messageDirection(false), stored::received);
    EXPECT_TRUE(messageDirection(true).sharesWith(messageDirection(true)));
}
