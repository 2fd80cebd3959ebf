/*
 * Runs tables of names through exportFileName and of full paths through exportTarget, both with
 * "photo" as the fallback. The first reduces a given name to one visible, usable file name; the
 * second does the same to the last component of a chosen path and keeps the folder before it.
 */
#include "services/base/file_names.h"

#include <gtest/gtest.h>

namespace lumaret {
namespace {

TEST(FileNames, UnusableNamesGetTheFallbackWithTheirOwnExtension)
{
    const QString longStem(300, u'a');
    const QString longUtf8(130, QChar(0x00E9));  // 260 bytes of UTF-8 in 130 characters
    // The order of steps matters: "\n.." is only recognised as ".." once the control character is
    // gone, and a dot behind an override only leads once the override is removed. At the length
    // limit, 251 letters and ".jpg" make 255 bytes and pass. An over-long name keeps ".jpg" on the
    // fallback but loses ".j-p".
    const struct {
        const char *name;
        QString given;
        QString expected;
    } cases[] = {
        {"a plain name", "IMG_0001.HEIC", "IMG_0001.HEIC"},
        {"a path keeps its last component", "DCIM/100APPLE/IMG_2.JPG", "IMG_2.JPG"},
        {"empty", "", "photo"},
        {"dot", ".", "photo"},
        {"dot dot", "..", "photo"},
        {"a folder", "x/", "photo"},
        {"control characters go", "a\nb\x01.jpg", "ab.jpg"},
        {"only control characters and dots", "\n..", "photo"},
        {"over-long keeps its extension", longStem + ".jpg", "photo.jpg"},
        {"over-long in bytes, not characters", longUtf8, "photo"},
        {"over-long with an odd extension", longStem + ".j-p", "photo"},
        {"255 bytes is allowed", QString(251, u'b') + ".jpg", QString(251, u'b') + ".jpg"},
        {"a hidden name is not hidden", "a/b/.hidden", "hidden"},
        {"every leading dot goes", "...x.jpg", "x.jpg"},
        {"dots alone", "a/...", "photo"},
        {"an override that shows photoexe.png goes", QStringLiteral("photo\u202Egnp.exe"), "photognp.exe"},
        {"isolates go", QStringLiteral("\u2066IMG\u2069.jpg"), "IMG.jpg"},
        {"a dot behind an override", QStringLiteral("\u202E.hidden"), "hidden"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(exportFileName(c.given, "photo"), c.expected) << c.name;
}

TEST(FileNames, ASaveDialogsPathKeepsItsFolder)
{
    // The folder is kept as written: "/out/.." becomes "/out/photo" and does not climb to the
    // root.
    const struct {
        const char *name;
        QString chosen;
        QString expected;
    } cases[] = {
        {"a plain file", "/out/a.jpg", "/out/a.jpg"},
        {"dot dot", "/out/..", "/out/photo"},
        {"dot", "/out/.", "/out/photo"},
        {"a trailing slash", "/out/", "/out/photo"},
        {"control characters", "/out/a\tb.jpg", "/out/ab.jpg"},
        {"a hidden name", "/out/.x.jpg", "/out/x.jpg"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(exportTarget(c.chosen, "photo"), c.expected) << c.name;
}

}  // namespace
}  // namespace lumaret
