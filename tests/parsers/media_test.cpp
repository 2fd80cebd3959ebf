#include "parsers/media.h"

#include <gtest/gtest.h>

using namespace lumaret;

TEST(Media, KindByMimeIdentifierThenExtension)
{
    struct Case {
        const char *ext, *mime, *uti, *expected;
    };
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
    EXPECT_EQ(fileExt("dir.d/noext"), "");
    EXPECT_EQ(fileExt("archive.tar.GZ"), "gz");
    EXPECT_EQ(fileExt(""), "");
    EXPECT_EQ(lastComponent("a/b/c.txt"), "c.txt");
}
