// The data-folder fuzzer's seed corpus, run as an ordinary test through the fuzzer's own
// entry, and each seed with every file of it cut short and with bytes changed.
#include "runtime/bootstrap/fuzz/DataFolderFuzzEntry.h"

#include "runtime/baseclasses/tests/ObjectModelTestFixture.h"
#include "runtime/bootstrap/RegisterAllClasses.h"
#include "runtime/bootstrap/fuzz/FuzzImageUser.h"
#include "runtime/file/FileUtilities.h"
#include "runtime/testing/LogCapture.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace
{
class DataFolderFuzzTest : public plenxtest::ObjectModelTest
{
protected:
    // The engine's whole list of classes, as the engine start registers them.
    void RegisterClasses() override { RegisterAllClasses(); }
    void RegisterExtraClasses() override { RegisterClass<FuzzImageUser>(); }
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        m_Folder = CreateUniqueTempDirectory("/tmp/plenx-datafolder-fuzz-", 100);
        ASSERT_FALSE(m_Folder.empty());
    }
    void TearDown() override
    {
        DeleteFileOrDirectoryIfExists(m_Folder, true);
        ObjectModelTest::TearDown();
    }

    static std::vector<std::vector<std::uint8_t>> ReadCorpus(const char* folder = PLENX_DATAFOLDER_FUZZ_CORPUS)
    {
        namespace fs = std::filesystem;
        std::vector<std::vector<std::uint8_t>> seeds;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        {
            std::ifstream file(entry.path(), std::ios::binary);
            seeds.emplace_back((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        }
        return seeds;
    }

    static void TakeEveryErrorAsExpected()
    {
        for (const plenxtest::CapturedLog& log : plenxtest::GetCapturedLogs())
            if (log.type == kLogTypeError || log.type == kLogTypeAssert)
                EXPECT_LOG(log.type, "");
    }

    core::string m_Folder;
};

// The seeds are whole, sound folders: loading them logs nothing.
TEST_F(DataFolderFuzzTest, SeedsLoadCleanly)
{
    const std::vector<std::vector<std::uint8_t>> seeds = ReadCorpus();
    ASSERT_GT(seeds.size(), 0u);
    for (const std::vector<std::uint8_t>& seed : seeds)
        datafolderfuzz::LoadOneFolder(seed.data(), seed.size(), m_Folder);
}

// Damaged folders are refused or loaded without reading outside their files; what they
// log is their due.
TEST_F(DataFolderFuzzTest, DamagedSeedsNeverReadOutsideTheirFiles)
{
    const std::vector<std::vector<std::uint8_t>> seeds = ReadCorpus();
    ASSERT_GT(seeds.size(), 0u);
    for (const std::vector<std::uint8_t>& seed : seeds)
        for (std::size_t at = 0; at < seed.size(); at += 1 + at / 16)
        {
            datafolderfuzz::LoadOneFolder(seed.data(), at, m_Folder);
            std::vector<std::uint8_t> bytes = seed;
            bytes[at] ^= 0x5A;
            datafolderfuzz::LoadOneFolder(bytes.data(), bytes.size(), m_Folder);
        }
    TakeEveryErrorAsExpected();
}
// Inputs with which the fuzzer found faults, each named after its fault; they load without
// fault now.
TEST_F(DataFolderFuzzTest, InputsOfFoundFaultsLoadWithoutFault)
{
    const std::vector<std::vector<std::uint8_t>> inputs = ReadCorpus(PLENX_DATAFOLDER_FUZZ_REGRESSIONS);
    ASSERT_GT(inputs.size(), 0u);
    for (const std::vector<std::uint8_t>& input : inputs)
        datafolderfuzz::LoadOneFolder(input.data(), input.size(), m_Folder);
    TakeEveryErrorAsExpected();
}
} // namespace
