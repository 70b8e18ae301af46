/*
 * Hashes one stretch of the caller's buffer in a single pass and spells the digest in hex.
 */
#include "cli/firmware_hash.h"

#include <nettle/sha2.h>

#include <cstdio>

namespace r5x {

std::string FirmwareSha256(const uint8_t* bytes, AddressRange range) {
  sha256_ctx context;
  sha256_init(&context);
  // Both ends count, so 0000-07FF hashes 2048 bytes.
  sha256_update(&context, range.last - range.first + 1, bytes + range.first);
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context, sizeof digest, digest);
  std::string text;
  char hex[3];
  for (const uint8_t byte : digest) {
    std::snprintf(hex, sizeof hex, "%02x", byte);
    text += hex;
  }
  return text;
}

}  // namespace r5x
