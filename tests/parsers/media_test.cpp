/*
 * Checks with fixed tables and literals how media files are classified, how names are split from
 * paths, and how date-time text becomes a comparable stamp and back.
 */
#include "parsers/media.h"
#include "services/reading/local_stamp.h"

#include <gtest/gtest.h>

using namespace lumaret;

TEST(Media, KindByMimeIdentifierThenExtension)
{
    struct Case {
        const char *ext, *mime, *uti, *expected;
    };
    // The "bin" rows leave the identifier alone to decide, and the pdf row shows that a type
    // outside image, video and audio yields "file".
    const Case cases[] = {
        {"heic", "", "", "image"},
        {"jpg", "audio/amr", "", "audio"},          // MIME type before extension
        {"bin", "", "com.apple.quicktime-movie", "video"},
        {"bin", "", "public.audio", "audio"},
        {"mov", "", "public.image", "image"},       // identifier before extension
        {"pdf", "application/pdf", "com.adobe.pdf", "file"},
        {"", "IMAGE/PNG", "", "image"},             // compared in lower case
        {"3gp", "", "", "video"},
        {"opus", "", "", "audio"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(mediaKind(c.ext, c.mime, c.uti), c.expected) << c.ext << " " << c.mime;
}

TEST(Media, FileExtension)
{
    EXPECT_EQ(fileExt("Library/SMS/Attachments/x/IMG_1.HEIC"), "heic");
    // The dot in a directory name must not count as the start of an extension.
    EXPECT_EQ(fileExt("dir.d/noext"), "");
    EXPECT_EQ(fileExt("archive.tar.GZ"), "gz");
    EXPECT_EQ(fileExt(""), "");
    EXPECT_EQ(lastComponent("a/b/c.txt"), "c.txt");
}

TEST(LocalStamp, TextRoundTripAndOrder)
{
    // The last value has a five-digit year, so parsing cannot rely on fixed column positions.
    for (const char *text : {"2023-07-04 09:05:03", "0001-01-01 00:00:00", "9999-12-31 23:59:59",
                             "12345-01-02 03:04:05"}) {
        EXPECT_EQ(LocalStamp::fromText(QString::fromLatin1(text)).text(), text);
    }
    // Malformed text gives an empty stamp, including month 13 and a "T" separator.
    for (const char *bad : {"", "2023-07-04", "2023-13-01 00:00:00", "2023-07-04T09:05:03",
                            "abcd-07-04 09:05:03"}) {
        EXPECT_TRUE(LocalStamp::fromText(QString::fromLatin1(bad)).isEmpty()) << bad;
    }
    const auto a = LocalStamp::fromText(u"2023-07-04 23:59:59");
    const auto b = LocalStamp::fromText(u"2023-07-05 00:00:00");
    EXPECT_LT(a, b);
    // The key packs the date as decimal digits: 2023 * 10000 + 7 * 100 + 4 = 20230704.
    EXPECT_EQ(a.dayKey(), 20230704);
    EXPECT_LT(LocalStamp(), a);
}
