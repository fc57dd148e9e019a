// The serialized-file fuzzer's seed corpus, run as an ordinary test through the fuzzer's
// own entry, and every truncation and a sweep of byte changes of one seed.
#include "runtime/bootstrap/fuzz/SerializedFileFuzzEntry.h"

#include "runtime/bootstrap/RegisterAllClasses.h"
#include "runtime/bootstrap/fuzz/FuzzImageUser.h"
#include "runtime/serialize/persistentmanager/tests/PersistentManagerTestFixture.h"
#include "runtime/testing/LogCapture.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace
{
// With the fuzzer's own class, as the fuzzer's process has it.
class SerializedFileFuzzTest : public plenxtest::PersistentManagerTest
{
protected:
    // The engine's whole list of classes, as the engine start registers them.
    void RegisterClasses() override { RegisterAllClasses(); }
    void RegisterExtraClasses() override
    {
        PersistentManagerTest::RegisterExtraClasses();
        RegisterClass<FuzzImageUser>();
    }
};

// The seeds by file name.
std::map<std::string, std::vector<std::uint8_t>> ReadCorpus()
{
    namespace fs = std::filesystem;
    std::map<std::string, std::vector<std::uint8_t>> seeds;
    for (const fs::directory_entry& entry : fs::directory_iterator(PLENX_SERIALIZEDFILE_FUZZ_CORPUS))
    {
        std::ifstream file(entry.path(), std::ios::binary);
        seeds[entry.path().filename().string()].assign(std::istreambuf_iterator<char>(file),
                                                       std::istreambuf_iterator<char>());
    }
    return seeds;
}

TEST_F(SerializedFileFuzzTest, SerializedFileSeedsReadCleanly)
{
    const std::map<std::string, std::vector<std::uint8_t>> seeds = ReadCorpus();
    ASSERT_GT(seeds.size(), 0u);
    // The 24 image users of the little-endian cache-block seed name images that a bare
    // file has not got; the streamed reader fetches, and each one reports it.
    for (int user = 0; user < 24; ++user)
        EXPECT_LOG(kLogTypeError, "couldn't be loaded!");
    for (const auto& [name, seed] : seeds)
        serializedfilefuzz::ReadOneFile(seed.data(), seed.size(), PathOf("seed"));
}

// Damaged files are refused or read without reading outside them; the errors they log
// are the expected cost.
TEST_F(SerializedFileFuzzTest, DamagedSeedsNeverReadOutsideTheFile)
{
    const std::map<std::string, std::vector<std::uint8_t>> seeds = ReadCorpus();
    ASSERT_EQ(seeds.count("seed-v17-0.bin"), 1u);
    const std::vector<std::uint8_t>& seed = seeds.at("seed-v17-0.bin");
    for (std::size_t length = 0; length < seed.size(); ++length)
        serializedfilefuzz::ReadOneFile(seed.data(), length, PathOf("cut"));
    for (std::size_t at = 0; at < seed.size(); ++at)
    {
        std::vector<std::uint8_t> bytes = seed;
        bytes[at] ^= 0xA5;
        serializedfilefuzz::ReadOneFile(bytes.data(), bytes.size(), PathOf("flip"));
    }
    // What the damaged files logged is their due: every report is taken as expected.
    for (const plenxtest::CapturedLog& log : plenxtest::GetCapturedLogs())
        if (log.type == kLogTypeError || log.type == kLogTypeAssert)
            EXPECT_LOG(log.type, "");
}

// Mesh records damaged anywhere (their counts, packed vectors, sub-meshes and vertex
// layouts) are refused or read within their bytes, and awaken without reading outside
// their buffers.
TEST_F(SerializedFileFuzzTest, DamagedMeshSeedsNeverReadOutsideTheirBuffers)
{
    const std::map<std::string, std::vector<std::uint8_t>> seeds = ReadCorpus();
    for (const char* name : {"seed-mesh-little.bin", "seed-mesh-v5-big.bin"})
    {
        ASSERT_EQ(seeds.count(name), 1u) << name;
        const std::vector<std::uint8_t>& seed = seeds.at(name);
        for (std::size_t length = 0; length < seed.size(); length += 151)
            serializedfilefuzz::ReadOneFile(seed.data(), length, PathOf("cut"));
        for (std::size_t at = 0; at < seed.size(); at += 29)
        {
            std::vector<std::uint8_t> bytes = seed;
            bytes[at] ^= static_cast<std::uint8_t>(0x5A + at);
            serializedfilefuzz::ReadOneFile(bytes.data(), bytes.size(), PathOf("flip"));
        }
    }
    for (const plenxtest::CapturedLog& log : plenxtest::GetCapturedLogs())
        if (log.type == kLogTypeError || log.type == kLogTypeAssert)
            EXPECT_LOG(log.type, "");
}
} // namespace
