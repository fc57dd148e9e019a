/*
 * Checks CRC-32, XXH32, SpookyHash and CityHash against published values and reference
 * implementations. CRC-32 is compared with zlib on both its carry-less-multiply and table paths,
 * XXH32 with the library version, and SpookyHash's incremental interface with its one-shot call.
 * CityHash is compared with a peer library when the build has it. Random inputs come from seeded
 * generators, so every run sees the same bytes.
 */
#include "runtime/utilities/CityHash.h"
#include "runtime/utilities/CRC32.h"
#include "runtime/utilities/SpookyHash.h"
#include "runtime/utilities/XXHash.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <random>
#include <vector>

// The XXH32 of the xxHash library, used as the reference for the inline copy.
std::uint32_t LibraryXXH32(const void* data, std::size_t length, std::uint32_t seed);

#if PLENX_HAVE_FARMHASH_PEER
// The peer library's CityHash 1.1 functions: its "cc" family is CityHash32 and
// CityHash128, and the short inputs of its "na" 64-bit hash are CityHash64's.
namespace farmhashcc
{
std::uint32_t Hash32(const char* s, std::size_t len);
std::pair<std::uint64_t, std::uint64_t> Fingerprint128(const char* s, std::size_t len);
std::pair<std::uint64_t, std::uint64_t> CityHash128WithSeed(const char* s, std::size_t len,
                                                            std::pair<std::uint64_t, std::uint64_t> seed);
}
namespace farmhashna
{
std::uint64_t Hash64(const char* s, std::size_t len);
}
#endif

namespace
{
// Pseudo-random bytes that are fixed: the same n and seed always give the same buffer.
std::vector<std::uint8_t> RandomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<std::uint8_t>(rng());
    return v;
}

// ---- CRC-32 -------------------------------------------------------------------------

TEST(CRC32, CheckValueWholeAndInPieces)
{
    const std::uint8_t* digits = reinterpret_cast<const std::uint8_t*>("123456789");
    // 0xCBF43926 is the standard CRC-32 check value of "123456789"; feeding the digits as 4 and
    // then 5 bytes must give the same value.
    EXPECT_EQ(0xCBF43926u, CRCDone(CRCFeed(CRCBegin(), digits, 9)));
    EXPECT_EQ(0xCBF43926u, CRCDone(CRCFeed(CRCFeed(CRCBegin(), digits, 4), digits + 4, 5)));
    // A zero-length feed returns the state untouched, and finishing a fresh state gives 0.
    EXPECT_EQ(0x12345678u, CRCFeed(0x12345678u, digits, 0));
    EXPECT_EQ(0u, CRCDone(CRCBegin()));
}

TEST(CRC32, MatchesZlibOnRandomDataSplitAtRandomPoints)
{
    std::mt19937 rng(99);
    const std::vector<std::uint8_t> data = RandomBytes(70000, 3);
    for (int round = 0; round < 60; ++round)
    {
        const std::size_t length = rng() % data.size();
        // The offset range keeps offset + length inside the buffer.
        const std::size_t offset = rng() % (data.size() - length + 1);
        const std::uint8_t* p = data.data() + offset;
        std::uint32_t state = CRCBegin();
        for (std::size_t done = 0; done < length;)
        {
            // Pieces run from 0 to 4999 bytes; a zero piece makes no progress but is itself a
            // valid feed.
            std::size_t piece = std::min<std::size_t>(length - done, rng() % 5000);
            state = CRCFeed(state, p + done, piece);
            done += piece;
        }
        // crc32 starting from 0 yields the finished CRC, the same form CRCDone produces.
        EXPECT_EQ(crc32(0, p, static_cast<uInt>(length)), CRCDone(state)) << "length " << length;
    }
}

// Both paths (the folding one where the processor has it, and the tables alone) at every
// length that crosses their block sizes, from every alignment, and over a long buffer.
TEST(CRC32, BothPathsMatchZlibAtEveryLengthAndAlignment)
{
    if (!CRCUsesCarrylessMultiply())
        std::printf("CRC32: no carry-less multiplication here; CRCFeed is the table path\n");
    // One MiB plus 64 bytes, so the longest run, 2^20 + 63 bytes from offset 1, ends exactly at
    // the buffer's end.
    const std::vector<std::uint8_t> data = RandomBytes((1 << 20) + 64, 11);
    struct Path
    {
        const char* name;
        // Each path is taken through a function pointer, so the same checks run on both.
        std::uint32_t (*feed)(std::uint32_t, const std::uint8_t*, std::size_t);
    };
    for (const Path& path : {Path{"CRCFeed", CRCFeed}, Path{"CRCFeedPortable", CRCFeedPortable}})
    {
        for (std::size_t offset = 0; offset < 16; ++offset)
            for (std::size_t length = 0; length <= 300; ++length)
            {
                const std::uint8_t* p = data.data() + offset;
                ASSERT_EQ(crc32(0, p, static_cast<uInt>(length)), CRCDone(path.feed(CRCBegin(), p, length)))
                    << path.name << " length " << length << " offset " << offset;
            }
        for (std::size_t length : {std::size_t{1} << 20, (std::size_t{1} << 20) + 63})
        {
            const std::uint8_t* p = data.data() + 1;
            EXPECT_EQ(crc32(0, p, static_cast<uInt>(length)), CRCDone(path.feed(CRCBegin(), p, length)))
                << path.name << " length " << length;
        }
        // A state carried in from earlier pieces enters the fold like the initial one.
        const uLong head = crc32(0, data.data(), 7);
        // zlib takes and returns finished CRCs while the feed functions carry the inverted form,
        // so the CRC of the first 7 bytes is inverted before it is fed on, and CRCDone undoes the
        // inversion.
        const std::uint32_t state = ~static_cast<std::uint32_t>(head);
        EXPECT_EQ(crc32(head, data.data() + 7, 1000), CRCDone(path.feed(state, data.data() + 7, 1000))) << path.name;
    }
}

