/*
 * Computes SHA-1 digests as lowercase hex text and checks RSA PKCS #1 v1.5 signatures over SHA-1
 * digests against one of two PEM public keys. The keys live in process-wide settings that start
 * from the built-in defaults and can be replaced or read back through SetSignaturePublicKey and
 * GetSignaturePublicKey. VerifySignature first turns the hex signature into bytes and digests the
 * data. It then hands both to VerifyWithKey once per key the kind selects. VerifyWithKey parses
 * the PEM text with OpenSSL decoders and runs the verification.
 */
#include "runtime/assetbundles/CacheHash.h"

#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/StringEncodings.h"

#include <openssl/evp.h>
#include <openssl/decoder.h>
#include <openssl/rsa.h>

#include <string>
#include <vector>

namespace
{
// Defaults of the key settings. Nothing in the player signs with their private halves.
const char kPublicAutoUpdateKey[] =
    "-----BEGIN RSA PUBLIC "
    "KEY-----\nMIGJAoGBALwUgmJVZj97zV3NHz5m9Y1bUztpsUEW7GyNrhQYSCVjy1ZGKBJe6hIx\n+CNN/q+hVapBYNRl5Hfn/"
    "+k2sGUAmbA54EtKGA2AekjF/LmfBIZQz0CphfCU9Mev\nQdCkn65UgT6Xx9YvvJZ6kE/"
    "+Y2As6d4fYAJlbjKrCICf2Gz8jrWnAgMBAAE=\n-----END RSA PUBLIC KEY-----\n";
const char kPublicCachingKey[] =
    "-----BEGIN RSA PUBLIC "
    "KEY-----\nMIGJAoGBAJtLLCXAb+Bl78HPrsNNQeUcUUU3sI9vwB+jVQFsEYY8ipEtbXCy8JOO\nAC49M7NeFnJ9OklIlxvJkQv6f6/"
    "LjlFyX0v0csJs03jtfN9Zbh5duGEncipG+gxP\nKQIm8pD9Ac6TbI/JbkOefvnZGwl0IoGJn/djLzmm0F9p8yVzfgQlAgMBAAE=\n-----END RSA "
    "PUBLIC KEY-----\n";

// Plain strings: they outlive the engine's memory manager at process exit.
std::string& KeySetting(int keyKind)
{
    // Function-local statics are built from the defaults on the first call, and the language makes
    // that first initialisation thread-safe.
    static std::string s_AutoUpdateKey(kPublicAutoUpdateKey);
    static std::string s_CachingKey(kPublicCachingKey);
    // Only kSignatureKeyCaching selects the caching key; every other value, including
    // kSignatureKeyEither and unknown kinds, selects the auto-update key, so setting the key for
    // kSignatureKeyEither replaces the auto-update key.
    return keyKind == kSignatureKeyCaching ? s_CachingKey : s_AutoUpdateKey;
}

bool VerifyWithKey(const std::string& pem, const unsigned char* digest, unsigned int digestLength,
                   const std::vector<unsigned char>& signature)
{
    // The PKCS #1 form ("RSA PUBLIC KEY"); the generic form ("PUBLIC KEY") is accepted too.
    EVP_PKEY* key = nullptr;
    // The first decoding that yields a key wins; a PEM text that neither structure accepts leaves
    // key null and the check fails.
    for (const char* structure : {"type-specific", "SubjectPublicKeyInfo"})
    {
        // On success the decoder stores the new key through &key; a null context is skipped and
        // the next structure is tried.
        OSSL_DECODER_CTX* decoder =
            OSSL_DECODER_CTX_new_for_pkey(&key, "PEM", structure, "RSA", EVP_PKEY_PUBLIC_KEY, nullptr, nullptr);
        // OSSL_DECODER_from_data advances the text pointer and shrinks the remaining count, so
        // both restart from the whole PEM on each attempt.
        const unsigned char* text = reinterpret_cast<const unsigned char*>(pem.data());
        std::size_t remaining = pem.size();
        if (decoder != nullptr)
            OSSL_DECODER_from_data(decoder, &text, &remaining);
        OSSL_DECODER_CTX_free(decoder);
        if (key != nullptr)
            break;
    }
    if (key == nullptr)
        return false;
    bool verified = false;
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key, nullptr);
    // The steps are chained so that any failed setup step leaves verified false. EVP_PKEY_verify
    // returns 1 for a match, 0 for a mismatch and a negative value on error, and only 1 counts as
    // verified.
    if (context != nullptr && EVP_PKEY_verify_init(context) == 1 &&
        EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) == 1 &&
        EVP_PKEY_CTX_set_signature_md(context, EVP_sha1()) == 1)
        verified = EVP_PKEY_verify(context, signature.data(), signature.size(), digest, digestLength) == 1;
    // Both OpenSSL free calls accept null, so this cleanup runs on every path once a key exists.
    EVP_PKEY_CTX_free(context);
    EVP_PKEY_free(key);
    return verified;
}
} // namespace

core::string GenerateHash(const std::uint8_t* data, std::size_t size)
{
    // EVP_MAX_MD_SIZE bounds any digest; SHA-1 fills 20 bytes, which become 40 hex characters
    // after the resize below.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    core::string result(kMemString);
    // On failure the error is logged and the empty result is returned.
    if (EVP_Digest(data, size, digest, &length, EVP_sha1(), nullptr) != 1)
    {
        ErrorString("SHA-1 digest failed");
        return result;
    }
    result.resize(length * 2);
    BytesToHexString(digest, length, result.data());
    return result;
}

bool VerifySignature(core::string data, core::string signature, int keyKind)
{
    // Two hex characters make one byte, so 512 characters give 256 bytes; integer division drops
    // an odd last character, so 41 characters give 20 bytes.
    std::vector<unsigned char> bytes(signature.size() / 2);
    HexStringToBytes(signature.c_str(), bytes.size(), bytes.data());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A failed digest counts as not verified, and no key is tried.
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha1(), nullptr) != 1)
        return false;
    switch (keyKind)
    {
    case kSignatureKeyAutoUpdate:
        return VerifyWithKey(KeySetting(kSignatureKeyAutoUpdate), digest, length, bytes);
    case kSignatureKeyCaching:
        return VerifyWithKey(KeySetting(kSignatureKeyCaching), digest, length, bytes);
    case kSignatureKeyEither:
        // The || short-circuits, so the auto-update key is tried only after the caching key has
        // rejected the signature.
        return VerifyWithKey(KeySetting(kSignatureKeyCaching), digest, length, bytes) ||
               VerifyWithKey(KeySetting(kSignatureKeyAutoUpdate), digest, length, bytes);
    default:
        // An unknown kind verifies nothing.
        return false;
    }
}

void SetSignaturePublicKey(int keyKind, const core::string& pem)
{
    // The bytes are copied into the std::string setting, so the caller's string need not outlive
    // the call.
    KeySetting(keyKind).assign(pem.data(), pem.size());
}

core::string GetSignaturePublicKey(int keyKind)
{
    const std::string& key = KeySetting(keyKind);
    return core::string(key.data(), key.size(), kMemString);
}
