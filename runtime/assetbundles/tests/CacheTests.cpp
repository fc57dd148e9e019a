/*
 * Exercises one Cache on a real folder under the fixture's home: reading and writing the item and
 * root __info text files, turning URLs and bundle names into relative item paths, scanning the
 * root into an index ordered by last use, evicting and clearing items while honouring locks, and
 * checking signatures against public keys that can be swapped. CacheFolderTest gives each test a
 * fresh cache rooted at Home()/cache. Tests that touch items call Scan first, because the index,
 * byte count and expiry are filled only by ReadCacheIndex. Items count as in use through
 * AddLoadedAssetBundle, which leaves a __lock file, or through a flock held on a file inside them.
 */
#include "runtime/assetbundles/Cache.h"

#include "runtime/assetbundles/CacheHash.h"
#include "runtime/assetbundles/tests/CacheTestFixture.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace
{
using cachetest::CacheTest;
namespace fs = std::filesystem;

// Builds a test version whose 16 bytes count up from seed, so Version(0x10) holds 0x10 through
// 0x1f, and Version(1) and Version(2) differ in every byte.
Hash128 Version(std::uint8_t seed)
{
    Hash128 hash;
    for (int i = 0; i < 16; ++i)
        hash.hashData.u8[i] = static_cast<std::uint8_t>(seed + i);
    return hash;
}

// Owns one Cache whose path is an existing folder; TearDown releases it before the base TearDown
// runs.
class CacheFolderTest : public CacheTest
{
protected:
    void SetUp() override
    {
        CacheTest::SetUp();
        m_Root = Home() + "/cache";
        fs::create_directories(m_Root);
        // Allocated with PLX_NEW under the caching-manager label and freed through Release in
        // TearDown.
        m_Cache = PLX_NEW(Cache, kMemCachingManager)(kMemCachingManager);
        m_Cache->SetPath(S(m_Root));
    }
    void TearDown() override
    {
        if (m_Cache != nullptr)
            m_Cache->Release();
        CacheTest::TearDown();
    }
    // ReadCacheIndex is followed by WaitReady so that the index, byte count and expiry are settled
    // before any assertion reads them.
    void Scan()
    {
        ASSERT_TRUE(m_Cache->ReadCacheIndex(true));
        WaitReady(*m_Cache);
    }
    std::vector<std::string> IndexedNames() const
    {
        std::vector<std::string> names;
        for (const Cache::CachedFile& item : m_Cache->GetIndexSnapshot())
            names.push_back(std::string(item.path.c_str()).substr(m_Root.size() + 1));
        return names;
    }

    std::string m_Root;
    Cache* m_Cache = nullptr;
};

// ---- Info files -------------------------------------------------------------------------

TEST_F(CacheFolderTest, ItemInfoFileValidity)
{
    struct Case
    {
        const char* text;
        bool valid;
        long long time;
        std::vector<std::string> files;
    };
    // The table pins the item format: the first line must be -1, followed by a whole-number time,
    // a file count and the names. A count of 0 still reads one name, and names past the count are
    // ignored. A missing name, a huge count, a non-numeric time, a name climbing out with .. or an
    // absolute name each make the file invalid.
    const Case cases[] = {
        {"-1\n1700000000\n1\n__data\n", true, 1700000000, {"__data"}},
        // Times past 2038 are kept whole.
        {"-1\n5000000000\n1\n__data\n", true, 5000000000LL, {"__data"}},
        {"0\n1700000000\n1\n__data\n", false, 0, {}},
        {"3\n1700000000\n1\n__data\n", false, 0, {}},
        {"-1\n1700000000\n1\n", false, 0, {}},
        {"-1\n1700000000\n1\nfirst\nsecond\n", true, 1700000000, {"first"}},
        {"-1\n1700000000\n0\nonly\n", true, 1700000000, {"only"}},
        {"-1\n1700000000\n0\n", false, 0, {}},
        {"-1\n1700000000\n2147483647\n__data\n", false, 0, {}},
        {"-1\n1700000000\n1\n../../escape\n", false, 0, {}},
        {"-1\n1700000000\n1\n/etc/passwd\n", false, 0, {}},
        {"-1\nnot a time\n1\n__data\n", false, 0, {}},
        {"-1\n1700000000\n", false, 0, {}},
        {"", false, 0, {}},
    };
    for (const Case& c : cases)
    {
        const std::string item = m_Root + "/item";
        WriteFile(item + "/__info", c.text);
        // Fresh outputs for each case keep a failed parse from inheriting the previous case's time
        // or names.
        std::int64_t time = 0;
        std::vector<core::string> files;
        EXPECT_EQ(c.valid, Cache::ReadInfoFileForCachedFile(S(item), &time, &files)) << c.text;
        // For invalid input only the return value is checked; the outputs are left unasserted.
        if (!c.valid)
            continue;
        EXPECT_EQ(c.time, time) << c.text;
        ASSERT_EQ(c.files.size(), files.size()) << c.text;
        for (std::size_t i = 0; i < files.size(); ++i)
            EXPECT_EQ(c.files[i], files[i].c_str());
    }
}

TEST_F(CacheFolderTest, InfoFilesAreWrittenInTheirTextForms)
{
    const std::vector<core::string> files = {S("__data")};
    // Writing returns the byte count of the text, or 0 when the item folder is missing, since the
    // writer does not create it.
    const int written = Cache::WriteInfoFileForCachedFile(S(m_Root + "/a/v"), files, 5000000000LL);
    EXPECT_EQ(0, written) << "the item folder does not exist";
    fs::create_directories(m_Root + "/a/v");
    // 23 bytes: 3 for -1, 11 for the ten-digit time, 2 for the count and 7 for __data, each with
    // its newline.
    EXPECT_EQ(int(std::string("-1\n5000000000\n1\n__data\n").size()),
              Cache::WriteInfoFileForCachedFile(S(m_Root + "/a/v"), files, 5000000000LL));
    EXPECT_EQ("-1\n5000000000\n1\n__data\n", ReadFile(m_Root + "/a/v/__info"));

    // The root's file: expiry, format 1, the oldest item's time; the expiry read back whole.
    const long long used = GenerateCacheTimeStamp() - 5;
    WriteItem(m_Root + "/a/v", 10, used);
    // Scanning writes the root's __info with the expiry from this delay, format 1, and the
    // last-use time of the oldest, here the only, item.
    m_Cache->SetExpirationDelay(100);
    Scan();
    const std::string text = ReadFile(m_Root + "/__info");
    // stoll reads just the leading expiry line, so the comparison checks the rest of the text
    // exactly without depending on the second at which the expiry was computed.
    const long long expiry = std::stoll(text);
    EXPECT_EQ(std::to_string(expiry) + "\n1\n" + std::to_string(used) + "\n", text);
    WriteFile(m_Root + "/__info", "5000000000\n1\n0\n");
    std::int64_t read = 0;
    std::int64_t oldest = 0;
    ASSERT_TRUE(Cache::ReadInfoFileForCache(S(m_Root), read, oldest));
    EXPECT_EQ(5000000000LL, read);
    EXPECT_TRUE(Cache::HasValidInfoFileForCache(S(m_Root)));
    // Text that does not parse makes both the reader and the validity check fail.
    WriteFile(m_Root + "/__info", "garbage\n");
    EXPECT_FALSE(Cache::ReadInfoFileForCache(S(m_Root), read, oldest));
    EXPECT_FALSE(Cache::HasValidInfoFileForCache(S(m_Root)));
}

// ---- Naming -----------------------------------------------------------------------------

TEST(CacheNaming, URLToCachePath)
{
    const Hash128 version = Version(0x10);
    const std::string digits = Hash128ToString(version).c_str();
    // The version's 16 bytes become 32 characters, the folder name of each item.
    ASSERT_EQ(32u, digits.size());
    struct Case
    {
        const char* url;
        const char* name;
        std::string expected;
    };
    // A given name wins over the URL and keeps its folder part, losing only its last extension
    // (name.v2.bundle becomes name.v2). From a URL only the last segment counts, after dropping
    // the query and the extension, and a backslash also separates segments.
    const Case cases[] = {
        {"http://host/path/bundle.bundles?token=abc", "", "bundle/" + digits},
        {"C:\\builds\\win\\level.bundle", "", "level/" + digits},
        {"http://host/x.y", "group/name.v2.bundle", "group/name.v2/" + digits},
        {"", "plain", "plain/" + digits},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, Cache::URLToCachePath(core::string(c.url), core::string(c.name), version).c_str())
            << c.url << " " << c.name;
}

TEST(CacheNaming, NamesThatLeaveTheRootAreRefused)
{
    // Each name climbs out of the root, is absolute, or holds a tab or backslash. Each must give
    // an empty path and log one error, so the expected log is registered inside the loop.
    const char* names[] = {"../outside", "/absolute/name", "a/../../b", "tab\tname", "back\\slash", ".."};
    for (const char* name : names)
    {
        EXPECT_LOG(kLogTypeError, "Invalid asset bundle name");
        EXPECT_TRUE(Cache::URLToCachePath(core::string(), core::string(name), Version(1)).empty()) << name;
    }
    EXPECT_LOG(kLogTypeError, "Invalid asset bundle name");
    // A URL whose last segment is .. is refused the same way, while dots inside a segment stay
    // legal.
    EXPECT_TRUE(Cache::URLToCachePath(core::string("http://host/.."), core::string(), Version(1)).empty());
    EXPECT_TRUE(Cache::IsValidRelativeCachePath(core::string("a/b.c/d")));
}

TEST(CacheNaming, OlderNamingHashesTheFileNameAndVersion)
{
    // Pins GenerateHash to a fixed 40-character lowercase hex digest of the three bytes abc.
    EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d",
              std::string(GenerateHash(reinterpret_cast<const std::uint8_t*>("abc"), 3).c_str()));
    const Hash128 version = Version(3);
    // The older naming hashes the file name followed by the version digits. The backslash stays
    // part of the name, since only the query and everything up to the last slash are dropped.
    const std::string text = std::string("win\\b.bundles") + Hash128ToString(version).c_str();
    const core::string expected = GenerateHash(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    EXPECT_EQ(expected, Cache::URLToPath(core::string("http://h/win\\b.bundles?q=1"), version));
    const core::string plain = GenerateHash(reinterpret_cast<const std::uint8_t*>("b.bundles"), 9);
    // With a default Hash128 only the file name is hashed.
    EXPECT_EQ(plain, Cache::URLToPath(core::string("http://h/b.bundles"), Hash128()));
    EXPECT_EQ(40u, plain.size());
}

// ---- Index ------------------------------------------------------------------------------

TEST_F(CacheFolderTest, IndexScanOrdersItemsByLastUseAndDeletesExpiredOnes)
{
    const long long now = GenerateCacheTimeStamp();
    // b and a were used 10 and 20 seconds ago. old is 200000 seconds old, past the 100000-second
    // delay, so the scan deletes it.
    WriteItem(m_Root + "/b/" + std::string(32, '1'), 100, now - 10);
    WriteItem(m_Root + "/a/" + std::string(32, '2'), 200, now - 20);
    WriteItem(m_Root + "/old/" + std::string(32, '3'), 50, now - 200000);
    // A folder without __info is still indexed with its 7-byte file counted, while a folder
    // holding only an empty file stays out of the index.
    WriteFile(m_Root + "/noinfo/item/data.bin", std::string(7, 'z'));
    WriteFile(m_Root + "/empty/item/zero.bin", "");
    m_Cache->SetExpirationDelay(100000);
    // A root __info written before the scan supplies the expiry that the scan reports.
    WriteFile(m_Root + "/__info", "5000000000\n1\n0\n");
    Scan();

    // The item without info sorts first, ahead of the oldest dated item.
    EXPECT_EQ((std::vector<std::string>{"noinfo/item", "a/" + std::string(32, '2'), "b/" + std::string(32, '1')}),
              IndexedNames());
    EXPECT_FALSE(Exists(m_Root + "/old/" + std::string(32, '3')));
    // 23 bytes, the info text of a dated item with a ten-digit time, so bytes used come to 7 + 100
    // + 200 + 2 * 23 = 353.
    const std::int64_t infoSize = std::string("-1\n0000000000\n1\n__data\n").size();
    EXPECT_EQ(7 + 100 + 200 + 2 * infoSize, m_Cache->GetBytesUsed());
    EXPECT_EQ(5000000000LL, m_Cache->GetExpiryTime());

    // Touching an item moves it to the newest end of the index.
    m_Cache->UpdateTimestamp(S(m_Root + "/noinfo/item"), now);
    EXPECT_EQ("noinfo/item", IndexedNames().back());
    m_Cache->RemoveCacheFile(S(m_Root + "/a/" + std::string(32, '2')));
    EXPECT_EQ(2u, IndexedNames().size());
    // Removing a drops its 200 bytes and its info file: 7 + 100 + 23 = 130.
    EXPECT_EQ(7 + 100 + infoSize, m_Cache->GetBytesUsed());
}

TEST_F(CacheFolderTest, IndexScanFollowsNoSymbolicLinks)
{
    // A loop inside the root, and a link to a folder outside it holding an expired item
    // that the scan must neither index nor delete.
    const long long now = GenerateCacheTimeStamp();
    WriteItem(m_Root + "/in/" + std::string(32, 'a'), 10, now);
    // The link points back at the root; following it would revisit the same items without end.
    fs::create_directory_symlink(m_Root, m_Root + "/in/loop");
    const std::string outside = Home() + "/outside";
    // The outside item is a million seconds old, far past the 1000-second delay, so its survival
    // alone shows the link was not followed.
    WriteItem(outside + "/victim", 10, now - 1000000);
    fs::create_directory_symlink(outside, m_Root + "/link");
    m_Cache->SetExpirationDelay(1000);
    Scan();
    EXPECT_EQ((std::vector<std::string>{"in/" + std::string(32, 'a')}), IndexedNames());
    EXPECT_TRUE(Exists(outside + "/victim/__data"));
}

// ---- Eviction and clearing --------------------------------------------------------------

TEST_F(CacheFolderTest, FreeSpaceEvictsOldestDeletableItemsOnly)
{
    const long long now = GenerateCacheTimeStamp();
    const std::string a = m_Root + "/a/" + std::string(32, '1');
    const std::string b = m_Root + "/b/" + std::string(32, '1');
    const std::string c = m_Root + "/c/" + std::string(32, '1');
    const std::string d = m_Root + "/d/" + std::string(32, '1');
    // Each item is 1000 data bytes plus its info file; a is the oldest, used 40 seconds ago.
    WriteItem(a, 1000, now - 40);
    WriteItem(b, 1000, now - 30);
    WriteItem(c, 1000, now - 20);
    WriteItem(d, 1000, now - 10);
    Scan();
    const std::int64_t used = m_Cache->GetBytesUsed();
    // With the limit 500 bytes above what is used, a need of 400 fits without evicting.
    m_Cache->SetMaximumDiskSpaceAvailable(used + 500);

    EXPECT_TRUE(m_Cache->FreeSpace(400));
    EXPECT_EQ(4u, IndexedNames().size()) << "enough space: nothing deleted";

    // The oldest is loaded here, the second locked by some other open file: both stay.
    m_Cache->AddLoadedAssetBundle(S(a));
    EXPECT_TRUE(Exists(a + "/__lock"));
    // A separate descriptor holding an exclusive flock on b's data makes b count as in use, so
    // eviction skips it.
    const int other = ::open((b + "/__data").c_str(), O_RDONLY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(0, ::flock(other, LOCK_EX | LOCK_NB));
    // Needing 1200 with 500 free means freeing 700. a and b are skipped, c's 1023 bytes cover the
    // gap, and d, the newest, stays.
    EXPECT_TRUE(m_Cache->FreeSpace(1200));
    EXPECT_TRUE(Exists(a) && Exists(b) && Exists(d));
    EXPECT_FALSE(Exists(c));

    // A size no eviction can satisfy (forged or mistaken) deletes nothing.
    EXPECT_FALSE(m_Cache->FreeSpace(std::size_t(1) << 40));
    EXPECT_TRUE(Exists(d));
    ::close(other);

    EXPECT_FALSE(m_Cache->ClearCache()) << "a loaded bundle keeps the cache";
    EXPECT_TRUE(Exists(a) && Exists(d));
    // Unloading removes the lock file and returns true only for a bundle that was loaded; the
    // second call finds none.
    EXPECT_TRUE(m_Cache->RemoveloadedAssetBundle(S(a)));
    EXPECT_FALSE(Exists(a + "/__lock"));
    EXPECT_FALSE(m_Cache->RemoveloadedAssetBundle(S(a)));
    // Clearing empties the root, its __info included, but keeps the root folder itself.
    EXPECT_TRUE(m_Cache->ClearCache());
    EXPECT_TRUE(IndexedNames().empty());
    EXPECT_EQ(0, m_Cache->GetBytesUsed());
    EXPECT_TRUE(fs::is_directory(m_Root));
    EXPECT_TRUE(fs::is_empty(m_Root));
}

TEST_F(CacheFolderTest, ReadOnlyCachesAndAgeClearing)
{
    const long long now = GenerateCacheTimeStamp();
    const std::string old = m_Root + "/old/" + std::string(32, '1');
    const std::string fresh = m_Root + "/fresh/" + std::string(32, '1');
    WriteItem(old, 10, now - 5000);
    WriteItem(fresh, 10, now - 5);
    Scan();
    // A read-only cache reports success for the whole and per-name clears yet deletes nothing.
    m_Cache->SetReadOnly(true);
    EXPECT_TRUE(m_Cache->ClearCache());
    EXPECT_TRUE(m_Cache->ClearCachedVersions(S("old"), Hash128(), false));
    EXPECT_TRUE(Exists(old) && Exists(fresh));
    // Clearing by age applies to read-only caches too.
    EXPECT_TRUE(m_Cache->ClearCache(1000));
    EXPECT_FALSE(Exists(old));
    EXPECT_TRUE(Exists(fresh));
}

TEST_F(CacheFolderTest, VersionsAndClearingThem)
{
    const long long now = GenerateCacheTimeStamp();
    std::vector<Hash128> versions = {Version(1), Version(2), Version(3)};
    for (const Hash128& version : versions)
        WriteItem(m_Root + "/level/" + Hash128ToString(version).c_str(), 10, now);
    Scan();
    vector_set<Hash128> found;
    // The extension is dropped from the name, so level.bundle finds the three versions under
    // level.
    m_Cache->GetCachedVersions(S("level.bundle"), found);
    EXPECT_EQ(3u, found.size());

    // Keeping version 3 with version 2 locked: version 1 goes, the walk stops at 2.
    const std::string second = m_Root + "/level/" + Hash128ToString(versions[1]).c_str();
    m_Cache->AddLoadedAssetBundle(S(second));
    EXPECT_LOG(kLogTypeWarning, "is still in use.");
    // Keeping version 3 and clearing the rest deletes version 1, then meets the locked version 2,
    // warns and returns false.
    EXPECT_FALSE(m_Cache->ClearCachedVersions(S("level"), versions[2], true));
    found.clear();
    m_Cache->GetCachedVersions(S("level"), found);
    EXPECT_EQ(2u, found.size());
    EXPECT_LOG(kLogTypeWarning, "is still in use.");
    EXPECT_FALSE(m_Cache->ClearCachedVersion(S("level"), versions[1]));
    m_Cache->RemoveloadedAssetBundle(S(second));
    // Once unloaded, the version can be cleared; clearing a version that is already absent also
    // returns true.
    EXPECT_TRUE(m_Cache->ClearCachedVersion(S("level"), versions[1]));
    EXPECT_TRUE(m_Cache->ClearCachedVersion(S("level"), versions[1])) << "already gone";
    found.clear();
    m_Cache->GetCachedVersions(S("level"), found);
    ASSERT_EQ(1u, found.size());
    EXPECT_EQ(versions[2], *found.begin());
    // Only version 3 remains in the index, so clears keep the index in step with the folder.
    EXPECT_EQ(1u, IndexedNames().size());
}

TEST_F(CacheFolderTest, ExpirationDelayIsClampedAndRefreshesTheExpiry)
{
    EXPECT_LOG(kLogTypeError, "Cache expiration may not be higher then 12960000");
    // A delay above kMaxExpirationDelay logs an error and is clamped to that maximum.
    m_Cache->SetExpirationDelay(Cache::kMaxExpirationDelay + 1);
    EXPECT_EQ(Cache::kMaxExpirationDelay, m_Cache->GetExpirationDelay());
    m_Cache->SetExpirationDelay(60);
    const long long now = GenerateCacheTimeStamp();
    // Setting the delay moves the expiry to now plus the delay; 5 seconds of slack allow for the
    // clock moving on.
    EXPECT_NEAR(double(now + 60), double(m_Cache->GetExpiryTime()), 5.0);
    // The root's __info is rewritten at once, and its first ten characters are the expiry.
    EXPECT_EQ(std::to_string(m_Cache->GetExpiryTime()), ReadFile(m_Root + "/__info").substr(0, 10));
}

TEST_F(CacheFolderTest, RootsThatAreNotAbsoluteAreNeverSwept)
{
    // Empty, relative, and the filesystem root in two spellings: none counts as a root the cache
    // may delete under.
    const char* roots[] = {"", "relative/cache", "/", "//"};
    for (const char* root : roots)
    {
        Cache* cache = PLX_NEW(Cache, kMemCachingManager)(kMemCachingManager);
        cache->SetPath(core::string(root));
        EXPECT_FALSE(cache->HasDeletableRoot()) << root;
        EXPECT_LOG(kLogTypeError, "is not an absolute path");
        EXPECT_FALSE(cache->ClearCache()) << root;
        // Even with an indexed item and no space allowed, eviction refuses to delete under such a
        // root.
        cache->AddToCache(core::string("relative/cache/item"), 100);
        cache->SetMaximumDiskSpaceAvailable(0);
        EXPECT_FALSE(cache->FreeSpace(10)) << root;
        cache->Release();
    }
}

TEST_F(CacheFolderTest, IsCachedAndFullFolders)
{
    const std::string item = m_Root + "/name/" + std::string(32, '7');
    WriteItem(item, 10, 1);
    core::string full;
    std::vector<core::string> files;
    // A relative item path resolves to its full folder and to the file list from the item's
    // __info.
    EXPECT_TRUE(m_Cache->IsCached(S("name/" + std::string(32, '7')), full, files));
    EXPECT_EQ(item, full.c_str());
    ASSERT_EQ(1u, files.size());
    EXPECT_EQ("__data", std::string(files[0].c_str()));
    // A path stepping out through .. is refused even though it leads back into the same root.
    EXPECT_FALSE(m_Cache->IsCached(S("../cache/name/" + std::string(32, '7')), full, files));

    // With create set, the folders are made under the root and the full path is returned.
    EXPECT_EQ(m_Root + "/made/here", m_Cache->GetFullCacheFolder(S("made/here"), true).c_str());
    EXPECT_TRUE(fs::is_directory(m_Root + "/made/here"));
    EXPECT_LOG(kLogTypeError, "Invalid cache item path");
    // A path leaving the root gives an empty result, logs an error, and creates nothing outside.
    EXPECT_TRUE(m_Cache->GetFullCacheFolder(S("../../escape"), true).empty());
    EXPECT_FALSE(Exists(Home() + "/../escape"));
}

// ---- Signatures -------------------------------------------------------------------------

TEST(CacheSignature, VerifiesAgainstTheConfiguredPublicKeys)
{
    // A fresh 1024-bit RSA key; its 128-byte signature fits the 256-byte buffer below.
    EVP_PKEY* key = EVP_RSA_gen(1024);
    ASSERT_NE(nullptr, key);
    // Encodes only the public half as PEM in its type-specific form, which is why the text reads
    // BEGIN RSA PUBLIC KEY.
    OSSL_ENCODER_CTX* encoder =
        OSSL_ENCODER_CTX_new_for_pkey(key, EVP_PKEY_PUBLIC_KEY, "PEM", "type-specific", nullptr);
    unsigned char* pem = nullptr;
    std::size_t pemLength = 0;
    ASSERT_EQ(1, OSSL_ENCODER_to_data(encoder, &pem, &pemLength));
    OSSL_ENCODER_CTX_free(encoder);
    const core::string publicKey(reinterpret_cast<const char*>(pem), pemLength);
    OPENSSL_free(pem);
    EXPECT_NE(nullptr, std::strstr(publicKey.c_str(), "BEGIN RSA PUBLIC KEY"));

    const std::string data = "bundle bytes";
    unsigned char signature[256];
    std::size_t signatureLength = sizeof(signature);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // Signs over a SHA-1 digest; the successful verification below shows the cache checks the same
    // digest.
    ASSERT_EQ(1, EVP_DigestSignInit(context, nullptr, EVP_sha1(), nullptr, key));
    ASSERT_EQ(1, EVP_DigestSign(context, signature, &signatureLength,
                                reinterpret_cast<const unsigned char*>(data.data()), data.size()));
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    std::string hex;
    for (std::size_t i = 0; i < signatureLength; ++i)
    {
        char digits[3];
        // Even bytes are written in lower case and odd bytes in upper case, so verification must
        // accept hex digits of either case.
        std::snprintf(digits, sizeof(digits), i % 2 ? "%02X" : "%02x", signature[i]);
        hex += digits;
    }

    const core::string original = GetSignaturePublicKey(kSignatureKeyCaching);
    EXPECT_FALSE(original.empty());
    // The configured key rejects the signature before the new key is set.
    EXPECT_FALSE(VerifySignature(core::string(data.c_str()), core::string(hex.c_str()), kSignatureKeyCaching));
    SetSignaturePublicKey(kSignatureKeyCaching, publicKey);
    EXPECT_TRUE(VerifySignature(core::string(data.c_str()), core::string(hex.c_str()), kSignatureKeyCaching));
    // The Either slot accepts a match on the caching key, while the auto-update slot, still
    // holding its own key, does not.
    EXPECT_TRUE(VerifySignature(core::string(data.c_str()), core::string(hex.c_str()), kSignatureKeyEither));
    EXPECT_FALSE(VerifySignature(core::string(data.c_str()), core::string(hex.c_str()), kSignatureKeyAutoUpdate));
    EXPECT_FALSE(VerifySignature(core::string("other bytes"), core::string(hex.c_str()), kSignatureKeyCaching));
    // Text that is not hex fails verification.
    EXPECT_FALSE(VerifySignature(core::string(data.c_str()), core::string("zz"), kSignatureKeyCaching));
    // The original key is put back so that later tests see the configured key.
    SetSignaturePublicKey(kSignatureKeyCaching, original);
}
} // namespace
