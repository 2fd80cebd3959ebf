// decryptFile: the streaming decryption of one stored file into the cache.
#include "services/backup/backup_crypto.h"

#include "services/base/fs_error.h"
#include "services/base/private_temp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cstdio>

namespace lumaret {

namespace {

constexpr qsizetype kPiece = AesCbc::kMaxInput;
const QByteArray kZeroIv(16, '\0');

QString nameOf(const QIODevice &device)
{
    const auto *file = qobject_cast<const QFileDevice *>(&device);
    return file ? file->fileName() : QString();
}

// Reads exactly n bytes; a short read means the file shrank after its size was taken.
void readExactly(QIODevice &in, char *buffer, qsizetype n)
{
    qsizetype got = 0;
    while (got < n) {
        const qint64 r = in.read(buffer + got, n - got);
        if (r < 0)
            throw FileSystemError(QStringLiteral("lecture impossible"), nameOf(in));
        if (r == 0)
            throw FileSystemError(QStringLiteral("fichier raccourci pendant la lecture"),
                                  nameOf(in));
        got += qsizetype(r);
    }
}

void writeAll(QIODevice &out, const char *data, qsizetype n)
{
    if (out.write(data, n) != n)
        throw FileSystemError(QStringLiteral("écriture impossible"), nameOf(out));
}

// PKCS#7 padding of the last piece: the count of bytes to drop, 0 when the padding is not valid.
qsizetype paddingOf(const QByteArray &plain, qsizetype n)
{
    const auto b = qsizetype(quint8(plain[n - 1]));
    if (b < 1 || b > 16 || b > n)
        return 0;
    for (qsizetype i = n - b; i < n; ++i) {
        if (qsizetype(quint8(plain[i])) != b)
            return 0;
    }
    return b;
}

}  // namespace

void decryptStream(QIODevice &in, QIODevice &out, const QByteArray &key, qint64 length)
{
    if (length % 16 != 0)
        throw CryptoError(QStringLiteral("fichier chiffré de taille invalide"));
    AesCbc aes(key);
    QByteArray cipher(qMin<qint64>(length, kPiece), Qt::Uninitialized);
    QByteArray plain(cipher.size(), Qt::Uninitialized);
    QByteArray iv = kZeroIv;
    qint64 done = 0;
    while (done < length) {
        const auto n = qsizetype(qMin<qint64>(length - done, kPiece));
        readExactly(in, cipher.data(), n);
        aes.decryptInto(QByteArrayView(cipher.constData(), n), iv, plain.data());
        iv = QByteArray(cipher.constData() + n - 16, 16);
        done += n;
        const qsizetype keep = done == length ? n - paddingOf(plain, n) : n;
        writeAll(out, plain.constData(), keep);
    }
    wipe(plain);
}

namespace {

QString temporaryName(const QString &target)
{
    // Workers that decrypt one file at the same time each write their own file; the last rename
    // wins with the same content.
    return target + QStringLiteral(".part") + QString::number(QRandomGenerator::global()->generate64());
}

void prepareFolder(const QString &target)
{
    if (isStrictlyInside(target, privateTempPath()))
        ensurePrivateTempDir();
    const QString folder = QFileInfo(target).absolutePath();
    if (!QDir().mkpath(folder))
        throw FileSystemError(QStringLiteral("dossier impossible à créer"), folder);
}

}  // namespace

void decryptFile(const QString &source, const QString &target, const QByteArray &key)
{
    prepareFolder(target);
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw FileSystemError(QStringLiteral("lecture impossible"), source);
    QFile out(temporaryName(target));
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw FileSystemError(QStringLiteral("écriture impossible"), out.fileName());
    try {
        decryptStream(in, out, key, in.size());
        if (!out.flush())
            throw FileSystemError(QStringLiteral("écriture impossible"), out.fileName());
    } catch (...) {
        out.close();
        out.remove();
        throw;
    }
    in.close();
    out.close();
    if (std::rename(QFile::encodeName(out.fileName()).constData(),
                    QFile::encodeName(target).constData()) != 0) {
        QFile::remove(out.fileName());
        throw FileSystemError(QStringLiteral("renommage impossible"), target);
    }
}

}  // namespace lumaret