// ---- XXH32 --------------------------------------------------------------------------

TEST(XXHash32, InlineCopyMatchesTheLibrary)
{
    // 0x02CC5D05 is the published XXH32 of empty input with seed 0.
    EXPECT_EQ(0x02CC5D05u, XXH32("", 0, 0));
    const std::vector<std::uint8_t> data = RandomBytes(1100, 5);
    const std::uint32_t seeds[] = {0u, 0x8F37154Bu, 0xFFFFFFFFu};
    // Every length up to 40, then steps of 37 up to 1024, each with three seeds and three starting
    // offsets.
    for (std::size_t length = 0; length <= 1024; length += (length < 40 ? 1 : 37))
    {
        for (std::uint32_t seed : seeds)
        {
            for (std::size_t offset = 0; offset < 3; ++offset)
                EXPECT_EQ(LibraryXXH32(data.data() + offset, length, seed), XXH32(data.data() + offset, length, seed));
        }
    }
}

// ---- SpookyHash ---------------------------------------------------------------------

// The published check message: byte i is i + 128.
std::vector<std::uint8_t> SpookyCheckMessage()
{
    // The cast wraps, so the bytes run 128 to 255, then 0 to 255, then 0 to 127.
    std::vector<std::uint8_t> m(512);
    for (int i = 0; i < 512; ++i)
        m[i] = static_cast<std::uint8_t>(i + 128);
    return m;
}

TEST(SpookyHash, KnownValuesOnBothPaths)
{
    struct Case
    {
        std::size_t length;
        std::uint64_t h1, h2;
    };
    // Lengths around the 16- and 32-byte steps of the short path, the 192-byte switch
    // to the long path and its 96-byte blocks.
    const Case cases[] = {
        {0, 0x232706fc6bf50919ull, 0x8b72ee65b4e851c7ull},   {1, 0xa3bf77d970de1d26ull, 0x7585c07813503b1bull},
        {2, 0x46bb8f57a2b37298ull, 0x6fb04efa5715af50ull},   {15, 0x68e09c3383ec01f9ull, 0x03fc84b7e6beb112ull},
        {16, 0x8d4789b8f274736cull, 0x571fc8b06e34f05dull},  {31, 0xf99c41b7027bca7cull, 0xb7f22776b43a1e77ull},
        {32, 0x8382f14fe5cfc8b6ull, 0x97bee62a5b8d415eull},  {95, 0x792b56723abae1cbull, 0xb490b0d4269e5fd1ull},
        {96, 0x37d30c651499b81aull, 0x045532f32c53d362ull},  {191, 0x57067b56e13d9e19ull, 0x2f4af0dc8be304d6ull},
        {192, 0x246ed6ee77e012bdull, 0xd3aeed226839e477ull}, {193, 0x2cc90c582d05114cull, 0x8d535d63e790b65cull},
        {255, 0xe45ac5f92f40ee0bull, 0xdae8da6dd8d25041ull}, {300, 0x5442ec1537e2b1daull, 0x6df5ca2601f64e63ull},
        {511, 0x7195ceb7cc1c8250ull, 0x2e1729409b8fd713ull},
    };
    const std::vector<std::uint8_t> m = SpookyCheckMessage();
    for (const Case& c : cases)
    {
        std::uint64_t h1 = 0, h2 = 0;
        // h1 and h2 are both the seeds going in and the 128-bit result coming out, which is why
        // they start at 0 here.
        SpookyHash::Hash128(m.data(), c.length, &h1, &h2);
        EXPECT_EQ(c.h1, h1) << c.length;
        EXPECT_EQ(c.h2, h2) << c.length;
    }
}

