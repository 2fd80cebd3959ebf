// decryptFile: the streaming decryption of one stored file into the cache.
#include "services/backup/backup_crypto.h"

#include "services/backup/decrypted_cache.h"
#include "services/base/backup_files.h"
#include "services/base/fs_error.h"
#include "services/base/private_temp.h"
#include "services/base/regular_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <exception>
#include <utility>
#include <vector>

namespace lumaret {

namespace {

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

namespace {

// CBC decryption needs only the cipher text: each slice is deciphered on its own, with the last
// block of the slice before it as its IV, so the slices of a round go to several threads. Small
// rounds (2 MiB with eight slices) start writing early and end soon after the last read, which
// counts for the many databases of a few megabytes, and their buffers stay below the size that
// the allocator maps afresh (and the kernel faults in again) for every file.
constexpr qsizetype kSlice = 1 << 18;

// Slices and writes run on a pool of their own whose tasks never wait for anything. Callers wait
// for them from any thread, the shared pool's included: were the tasks on a pool whose threads
// may all be such callers (two threads on a two-core machine), nothing would ever run them.
QThreadPool *cipherPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(qBound(2, QThread::idealThreadCount(), 8));
        return p;
    }();
    return pool;
}

// One round's slices, deciphered side by side on the cipher pool while the caller reads on.
class SliceRound {
public:
    SliceRound(const QByteArray &key, const char *cipher, qsizetype n, const QByteArray &iv,
               char *plain)
    {
        for (qsizetype at = 0; at < n; at += kSlice)
            _starts.append(at);
        _failures.resize(size_t(_starts.size()));
        auto slice = [this, key, cipher, n, iv, plain](qsizetype at) {
            try {
                AesCbc aes(key);
                const QByteArrayView sliceIv =
                    at == 0 ? QByteArrayView(iv) : QByteArrayView(cipher + at - 16, 16);
                aes.decryptInto(QByteArrayView(cipher + at, qMin(kSlice, n - at)), sliceIv,
                                plain + at);
            } catch (...) {
                _failures[size_t(at / kSlice)] = std::current_exception();
            }
        };
        _done = QtConcurrent::map(cipherPool(), _starts, slice);
    }
    SliceRound(const SliceRound &) = delete;
    SliceRound &operator=(const SliceRound &) = delete;
    ~SliceRound() { _done.waitForFinished(); }

    void finish()
    {
        _done.waitForFinished();
        for (const std::exception_ptr &f : _failures) {
            if (f)
                std::rethrow_exception(f);
        }
    }

private:
    QList<qsizetype> _starts;
    std::vector<std::exception_ptr> _failures;
    QFuture<void> _done;
};

// One write at a time on the cipher pool; its failure is kept as it was thrown, for wait().
class BackgroundWrite {
public:
    BackgroundWrite() = default;
    BackgroundWrite(const BackgroundWrite &) = delete;
    BackgroundWrite &operator=(const BackgroundWrite &) = delete;
    ~BackgroundWrite() { _done.waitForFinished(); }

    void start(QIODevice &out, const char *data, qsizetype size)
    {
        _done = QtConcurrent::run(cipherPool(), [this, &out, data, size] {
            try {
                writeAll(out, data, size);
            } catch (...) {
                _failure = std::current_exception();
            }
        });
    }
    void wait()
    {
        _done.waitForFinished();
        if (const std::exception_ptr f = std::exchange(_failure, nullptr))
            std::rethrow_exception(f);
    }

private:
    QFuture<void> _done;
    std::exception_ptr _failure;
};

}  // namespace

void decryptStream(QIODevice &in, QIODevice &out, const QByteArray &key, qint64 length)
{
    if (length % 16 != 0)
        throw CryptoError(QStringLiteral("fichier chiffré de taille invalide"));
    // Rounds of a few slices: the next round is read and the round before written while one is
    // deciphered. Memory stays bounded whatever the file's size.
    const qsizetype round = qBound(1, QThread::idealThreadCount(), 8) * kSlice;
    const auto size = qsizetype(qMin<qint64>(length, round));
    QByteArray cipher[2] = {QByteArray(size, Qt::Uninitialized), QByteArray(size, Qt::Uninitialized)};
    QByteArray plain[2] = {QByteArray(size, Qt::Uninitialized), QByteArray(size, Qt::Uninitialized)};
    auto pieceAt = [&](qint64 at) { return qsizetype(qMin<qint64>(length - at, round)); };
    if (length > 0)
        readExactly(in, cipher[0].data(), pieceAt(0));
    QByteArray iv = kZeroIv;
    BackgroundWrite writing;
    qint64 done = 0;
    for (int k = 0; done < length; k = 1 - k) {
        const qsizetype n = pieceAt(done);
        SliceRound deciphering(key, cipher[k].constData(), n, iv, plain[k].data());
        const qint64 next = done + n;
        if (next < length)
            readExactly(in, cipher[1 - k].data(), pieceAt(next));
        deciphering.finish();
        iv = QByteArray(cipher[k].constData() + n - 16, 16);
        done = next;
        const qsizetype keep = done == length ? n - paddingOf(plain[k], n) : n;
        writing.wait();
        writing.start(out, plain[k].constData(), keep);
    }
    writing.wait();
    wipe(plain[0]);
    wipe(plain[1]);
}

