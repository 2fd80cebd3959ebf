// Writes a small synthetic backup into <output folder>/backup/<udid>, for trying Lumaret without
// a phone. Usage: make_demo_backup OUTPUT_FOLDER
#include "support/fixture_backup.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo_backup OUTPUT_FOLDER\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString dir = out + "/backup/00008110-DEMO0000DEMO0000";
    QDir(dir).removeRecursively();
    lumaret::test::FixtureBackup b(dir);
    b.writeInfo("Demo iPhone", "17.4",
                QDateTime::currentDateTimeUtc().addDays(-2).toString(Qt::ISODate));
    b.writeManifestPlist(false);
    b.addFile("CameraRollDomain", "Media/DCIM/100APPLE/IMG_0001.JPG", QByteArray(2048, 'j'));
    b.writeManifestDb();
    std::printf("%s\n", qPrintable(dir));
    return 0;
}
