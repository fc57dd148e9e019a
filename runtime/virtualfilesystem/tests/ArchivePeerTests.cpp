// Archives against real peers: archives whose blocks Python's lz4 and lzma modules and the
// lz4 and xz programs made open and read back byte for byte, and archives this engine writes
// are read by an independent reader written in Python from the format's description.
#include "runtime/utilities/tests/PeerProcess.h"
#include "runtime/virtualfilesystem/ArchiveStorageConverter.h"
#include "runtime/virtualfilesystem/ArchiveStorageCreator.h"
#include "runtime/virtualfilesystem/tests/ArchiveTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{
using namespace archivetest;

// The peer script beside this file, by its absolute path (which the peer runner takes as
// it is).
std::string ArchivePeer()
{
    return PLENX_ARCHIVE_PEER_SCRIPT;
}

class ArchivePeerTest : public ArchiveTest
{
protected:
    // Every test here runs the peer script under Python, so a missing module skips the test
    // instead of failing it.
    void SetUp() override
    {
        ArchiveTest::SetUp();
        if (!peertest::PeerPythonHasModule("lz4.block") || !peertest::PeerPythonHasModule("lzma"))
            GTEST_SKIP() << "Python's lz4 (Debian's python3-lz4) or lzma module is missing at " << peertest::kPeerPython;
    }

    // Opens every archive of the peer's manifest and compares its stream and node count.
    void ReadManifest(const std::string& folder)
    {
        std::ifstream manifest(folder + "/manifest.txt");
        std::string line;
        int archives = 0;
        // Each non-blank line gives an archive name, its stream file, the offset of the archive
        // inside its file, and its node count.
        while (std::getline(manifest, line))
        {
            if (line.empty())
                continue;
            std::istringstream fields(line);
            std::string name, streamFile;
            std::uint64_t offset = 0;
            std::size_t nodes = 0;
            fields >> name >> streamFile >> offset >> nodes;
            const Bytes expected = ReadFile(folder + "/" + streamFile);
            int result = 0;
            // The archive is opened at the manifest's offset, and a nonzero result fails that line
            // at once.
            ReaderRef reader(Open(folder + "/" + name + ".archive", &result, offset));
            ASSERT_EQ(0, result) << name;
            // The whole decoded stream must match the peer's raw bytes exactly, and the directory
            // must be known with the stated node count.
            EXPECT_EQ(expected, ReadStream(*reader.get(), 0, expected.size(), 100000)) << name;
            EXPECT_TRUE(reader->IsDirectoryKnown()) << name;
            EXPECT_EQ(nodes, reader->GetDirectoryInfo().nodes.size()) << name;
            ++archives;
        }
        // A missing or empty manifest yields zero archives and fails here, instead of passing with
        // nothing checked.
        EXPECT_GT(archives, 0);
    }
};

TEST_F(ArchivePeerTest, ArchivesOfPythonsBlocksReadBack)
{
    const std::string folder = m_Folder.Path("python");
    std::filesystem::create_directory(folder);
    ASSERT_EQ(0, peertest::RunPeerScript(ArchivePeer().c_str(), {"make", folder, "python"}));
    ReadManifest(folder);
}

TEST_F(ArchivePeerTest, ArchivesOfTheLz4AndXzProgramsBlocksReadBack)
{
    const std::string folder = m_Folder.Path("tools");
    std::filesystem::create_directory(folder);
    const int status = peertest::RunPeerScript(ArchivePeer().c_str(), {"make", folder, "tools"});
    // 77 is the status the peer script returns when either program is absent, as the skip message
    // states; any other nonzero status fails.
    if (status == 77)
        GTEST_SKIP() << "the lz4 or xz program is missing (Debian's lz4 and xz-utils)";
    ASSERT_EQ(0, status);
    ReadManifest(folder);
}

// A converter's listener that writes the target straight away.
class Target : public IArchiveStorageConverterListener
{
public:
    Target(std::string path, CompressionType type) : m_Path(std::move(path)), m_Type(type) {}
    // The target archive is created as soon as the source's blocks info is read, using the
    // listener's path, its compression and 131072 as the final argument.
    bool OnArchiveStorageBlocksInfoProcessed(ArchiveStorageConverter& converter, ArchiveStorageReader&) override
    {
        return converter.InitializeTargetArchive(m_Path.c_str(), m_Type, 131072);
    }
    bool OnArchiveStorageDirectoryInfoProcessed(ArchiveStorageConverter&, ArchiveStorageReader&) override { return true; }

private:
    std::string m_Path;
    CompressionType m_Type;
};

