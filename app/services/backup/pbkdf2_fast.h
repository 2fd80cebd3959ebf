#pragma once

#include <cstddef>
#include <cstdint>

namespace lumaret::detail {

// PBKDF2 (RFC 8018) with HMAC-SHA1 / HMAC-SHA256. The HMAC inner and outer states are computed
// once, so every further round costs two compressions of OpenSSL's block function. rounds >= 1.
void pbkdf2HmacSha1(const unsigned char *password, size_t passwordLength,
                    const unsigned char *salt, size_t saltLength, uint32_t rounds,
                    unsigned char *out, size_t outLength);
void pbkdf2HmacSha256(const unsigned char *password, size_t passwordLength,
                      const unsigned char *salt, size_t saltLength, uint32_t rounds,
                      unsigned char *out, size_t outLength);

}  // namespace lumaret::detail
