/*
 * Decodes a small PNG at full and limited size, then checks that a pipe, a device link, a link to
 * a picture and a missing path each give a null image quickly.
 */
#include "widgets/ui/picture_file.h"

#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QImage>

#include <sys/stat.h>

using namespace lumaret;
using namespace lumaret::test;

TEST(PictureFile, DecodesRegularFilesAndRefusesAnythingElseAtOnce)
{
    TempDir tmp;
    const QString picture = tmp.path("ab01");
    QImage image(600, 300, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(picture, "PNG"));
    EXPECT_EQ(decodePictureFile(picture).size(), QSize(600, 300));
    EXPECT_EQ(decodePictureFile(picture, 300).size(), QSize(300, 150));
    EXPECT_EQ(decodePictureFile(picture, 900).size(), QSize(600, 300));

    // Opening a pipe for reading blocks until a writer comes, and /dev/zero never ends, so a
    // decoder that read either could hang. The last link leads to the good picture above, so only
    // its being a link can refuse it.
    const QString pipe = tmp.path("ab02");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString zero = tmp.path("ab03");
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    const QString link = tmp.path("ab04");
    ASSERT_TRUE(QFile::link(picture, link));
    for (const QString &path : {pipe, zero, link, tmp.path("missing")}) {
        SCOPED_TRACE(path.toStdString());
        QElapsedTimer timer;
        timer.start();
        EXPECT_TRUE(decodePictureFile(path).isNull());
        EXPECT_LT(timer.elapsed(), 2000);
    }
}
