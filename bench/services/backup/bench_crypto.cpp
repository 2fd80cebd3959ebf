// SHA256_Transform is deprecated in OpenSSL 3; here it measures the floor of PBKDF2's cost.
#define OPENSSL_SUPPRESS_DEPRECATED
// Unlocking a keybag with the rounds phones use, beside OpenSSL's PKCS5_PBKDF2_HMAC for the same
// rounds, and decrypting a large stored file.
#include "services/backup/backup_crypto.h"
#include "services/backup/native_crypto.h"
#include "support/fixture_backup.h"
#include "support/fixture_crypto.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <sys/resource.h>

#include <cstring>

using namespace lumaret;
using namespace lumaret::test;

namespace {

// The 20 bytes here are repeated as a literal length in both OpenSSL calls below; change them
// together.
const QByteArray kSalt(20, 's');
constexpr quint32 kSha256Rounds = 10000000;
constexpr quint32 kSha1Rounds = 10000;

// Derives the keys from the password and unwraps the keybag in each pass, then compares the
// manifest key with the one the fixture was made with, so a fast but wrong result is reported as
// an error.
void BM_UnlockPhoneDefaults(benchmark::State &state)
{
    QTemporaryDir tmp;
    FixtureBackup b(tmp.path() + "/UDID", EncryptionOptions::phoneDefaults("benchmark"));
    b.writeManifestPlist(true);
    for (auto _ : state) {
        const BackupKeys keys = unlockBackup(b.dir(), "benchmark", tmp.path() + "/cache");
        if (keys.manifestKey != b.keys().manifestKey)
            state.SkipWithError("wrong manifest key");
    }
}
// A fixed count, since a pass with millions of rounds is too slow to let the library look for a
// suitable number.
BENCHMARK(BM_UnlockPhoneDefaults)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Pbkdf2Sha256(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(pbkdf2(Prf::sha256, "benchmark", kSalt, kSha256Rounds));
}
BENCHMARK(BM_Pbkdf2Sha256)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OpenSslPkcs5Sha256(benchmark::State &state)
{
    // 32 bytes is exactly one SHA-256 digest, so PBKDF2 computes a single output block and the
    // rounds run once. The 9 in the call is the length of "benchmark".
    unsigned char out[32];
    for (auto _ : state)
        PKCS5_PBKDF2_HMAC("benchmark", 9, reinterpret_cast<const unsigned char *>(kSalt.data()),
                          20, int(kSha256Rounds), EVP_sha256(), 32, out);
}
BENCHMARK(BM_OpenSslPkcs5Sha256)->Unit(benchmark::kMillisecond)->Iterations(3);

// The floor: 2 compressions per round, each block being the digest of the one before, as in
// PBKDF2 (so the message schedule cannot run ahead).
void BM_Sha256Compressions(benchmark::State &state)
{
    unsigned char block[64] = {};
    for (auto _ : state) {
        SHA256_CTX c;
        SHA256_Init(&c);
        // An HMAC round needs one inner and one outer compression once the padded key states are
        // computed. That makes 2 * 10,000,000 = 20,000,000 passes, which fits in a quint32.
        for (quint32 i = 0; i < 2 * kSha256Rounds; ++i) {
            SHA256_Transform(&c, block);
            // The state becomes the first half of the next block, so each compression has to wait
            // for the one before. The other 32 bytes stay zero.
            std::memcpy(block, c.h, 32);
        }
        benchmark::DoNotOptimize(c.h[0]);
    }
}
BENCHMARK(BM_Sha256Compressions)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Pbkdf2Sha1(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(pbkdf2(Prf::sha1, QByteArray(32, 'k'), kSalt, kSha1Rounds));
}
BENCHMARK(BM_Pbkdf2Sha1)->Unit(benchmark::kMillisecond);

void BM_OpenSslPkcs5Sha1(benchmark::State &state)
{
    const QByteArray key(32, 'k');
    // Longer than a 20-byte SHA-1 digest, so PBKDF2 computes two output blocks, each with its own
    // 10,000 rounds, and cuts the second one to 12 bytes.
    unsigned char out[32];
    for (auto _ : state)
        PKCS5_PBKDF2_HMAC(key.data(), 32, reinterpret_cast<const unsigned char *>(kSalt.data()),
                          20, int(kSha1Rounds), EVP_sha1(), 32, out);
}
BENCHMARK(BM_OpenSslPkcs5Sha1)->Unit(benchmark::kMillisecond);

// Writes size bytes, AES-256-CBC encrypted with PKCS#7 padding, in 4 MiB pieces.
void writeEncrypted(const QString &path, const QByteArray &key, qint64 size)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    // A zero IV: decryptFile and decryptStream are given a key but no IV.
    const unsigned char iv[16] = {};
    EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr,
                       reinterpret_cast<const unsigned char *>(key.data()), iv);
    QByteArray plain(4 << 20, 'p');
    // One cipher block more than the input, the room EVP_EncryptUpdate may need beyond the length
    // it is given.
    QByteArray cipher(plain.size() + 16, '\0');
    // Only whole pieces are written, so the length is size rounded up to a multiple of 4 MiB. 256
    // MiB takes 64 passes.
    for (qint64 done = 0; done < size; done += plain.size()) {
        int n = 0;
        EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(cipher.data()), &n,
                          reinterpret_cast<const unsigned char *>(plain.data()), int(plain.size()));
        f.write(cipher.constData(), n);
    }
    int n = 0;
    // Adds the padding. The input is a multiple of 16 bytes, so this is a full block of 16, and
    // 256 MiB of plain text gives a file of 268,435,472 bytes.
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(cipher.data()), &n);
    f.write(cipher.constData(), n);
    EVP_CIPHER_CTX_free(ctx);
}

