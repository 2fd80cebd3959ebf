#include <gtest/gtest.h>

#if LUMARET_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif
#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // CTest runs tests of every area side by side: each process gets a temporary folder of its
    // own, so that caches kept in the private temporary folder never meet.
    QTemporaryDir ownTemp(QDir::tempPath() + QStringLiteral("/lumaret-test-XXXXXX"));
    if (ownTemp.isValid()) {
        qputenv("TMPDIR", QFile::encodeName(ownTemp.path()));
        // The phone locks live in the runtime folder, else the cache home: each process its own,
        // and never the user's.
        const QString runtime = ownTemp.path() + QStringLiteral("/runtime");
        if (QDir().mkdir(runtime) &&
            QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        else
            qunsetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(ownTemp.path() + QStringLiteral("/cache")));
    }
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