TEST_F(ArchivePeerTest, TheIndependentReaderReadsWhatTheEngineWrites)
{
    // The same 1,500,000-byte pattern feeds every archive, and the peer checks each one against
    // the raw stream file.
    const Bytes data = Pattern(1500000, 21);
    const std::string stream = Write("stream.raw", data);
    std::vector<std::string> archives;

    // Builds one engine archive from (streamed, size) pairs, taking consecutive slices of the
    // data, then appends two nodes and finalizes.
    auto create = [&](const std::string& name, const std::vector<std::pair<bool, std::uint64_t>>& kinds) {
        ArchiveStorageCreator creator;
        const std::string path = m_Folder.Path(name);
        ASSERT_TRUE(creator.Initialize(path.c_str()));
        std::uint64_t at = 0;
        for (const auto& [streamed, size] : kinds)
        {
            // Streamed blocks are stored without compression and pass 0xFFFFFFFF where chunked
            // blocks pass 131072.
            ASSERT_TRUE(creator.BeginBlock(streamed, streamed ? kCompressionNone : kCompressionLz4,
                                           kCompressionLevelFastest, streamed ? 0xFFFFFFFFu : 131072));
            ASSERT_TRUE(creator.AppendData(data.data() + at, size));
            at += size;
        }
        // The two nodes split the 1,500,000 bytes at 1,000,000.
        ASSERT_TRUE(creator.AppendRawNode("CAB-ours/CAB-ours", 4, 0, 1000000));
        ASSERT_TRUE(creator.AppendRawNode("CAB-ours/CAB-ours.resS", 0, 1000000, 500000));
        ASSERT_TRUE(creator.Finalize(nullptr));
        archives.push_back(path);
    };
    create("lz4-chunks", {{false, data.size()}});
    create("stored-stream", {{true, data.size()}});
    // The three slices, 300000 + 700000 + 500000, add up to the whole data.
    create("mixed", {{false, 300000}, {true, 700000}, {false, 500000}});

    // The converter's rewrite of an LZMA stream bundle, and of an older web bundle.
    for (Form form : {Form::Current, Form::OlderWeb})
    {
        ArchiveLayout layout;
        layout.form = form;
        // Only the current form gets an explicit single-block plan; the older web form is built
        // with none.
        layout.version = form == Form::Current ? 6 : 3;
        layout.data = data;
        if (form == Form::Current)
            layout.blocks = {{std::uint32_t(data.size()), 1, true}};
        layout.nodes = {{"CAB-ours/CAB-ours", 0, 1500000, 4}};
        const BuiltArchive built = BuildArchive(layout);
        const std::string target = m_Folder.Path(form == Form::Current ? "converted" : "converted-web");
        Target listener(target, kCompressionLz4);
        ArchiveStorageConverter converter(&listener, true);
        // Feeds the converter 64 KiB at a time, with the last piece taking the remainder. Every
        // call must return 0.
        for (std::size_t at = 0; at < built.file.size(); at += 65536)
            ASSERT_EQ(0, converter.ProcessData(built.file.data() + at, std::min<std::size_t>(65536, built.file.size() - at)));
        ASSERT_TRUE(converter.FinalizeTargetArchive(nullptr));
        if (form == Form::Current)
            archives.push_back(target);
        else
        {
            // The older stream holds the directory in front of the data.
            Write("web-stream.raw", built.stream);
            // The converted web archive is checked against built.stream, not the raw data, so it
            // is left out of the shared list below.
            std::string output;
            EXPECT_EQ(0, peertest::RunPeerScript(ArchivePeer().c_str(), {"check", target, m_Folder.Path("web-stream.raw")},
                                                 &output));
        }
    }
    for (const std::string& archive : archives)
    {
        std::string output;
        EXPECT_EQ(0, peertest::RunPeerScript(ArchivePeer().c_str(), {"check", archive, stream}, &output)) << archive;
        // Beyond a zero exit, the peer's output must list the first node at offset 0.
        EXPECT_NE(std::string::npos, output.find("CAB-ours/CAB-ours 0 ")) << archive << ": " << output;
    }
}
} // namespace