TEST(SpookyHash, IncrementalMatchesOneShotAtAnySplitAndAlignment)
{
    std::mt19937 rng(11);
    const std::vector<std::uint8_t> data = RandomBytes(1500, 9);
    for (std::size_t length = 0; length < 1200; length += (length < 400 ? 1 : 13))
    {
        // The start shifts by length % 7, so the lengths meet several alignments.
        const std::size_t offset = length % 7;
        const std::uint8_t* p = data.data() + offset;
        const std::uint64_t seed1 = rng(), seed2 = rng();
        std::uint64_t a1 = seed1, a2 = seed2;
        SpookyHash::Hash128(p, length, &a1, &a2);

        SpookyHash state;
        state.Init(seed1, seed2);
        for (std::size_t done = 0; done < length;)
        {
            // Pieces of 0 to 299 bytes are fed through Update until the length is done; Final must
            // then match the one-shot hash with the same seeds.
            std::size_t piece = std::min<std::size_t>(length - done, rng() % 300);
            state.Update(p + done, piece);
            done += piece;
        }
        std::uint64_t b1 = 0, b2 = 0;
        state.Final(&b1, &b2);
        ASSERT_EQ(a1, b1) << length;
        ASSERT_EQ(a2, b2) << length;
    }
}

TEST(SpookyHash, ChainedHashesDependOnTheOrderOfParts)
{
    const char first[] = "first part";
    const char second[] = "second part";
    // Hashes b seeded with the result of hashing a, which chains two parts into one value.
    auto chain = [](const char* a, std::size_t na, const char* b, std::size_t nb) {
        std::uint64_t h1 = 0, h2 = 0;
        SpookyHash::Hash128(a, na, &h1, &h2);
        SpookyHash::Hash128(b, nb, &h1, &h2);
        return std::make_pair(h1, h2);
    };
    // sizeof counts each array's terminating zero, so those bytes are hashed too.
    EXPECT_NE(chain(first, sizeof(first), second, sizeof(second)), chain(second, sizeof(second), first, sizeof(first)));
    EXPECT_EQ(chain(first, sizeof(first), second, sizeof(second)), chain(first, sizeof(first), second, sizeof(second)));
}

// ---- CityHash -----------------------------------------------------------------------

TEST(CityHash, PublishedValuesOfTheEmptyInput)
{
    // k0 serves only as the second seed value in the seeded calls.
    const std::uint64_t k0 = 0xC3A5C85C97CB3127ull;
    EXPECT_EQ(0x9AE16A3B2F90404Full, CityHash64("", 0));
    EXPECT_EQ(0x75106DB890237A4Aull, CityHash64WithSeed("", 0, 1234567));
    EXPECT_EQ(0x3FEAC5F636039766ull, CityHash64WithSeeds("", 0, 1234567, k0));
    EXPECT_EQ(uint128(0x3DF09DFC64C09A2Bull, 0x3CB540C392E51E29ull), CityHash128("", 0));
    EXPECT_EQ(uint128(0x06B56343FEAC0663ull, 0x5B7BC50FD8E8AD92ull), CityHash128WithSeed("", 0, uint128(1234567, k0)));
    EXPECT_EQ(0xDC56D17Au, CityHash32("", 0));
}

TEST(CityHash, UnalignedInputHashesLikeAligned)
{
    const std::vector<std::uint8_t> data = RandomBytes(600, 21);
    std::vector<std::uint8_t> shifted(data.size() + 3);
    std::copy(data.begin(), data.end(), shifted.begin() + 3);
    // Each length is hashed twice over the same bytes, once from the original buffer and once from
    // a copy starting 3 bytes into a second buffer.
    for (std::size_t length : {7u, 20u, 33u, 64u, 65u, 200u, 513u})
    {
        const char* a = reinterpret_cast<const char*>(data.data());
        const char* b = reinterpret_cast<const char*>(shifted.data() + 3);
        EXPECT_EQ(CityHash64(a, length), CityHash64(b, length));
        EXPECT_EQ(CityHash32(a, length), CityHash32(b, length));
        EXPECT_EQ(CityHash128(a, length), CityHash128(b, length));
    }
}

TEST(CityHash, MatchesThePeerLibrary)
{
#if PLENX_HAVE_FARMHASH_PEER
    const std::vector<std::uint8_t> bytes = RandomBytes(1400, 31);
    const char* data = reinterpret_cast<const char*>(bytes.data());
    std::mt19937_64 rng(5);
    for (std::size_t length = 0; length <= 1300; length += (length < 300 ? 1 : 29))
    {
        EXPECT_EQ(farmhashcc::Hash32(data, length), CityHash32(data, length)) << length;
        EXPECT_EQ(farmhashcc::Fingerprint128(data, length), CityHash128(data, length)) << length;
        const uint128 seed(rng(), rng());
        EXPECT_EQ(farmhashcc::CityHash128WithSeed(data, length, seed), CityHash128WithSeed(data, length, seed)) << length;
        // The peer's 64-bit na hash is compared only on inputs of at most 32 bytes, where it
        // agrees with CityHash64.
        if (length <= 32)
        {
            EXPECT_EQ(farmhashna::Hash64(data, length), CityHash64(data, length)) << length;
        }
    }
#else
    // Without the peer library the test reports as skipped rather than passed.
    GTEST_SKIP() << "the CityHash peer library (Debian's libfarmhash-dev) is not installed";
#endif
}
}