namespace {

// The folder that receives a decrypted file, held open, and the file's name in it. Every file is
// made and renamed through the folder's descriptor, so that no link on the way leads it elsewhere.
struct TargetFolder {
    OwnedFd fd;
    QString path;  // for messages
    QString name;
};

TargetFolder openTargetFolder(const QString &target)
{
    const QString clean = QDir::cleanPath(target);
    const QString path = QFileInfo(clean).path();
    const QString name = QFileInfo(clean).fileName();
    const QString inCache = DecryptedCache::relativePath(clean);
    if (!inCache.isEmpty()) {
        // Walked down from the checked cache, each folder made and opened without following links.
        const qsizetype slash = inCache.lastIndexOf(u'/');
        return {DecryptedCache::openFolder(slash < 0 ? QString() : inCache.left(slash)), path, name};
    }
    // Anywhere else in the private folder is no place for a copy (keys of another temporary
    // folder, say); outside it, a folder of the caller's own choosing.
    if (isStrictlyInside(clean, privateTempPath()))
        throw FileSystemError(QStringLiteral("dossier temporaire non sûr"), path);
    if (!QDir().mkpath(path))
        throw FileSystemError(QStringLiteral("dossier impossible à créer"), path);
    OwnedFd fd(::open(QFile::encodeName(path).constData(),
                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid())
        throw FileSystemError(QStringLiteral("dossier impossible à créer"), path);
    return {std::move(fd), path, name};
}

QByteArray temporaryName(const QString &name)
{
    // Workers that decrypt one file at the same time each write their own file; the last rename
    // wins with the same content.
    return QFile::encodeName(name + QStringLiteral(".part") +
                             QString::number(QRandomGenerator::global()->generate64()));
}

}  // namespace

void decryptFile(const QString &source, const QString &target, const QByteArray &key)
{
    decryptFile(openBackupFile(source), target, key);
}

void decryptFile(RegularFile stored, const QString &target, const QByteArray &key)
{
    const TargetFolder folder = openTargetFolder(target);
    const QString source = stored.path();
    const qint64 length = stored.size();
    QFile in;
    stored.handTo(in);
    const QByteArray part = temporaryName(folder.name);
    const QString partPath = folder.path + u'/' + QFile::decodeName(part);
    const int partFd = ::openat(folder.fd.get(), part.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (partFd < 0)
        throw FileSystemError(QStringLiteral("écriture impossible"), partPath);
    QFile out;
    const auto discard = [&] {
        out.close();
        ::unlinkat(folder.fd.get(), part.constData(), 0);
    };
    if (!out.open(partFd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(partFd);
        ::unlinkat(folder.fd.get(), part.constData(), 0);
        throw FileSystemError(QStringLiteral("écriture impossible"), partPath);
    }
    try {
        decryptStream(in, out, key, length);
        if (!out.flush())
            throw FileSystemError(QStringLiteral("écriture impossible"), partPath);
    } catch (const FileSystemError &e) {
        discard();
        // Both files were handed over as open descriptors, which carry no name.
        if (e.path().isEmpty())
            throw FileSystemError(e.message(),
                                  e.message() == u"écriture impossible" ? partPath : source);
        throw;
    } catch (...) {
        discard();
        throw;
    }
    in.close();
    out.close();
    if (::renameat(folder.fd.get(), part.constData(), folder.fd.get(),
                   QFile::encodeName(folder.name).constData()) != 0) {
        ::unlinkat(folder.fd.get(), part.constData(), 0);
        throw FileSystemError(QStringLiteral("renommage impossible"), target);
    }
}

}  // namespace lumaret
