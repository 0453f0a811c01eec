#pragma once

#include <string>

#include "core/support/bytes.h"

namespace ferrytide::testing {

// An RSA key made at test time, so that no private key lives in the repository. Test-only: it
// uses the crypto library directly, where production code goes through core/support/crypto.h.
struct RsaTestKey {
  std::string pkcs8Pem;  // "-----BEGIN PRIVATE KEY-----", 64-character lines
  Bytes pkcs8Der;
  Bytes pkcs1Der;  // the RSAPrivateKey that pkcs8Der wraps

  // Whether `signature` is this key's RSASSA-PKCS1-v1_5 SHA-256 signature of `message`.
  bool verify(ByteView message, ByteView signature) const;

  static RsaTestKey generate(int bits);
  // One 2048-bit key for the whole test run.
  static const RsaTestKey& shared();
};

}  // namespace ferrytide::testing
