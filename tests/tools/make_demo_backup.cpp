// Writes a synthetic sample backup into <output folder>/backup/<udid>, for trying Lumaret without
// a phone and for end-to-end tests. With --password the backup is encrypted with that password;
// with --messages it holds that many messages (and the large sample's other categories).
//
// Usage: make_demo_backup [--password PASSWORD] [--messages COUNT] OUTPUT_FOLDER
#include "support/fixture_backup.h"
#include "support/sample_backup.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>

#include <cstdio>

using namespace lumaret::test;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    std::optional<EncryptionOptions> encryption;
    const qsizetype at = args.indexOf(QStringLiteral("--password"));
    if (at >= 0 && at + 1 < args.size()) {
        encryption = EncryptionOptions{args.at(at + 1)};
        args.remove(at, 2);
    }
    SampleSize size;
    const qsizetype count = args.indexOf(QStringLiteral("--messages"));
    if (count >= 0 && count + 1 < args.size()) {
        size = benchSampleSize(args.at(count + 1).toInt());
        args.remove(count, 2);
    }
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: make_demo_backup [--password PASSWORD] [--messages COUNT] "
                             "OUTPUT_FOLDER\n");
        return 2;
    }
    const QString dir = args.first() + "/backup/00008110-DEMO0000DEMO0000";
    QDir(dir).removeRecursively();
    FixtureBackup b(dir, encryption);
    b.writeInfo("Demo iPhone", "17.4",
                QDateTime::currentDateTimeUtc().addDays(-2).toString(Qt::ISODate));
    b.writeManifestPlist(encryption.has_value());
    writeSampleBackup(b, size);
    std::printf("%s\n", qPrintable(dir));
    return 0;
}