// The peak so far, which never falls during the life of the process. Linux gives ru_maxrss in KiB.
long peakRssKiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void BM_DecryptFile(benchmark::State &state)
{
    const qint64 size = state.range(0) << 20;
    QTemporaryDir tmp;
    const QByteArray key(32, 'K');
    writeEncrypted(tmp.path() + "/src", key, size);
    // Read after the source is written, so the 4 MiB buffers of writeEncrypted are already part of
    // the baseline.
    const long before = peakRssKiB();
    for (auto _ : state) {
        // Each pass starts without a destination file. The removal is inside the timed loop.
        QFile::remove(tmp.path() + "/out/dst");
        decryptFile(tmp.path() + "/src", tmp.path() + "/out/dst", key);
    }
    // Checks the last pass only. The sizes match only if the padding was taken off.
    if (QFileInfo(tmp.path() + "/out/dst").size() != size)
        state.SkipWithError("wrong decrypted size");
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["peak_rss_MiB"] = double(peakRssKiB()) / 1024.0;
    // Growth of the peak, not of current use: it stays 0 if decrypting needs no more than the
    // process had already reached.
    state.counters["rss_growth_MiB"] = double(peakRssKiB() - before) / 1024.0;
}
BENCHMARK(BM_DecryptFile)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Writes nothing: the decryption's own speed, without the disk.
class NullSink final : public QIODevice {
public:
    // Opened here because QIODevice refuses writes on a device that is not open.
    NullSink() { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    // Claims every byte as written, so the caller sees a complete write and goes on.
    qint64 writeData(const char *, qint64 n) override { return n; }
};

void BM_DecryptInMemory(benchmark::State &state)
{
    const qint64 size = state.range(0) << 20;
    QTemporaryDir tmp;
    const QByteArray key(32, 'K');
    writeEncrypted(tmp.path() + "/src", key, size - 16);
    QFile f(tmp.path() + "/src");
    f.open(QIODevice::ReadOnly);
    // The whole file is read before the timing starts, which keeps the disk out of the result.
    QByteArray cipher = f.readAll();
    for (auto _ : state) {
        // A new buffer each pass starts again at position 0. It works on cipher itself, without
        // copying it, so cipher must outlive it.
        QBuffer in(&cipher);
        in.open(QIODevice::ReadOnly);
        NullSink out;
        decryptStream(in, out, key, cipher.size());
    }
    state.SetBytesProcessed(state.iterations() * cipher.size());
}
BENCHMARK(BM_DecryptInMemory)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
