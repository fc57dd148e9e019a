#pragma once
// The hashing helpers of the download cache: the digest that names items of the older
// URL-and-version naming, and a signature check of downloaded data against the engine's
// public keys. Any thread.

#include "runtime/containers/String.h"

#include <cstddef>
#include <cstdint>

// SHA-1 of the bytes as 40 lowercase hexadecimal digits.
core::string GenerateHash(const std::uint8_t* data, std::size_t size);

// Which public key VerifySignature checks against.
enum SignatureKeyKind : int
{
    kSignatureKeyAutoUpdate = 0,
    kSignatureKeyCaching = 1,
    kSignatureKeyEither = 2, // the caching key, then the auto-update key
};

// Whether signature (hexadecimal, either case; a character that is not a digit counts as
// 0) is an RSA PKCS #1 v1.5 signature of the SHA-1 digest of data under the key of that
// kind.
bool VerifySignature(core::string data, core::string signature, int keyKind);

// The public keys are settings (PEM text of the PKCS #1 public-key form) whose defaults
// are built in; replacing one affects later checks. Not thread-safe against checks.
void SetSignaturePublicKey(int keyKind, const core::string& pem);
core::string GetSignaturePublicKey(int keyKind);
