// The one-block compression functions (SHA1_Transform, SHA256_Transform) are deprecated in
// OpenSSL 3 but still exported, and they use the processor's SHA instructions where present; the
// EVP interface has no equivalent that runs a single block from a saved state.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "pbkdf2_fast.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace lumaret::detail {

namespace {

constexpr size_t kBlock = 64;

void putBe32(unsigned char *p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

struct Sha1 {
    using Ctx = SHA_CTX;
    static constexpr size_t kDigest = SHA_DIGEST_LENGTH;
    static void init(Ctx *c) { SHA1_Init(c); }
    static void update(Ctx *c, const void *d, size_t n) { SHA1_Update(c, d, n); }
    static void final(unsigned char *md, Ctx *c) { SHA1_Final(md, c); }
    static void transform(Ctx *c, const unsigned char *block) { SHA1_Transform(c, block); }
    static void restart(Ctx *c, const Ctx &from)
    {
        c->h0 = from.h0;
        c->h1 = from.h1;
        c->h2 = from.h2;
        c->h3 = from.h3;
        c->h4 = from.h4;
    }
    static void state(const Ctx &c, unsigned char *out)
    {
        const uint32_t h[5] = {c.h0, c.h1, c.h2, c.h3, c.h4};
        for (size_t i = 0; i < 5; ++i)
            putBe32(out + 4 * i, h[i]);
    }
};

#if defined(__x86_64__)
// The digest written as two 16-byte stores: the block function then reads it back with 16-byte
// loads, which the processor forwards from stores of the same width but not from narrower ones.
__attribute__((target("ssse3"))) void sha256StateSsse3(const uint32_t *h, unsigned char *out)
{
    const __m128i swap = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + 4));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_shuffle_epi8(lo, swap));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16), _mm_shuffle_epi8(hi, swap));
}
const bool kHasSsse3 = __builtin_cpu_supports("ssse3");
#endif

struct Sha256 {
    using Ctx = SHA256_CTX;
    static constexpr size_t kDigest = SHA256_DIGEST_LENGTH;
    static void init(Ctx *c) { SHA256_Init(c); }
    static void update(Ctx *c, const void *d, size_t n) { SHA256_Update(c, d, n); }
    static void final(unsigned char *md, Ctx *c) { SHA256_Final(md, c); }
    static void transform(Ctx *c, const unsigned char *block) { SHA256_Transform(c, block); }
    static void restart(Ctx *c, const Ctx &from) { std::memcpy(c->h, from.h, sizeof c->h); }
    static void state(const Ctx &c, unsigned char *out)
    {
#if defined(__x86_64__)
        if (kHasSsse3) {
            sha256StateSsse3(c.h, out);
            return;
        }
#endif
        for (size_t i = 0; i < 8; ++i)
            putBe32(out + 4 * i, c.h[i]);
    }
};

void xorInto(unsigned char *t, const unsigned char *a, size_t n)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x;
        uint64_t y;
        std::memcpy(&x, t + i, 8);
        std::memcpy(&y, a + i, 8);
        x ^= y;
        std::memcpy(t + i, &x, 8);
    }
    for (; i < n; ++i)
        t[i] ^= a[i];
}

// The HMAC key's inner and outer hash states after their padded key block.
template <typename H>
struct HmacStates {
    typename H::Ctx inner;
    typename H::Ctx outer;

    HmacStates(const unsigned char *key, size_t keyLength)
    {
        unsigned char k[kBlock] = {};
        if (keyLength > kBlock) {
            typename H::Ctx c;
            H::init(&c);
            H::update(&c, key, keyLength);
            H::final(k, &c);
            OPENSSL_cleanse(&c, sizeof c);
        } else if (keyLength > 0) {
            std::memcpy(k, key, keyLength);
        }
        unsigned char pad[kBlock];
        for (size_t i = 0; i < kBlock; ++i)
            pad[i] = k[i] ^ 0x36;
        H::init(&inner);
        H::update(&inner, pad, kBlock);
        for (size_t i = 0; i < kBlock; ++i)
            pad[i] = k[i] ^ 0x5c;
        H::init(&outer);
        H::update(&outer, pad, kBlock);
        OPENSSL_cleanse(k, sizeof k);
        OPENSSL_cleanse(pad, sizeof pad);
    }
    ~HmacStates() { OPENSSL_cleanse(this, sizeof *this); }
};

// A block holding a digest that follows one already hashed key block: the digest, the 0x80
// marker, zeros and the message length in bits.
template <typename H>
void padDigestBlock(unsigned char *block)
{
    std::memset(block + H::kDigest, 0, kBlock - H::kDigest);
    block[H::kDigest] = 0x80;
    const uint64_t bits = uint64_t(kBlock + H::kDigest) * 8;
    for (size_t i = 0; i < 8; ++i)
        block[kBlock - 1 - i] = uint8_t(bits >> (8 * i));
}

template <typename H>
void deriveBlock(const HmacStates<H> &hmac, const unsigned char *salt, size_t saltLength,
                 uint32_t index, uint32_t rounds, unsigned char *t)
{
    unsigned char a[kBlock];
    unsigned char b[kBlock];
    unsigned char be[4];
    putBe32(be, index);
    typename H::Ctx c = hmac.inner;
    H::update(&c, salt, saltLength);
    H::update(&c, be, 4);
    H::final(b, &c);
    c = hmac.outer;
    H::update(&c, b, H::kDigest);
    H::final(a, &c);
    std::memcpy(t, a, H::kDigest);
    padDigestBlock<H>(a);
    padDigestBlock<H>(b);
    // Only the chaining words change from round to round; the rest of the context is unused by
    // the block function.
    typename H::Ctx d = hmac.outer;
    c = hmac.inner;
    for (uint32_t r = 1; r < rounds; ++r) {
        H::restart(&c, hmac.inner);
        H::transform(&c, a);
        H::state(c, b);
        H::restart(&d, hmac.outer);
        H::transform(&d, b);
        H::state(d, a);
        xorInto(t, a, H::kDigest);
    }
    OPENSSL_cleanse(&c, sizeof c);
    OPENSSL_cleanse(&d, sizeof d);
    OPENSSL_cleanse(a, sizeof a);
    OPENSSL_cleanse(b, sizeof b);
}

template <typename H>
void pbkdf2(const unsigned char *password, size_t passwordLength, const unsigned char *salt,
            size_t saltLength, uint32_t rounds, unsigned char *out, size_t outLength)
{
    const HmacStates<H> hmac(password, passwordLength);
    unsigned char t[H::kDigest];
    for (uint32_t index = 1; outLength > 0; ++index) {
        deriveBlock<H>(hmac, salt, saltLength, index, rounds, t);
        const size_t n = std::min(outLength, H::kDigest);
        std::memcpy(out, t, n);
        out += n;
        outLength -= n;
    }
    OPENSSL_cleanse(t, sizeof t);
}

}  // namespace

void pbkdf2HmacSha1(const unsigned char *password, size_t passwordLength,
                    const unsigned char *salt, size_t saltLength, uint32_t rounds,
                    unsigned char *out, size_t outLength)
{
    pbkdf2<Sha1>(password, passwordLength, salt, saltLength, rounds, out, outLength);
}

void pbkdf2HmacSha256(const unsigned char *password, size_t passwordLength,
                      const unsigned char *salt, size_t saltLength, uint32_t rounds,
                      unsigned char *out, size_t outLength)
{
    pbkdf2<Sha256>(password, passwordLength, salt, saltLength, rounds, out, outLength);
}

}  // namespace lumaret::detail
