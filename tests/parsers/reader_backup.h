#pragma once

#include "services/backup/manifest.h"
#include "support/fixture_backup.h"
#include "support/temp_home.h"

namespace lumaret::test {

// A plain backup in a temporary folder, and a way to run one category reader over it.
struct ReaderBackup {
    TempDir tmp;
    FixtureBackup fixture{tmp.path("b")};

    // Stores a small file and returns where it lies in the backup.
    QString media(const QString &domain, const QString &rel)
    {
        return fixture.storedPath(fixture.addFile(domain, rel, "data"));
    }

    template <typename F>
    auto read(F reader)
    {
        fixture.writeManifestDb();
        Manifest m(fixture.dir(), std::nullopt);
        auto rows = reader(m);
        m.close();
        return rows;
    }
};

}  // namespace lumaret::test
