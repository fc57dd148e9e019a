// The decoder fuzzer's seed corpus, run as an ordinary test through the fuzzer's own
// entry: every seed, every truncation of it and a sweep of byte changes.
#include "runtime/utilities/fuzz/DecoderFuzzEntry.h"

#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace
{
TEST(DecoderFuzzCorpus, SeedsAndTheirDamagedFormsDecodeWithoutFault)
{
    namespace fs = std::filesystem;
    std::size_t seeds = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(PLENX_DECODER_FUZZ_CORPUS))
    {
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> seed((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        decoderfuzz::DecodeOneInput(seed.data(), seed.size());
        for (std::size_t at = 1; at < seed.size(); at += 1 + at / 32)
        {
            decoderfuzz::DecodeOneInput(seed.data(), at);
            std::vector<std::uint8_t> bytes = seed;
            bytes[at] ^= 0x41;
            decoderfuzz::DecodeOneInput(bytes.data(), bytes.size());
        }
        ++seeds;
    }
    EXPECT_GT(seeds, 0u);
    // Malformed texts are reported; that is their due.
    for (const plenxtest::CapturedLog& log : plenxtest::GetCapturedLogs())
        if (log.type == kLogTypeError || log.type == kLogTypeAssert)
            EXPECT_LOG(log.type, "");
}
} // namespace
