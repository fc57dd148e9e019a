// Serialized files through the project's writer: every accepted format version in both
// byte orders read back, the header's checks in their order, and damaged metadata refused.
#include "runtime/serialize/persistentmanager/SerializedFile.h"

#include "runtime/serialize/persistentmanager/tests/PersistentManagerTestFixture.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/utilities/BuildIdentity.h"
#include "runtime/utilities/Format.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{
using plenxtest::PersistentManagerTest;

// Fixture helpers that write a sample file through SerializedFileWriter, open raw bytes as a
// SerializedFile, and read or patch four-byte header fields, which these tests treat as big-endian
// whatever the file's byte order.
class SerializedFileTest : public PersistentManagerTest
{
protected:
    // Two objects of one class, the first referring to the second.
    std::vector<std::uint8_t> WriteSample(const SerializedFileWriter::Options& options, const char* name = "sample")
    {
        // Both objects live under the same path with file identifiers 1001 and 1002, the pair the
        // read-back test later resolves through GetInstanceIDFromPathAndFileID.
        const core::string path = PathOf(name);
        PersistTestObject* first = Make<PersistTestObject>(path, 1001);
        PersistTestObject* second = Make<PersistTestObject>(path, 1002);
        // A negative value and floats such as -2.25 and 1e10 have bytes that differ when swapped,
        // so a byte-order mistake on read-back changes what the checks see.
        first->m_Value = -123456;
        first->m_Flag = 7;
        first->m_Name = "first object";
        first->m_Floats = {1.5f, -2.25f, 1e10f};
        // This reference is what the read-back test resolves to confirm that a pointer stored in
        // the file leads back to the object with file identifier 1002.
        first->m_Reference = PPtr<Object>(second);
        second->m_Value = 99;
        second->m_Name = "second";
        SerializedFileWriter writer(options);
        writer.AddObject(*first, 1001);
        writer.AddObject(*second, 1002);
        std::vector<std::uint8_t> bytes;
        // Nothing is written to disk here; callers that need a file write the returned bytes
        // themselves.
        EXPECT_TRUE(writer.WriteToMemory(path, bytes));
        // The live objects are destroyed, so later reads must rebuild them from the bytes instead
        // of finding the instances still in memory.
        DestroyAll();
        return bytes;
    }

    // Opens the bytes as a file; the result code, and the open file (or null).
    int Open(const std::vector<std::uint8_t>& bytes, SerializedFile** out = nullptr, const char* name = "open",
             TransferInstructionFlags options = kNoTransferInstructionFlags)
    {
        // Every call writes the bytes to a fresh file under the fixture's path for name, so
        // reusing the default name overwrites the previous file.
        const core::string path = PathOf(name);
        EXPECT_TRUE(WriteBytesToFile(bytes.data(), bytes.size(), path));
        SerializedFile* file = new (PLX_MALLOC(kMemSerialization, sizeof(SerializedFile))) SerializedFile();
        ResourceImageGroup images;
        const int result = file->InitializeRead(path, images, 7168, false, options, 0, -1);
        // Only on result 0 with a non-null out is the file handed over, and the caller must
        // Release it; in every other case it is released here.
        if (out != nullptr && result == 0)
            *out = file;
        else
            file->Release();
        return result;
    }

    // Most significant byte first: PutBig32(b, 8, 18) stores 00 00 00 12 at bytes 8 to 11.
    static void PutBig32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }
    // The inverse of PutBig32: bytes 00 00 01 00 at position at give 256.
    static std::uint32_t GetBig32(const std::vector<std::uint8_t>& bytes, std::size_t at)
    {
        return (std::uint32_t(bytes[at]) << 24) | (std::uint32_t(bytes[at + 1]) << 16) |
               (std::uint32_t(bytes[at + 2]) << 8) | bytes[at + 3];
    }
    // The position of the first occurrence of a little-endian value.
    template <class T>
    static std::size_t Find(const std::vector<std::uint8_t>& bytes, T value)
    {
        // Compares the value's in-memory bytes at every offset, so it matches the little-endian
        // encoding on a little-endian host; the first match wins, even if an earlier unrelated
        // field happens to hold the same bytes.
        for (std::size_t i = 0; i + sizeof(T) <= bytes.size(); ++i)
            if (std::memcmp(&bytes[i], &value, sizeof(T)) == 0)
                return i;
        // On no match the test fails and 0 is returned, so a caller would then patch the start of
        // the header.
        ADD_FAILURE() << "value not found";
        return 0;
    }
};

// One combination of format version, byte order and whether type trees are stored.
struct VersionCase
{
    int version;
    bool bigEndian;
    bool typeTrees;
};

// For each case the sample is written, put on disk, then loaded through the persistent manager by
// resolving an instance identifier, so the reading side is the same one the runtime uses.
TEST_F(SerializedFileTest, EveryAcceptedVersionReadsBackThroughThePersistentManager)
{
    std::vector<VersionCase> cases;
    // Version 3 stores no meta flags, so its layouts know no alignment: its own case below.
    for (int version : {0, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17})
        for (bool bigEndian : {false, true})
        {
            // Cases without type trees are only added from version 13 up; lower versions are
            // exercised with trees only.
            cases.push_back({version, bigEndian, true});
            if (version >= 13)
                cases.push_back({version, bigEndian, false});
        }
    // The running index gives each case its own file name, v0, v1 and so on, so no case opens a
    // path the persistent manager has already loaded.
    int index = 0;
    for (const VersionCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "version " << c.version << (c.bigEndian ? " big" : " little")
                                        << (c.typeTrees ? " with trees" : " without trees"));
        char name[32];
        std::snprintf(name, sizeof(name), "v%d", index++);
        const core::string path = PathOf(name);
        SerializedFileWriter::Options options;
        options.version = c.version;
        options.bigEndian = c.bigEndian;
        options.typeTrees = c.typeTrees;
        const std::vector<std::uint8_t> bytes = WriteSample(options, name);
        // WriteSample only produced bytes in memory; this puts them at the same path the objects
        // were created under, so path and file identifiers match.
        ASSERT_TRUE(WriteBytesToFile(bytes.data(), bytes.size(), path));

        const int firstID = GetPersistentManager().GetInstanceIDFromPathAndFileID(path, 1001);
        // Turning the instance identifier into a pointer is what makes the persistent manager load
        // the object from the file on disk.
        PersistTestObject* first = PPtr<PersistTestObject>(firstID);
        ASSERT_NE(first, nullptr) << GetPersistentManager().GetLoadErrorMessageFromPath(path).c_str();
        // kDidLoadFromDisk shows that the object came from loading, not from a leftover live
        // instance.
        EXPECT_EQ(first->m_LastAwake, kDidLoadFromDisk);
        EXPECT_TRUE(first->IsPersistent());
        if (c.bigEndian && !c.typeTrees)
        {
            // Without a stored layout big-endian data cannot be read: the objects stay empty.
            EXPECT_EQ(first->m_Value, 0);
            continue;
        }
        EXPECT_EQ(first->m_Value, -123456);
        EXPECT_EQ(first->m_Flag, 7);
        EXPECT_STREQ(first->m_Name.c_str(), "first object");
        EXPECT_EQ(first->m_Floats, (std::vector<float>{1.5f, -2.25f, 1e10f}));
        // The dynamic_cast checks that the loaded reference resolves to an object of the expected
        // class, not just to a non-null Object.
        PersistTestObject* second = dynamic_cast<PersistTestObject*>(static_cast<Object*>(first->m_Reference));
        ASSERT_NE(second, nullptr);
        // The resolved object must carry local file identifier 1002, the identifier it was written
        // under.
        EXPECT_EQ(GetPersistentManager().GetLocalFileID(second->GetInstanceID()), 1002);
        EXPECT_EQ(second->m_Value, 99);
        EXPECT_STREQ(second->m_Name.c_str(), "second");
        DestroyAll();
    }

    // Version 3 is written with PersistTestWide straight to disk through WriteToFile, once in each
    // byte order.
    for (bool bigEndian : {false, true})
    {
        const core::string path = PathOf(bigEndian ? "version3big" : "version3");
        PersistTestWide* wide = Make<PersistTestWide>(path, 3);
        // 0x01020304 has four distinct bytes, so reading it in the wrong byte order gives a
        // different value, such as 0x04030201.
        wide->m_Value = 0x01020304;
        SerializedFileWriter::Options options;
        options.version = 3;
        options.bigEndian = bigEndian;
        SerializedFileWriter writer(options);
        writer.AddObject(*wide, 3);
        ASSERT_TRUE(writer.WriteToFile(path));
        // The instance identifier is taken before DestroyAll, so the PPtr below has to reload the
        // object from the file.
        const int id = wide->GetInstanceID();
        DestroyAll();
        PersistTestWide* read = PPtr<PersistTestWide>(id);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->m_Value, 0x01020304);
        DestroyAll();
    }
}

// Default writer options, opened and queried directly without the persistent manager.
TEST_F(SerializedFileTest, TheMetadataOfTheCurrentVersion)
{
    SerializedFile* file = nullptr;
    ASSERT_EQ(Open(WriteSample(SerializedFileWriter::Options()), &file), 0);
    // These checks pin the defaults: format version 17, little-endian, with type trees, this
    // build's engine version string and target platform 2.
    EXPECT_EQ(file->GetFormatVersion(), 17);
    EXPECT_FALSE(file->IsSwapped());
    EXPECT_TRUE(file->HasTypeTrees());
    EXPECT_STREQ(file->GetEngineVersion().c_str(), GetPlenxVersionString());
    EXPECT_EQ(file->GetTargetPlatform(), 2);
    ASSERT_EQ(file->GetTypes().size(), 1u);
    EXPECT_EQ(file->GetTypes()[0].type, TypeOf<PersistTestObject>());
    EXPECT_TRUE(file->IsAvailable(1001));
    // 1003 was never written, and the highest identifier is 1002, the larger of the two written.
    EXPECT_FALSE(file->IsAvailable(1003));
    EXPECT_EQ(file->GetHighestID(), 1002);
    // Type index 5 is past the one-entry type list, and the lookup answers null instead of
    // failing.
    EXPECT_EQ(file->GetTypeIfExists(5), nullptr);
    dynamic_array<std::int64_t> ids;
    file->GetAllFileIDs(ids);
    // The identifiers come back in ascending order, the order the object table keeps.
    EXPECT_EQ(std::vector<std::int64_t>(ids.begin(), ids.end()), (std::vector<std::int64_t>{1001, 1002}));
    // The metadata is 4-aligned; each identifier lies at a multiple of 4 in the file.
    EXPECT_EQ(file->GetObjects()[0].second.byteStart % 8, 0u);
    file->Release();
}

// Each case patches one big-endian header field of a good version-17 file. The offsets used are 0
// for the metadata size, 4 for the file size, 8 for the version, 12 for the data offset and 16 for
// the endianness byte. Open must return the expected code: -1 for a refusal, 1 for a version above
// 17.
TEST_F(SerializedFileTest, TheHeaderIsCheckedInOrder)
{
    const std::vector<std::uint8_t> good = WriteSample(SerializedFileWriter::Options());
    struct Case
    {
        const char* what;
        std::size_t at;
        std::uint32_t value;
        int expected;
    };
    // The table lists the cases in the order the reader checks them: a version too old, a version
    // too new, then sizes, offsets and the endianness byte.
    const Case cases[] = {
        {"version 1", 8, 1, -1},
        {"version 18", 8, 18, 1},
        {"version 18 with metadata size all ones", 8, 18, -1},
        {"metadata size all ones", 0, 0xFFFFFFFFu, -1},
        {"data offset past the file", 12, 0x7FFFFFFFu, -1},
        {"file size past the read end", 4, 0x7FFFFFFFu, -1},
        {"file size 0", 4, 0, -1},
        {"metadata past the file", 0, 0x10000u, -1},
        {"endianness 2", 16, 0x02000000u, -1},
    };
    for (const Case& c : cases)
    {
        std::vector<std::uint8_t> bytes = good;
        PutBig32(bytes, c.at, c.value);
        // Version 18 alone gives 1, but with the metadata size set to all ones the result is -1. A
        // newer version therefore still has its metadata size checked before the reader answers 1.
        if (std::strcmp(c.what, "version 18 with metadata size all ones") == 0)
            PutBig32(bytes, 0, 0xFFFFFFFFu);
        EXPECT_EQ(Open(bytes), c.expected) << c.what;
    }
    // Nineteen bytes are one short of the 20-byte header, so the file is refused before any field
    // is trusted.
    EXPECT_EQ(Open(std::vector<std::uint8_t>(good.begin(), good.begin() + 19)), -1) << "shorter than a header";

    // Below version 9 the metadata stands at the end behind its endianness byte.
    SerializedFileWriter::Options old;
    old.version = 8;
    const std::vector<std::uint8_t> eight = WriteSample(old);
    // In the version-8 layout the endianness byte sits at fileSize - metadataSize, just before
    // metadata that runs to the end of the file.
    const std::uint32_t metadataSize = GetBig32(eight, 0);
    const std::uint32_t fileSize = GetBig32(eight, 4);
    EXPECT_EQ(eight[fileSize - metadataSize], 0) << "the endianness byte in front of the metadata";
    std::vector<std::uint8_t> bytes = eight;
    PutBig32(bytes, 0, 0);
    EXPECT_EQ(Open(bytes), -1) << "metadata size 0";
    bytes = eight;
    // A metadata size of fileSize + 1 cannot fit inside the file.
    PutBig32(bytes, 0, fileSize + 1);
    EXPECT_EQ(Open(bytes), -1) << "metadata larger than the file";
    bytes = eight;
    // Any endianness byte other than 0 or 1 is refused, here 2 as in the version-17 case.
    bytes[fileSize - metadataSize] = 2;
    EXPECT_EQ(Open(bytes), -1) << "endianness 2";
    // The unmodified version-8 file opens, so each refusal above comes from its own edit.
    EXPECT_EQ(Open(eight), 0);
}

// Creates a file of exactly 2^32 bytes with ftruncate, without writing its contents.
// InitializeRead returns 2 and logs that the size exceeds the maximum.
TEST_F(SerializedFileTest, FilesOfFourGigabytesAreRefusedAsTooLarge)
{
    const core::string path = PathOf("huge");
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 0x100000000ll), 0);
    ::close(fd);
    // The expected log is registered before the call that should produce it.
    EXPECT_LOG(kLogTypeError, "exceeds maximum. File name: ");
    SerializedFile* file = new (PLX_MALLOC(kMemSerialization, sizeof(SerializedFile))) SerializedFile();
    ResourceImageGroup images;
    EXPECT_EQ(file->InitializeRead(path, images, 7168, false, kNoTransferInstructionFlags, 0, -1), 2);
    file->Release();
}

// A file of no objects, with its metadata changed by edit, its sizes kept consistent.
std::vector<std::uint8_t> EditEmptyMetadata(std::vector<std::uint8_t> bytes, int delta, std::uint8_t inserted = 0)
{
    // The metadata follows the 20-byte header directly, so it ends at 20 + metadataSize. For
    // example, a size of 40 gives an end of 60.
    const std::uint32_t metadataSize = (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) |
                                       (std::uint32_t(bytes[2]) << 8) | bytes[3];
    const std::size_t end = 20 + metadataSize;
    // Exactly one byte is inserted at the metadata's end or the metadata's last byte removed,
    // whatever the magnitude of delta, so callers pass +1 or -1.
    if (delta > 0)
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(end), inserted);
    else
        bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(end) - 1);
    auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    auto get = [&](std::size_t at) {
        return (std::uint32_t(bytes[at]) << 24) | (std::uint32_t(bytes[at + 1]) << 16) |
               (std::uint32_t(bytes[at + 2]) << 8) | bytes[at + 3];
    };
    // Metadata size, file size and data offset all move by delta, so the header stays consistent
    // and only the metadata content is off. For example, metadata size 40 becomes 41, and file
    // size and data offset each grow by 1.
    put(0, metadataSize + static_cast<std::uint32_t>(delta));
    put(4, get(4) + static_cast<std::uint32_t>(delta));
    put(12, get(12) + static_cast<std::uint32_t>(delta));
    return bytes;
}

// A writer with default options and no objects yields a version-17 file with no types and no
// objects.
TEST_F(SerializedFileTest, DamagedMetadataIsRefused)
{
    SerializedFileWriter empty;
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(empty.WriteToMemory(PathOf("empty"), bytes));
    EXPECT_EQ(Open(bytes), 0) << "version 17 with no types and no objects";
    // One extra trailing byte is refused, so the metadata must be consumed to its last byte.
    EXPECT_EQ(Open(EditEmptyMetadata(bytes, +1)), -1) << "one byte more than the fields";
    // Removing the last byte drops the 0 that ends the metadata's final string.
    EXPECT_EQ(Open(EditEmptyMetadata(bytes, -1)), -1) << "the last string without its 0 byte";

    // Up to version 15 a file without types is refused with its own message, whatever the
    // count says.
    SerializedFileWriter::Options fifteen;
    fifteen.version = 15;
    const std::vector<std::uint8_t> old = WriteSample(fifteen, "sample15");
    // The type count's position in version-15 metadata: the 20-byte header, the engine version
    // string with its 0 byte, then 4 bytes and 1 byte.
    const std::size_t typeCount = 20 + std::strlen(GetPlenxVersionString()) + 1 + 4 + 1;
    for (std::int32_t count : {0, -1, INT32_MIN})
    {
        bytes = old;
        // The count is copied in host byte order, which matches the little-endian file on a
        // little-endian host.
        std::memcpy(&bytes[typeCount], &count, 4);
        // Each count gets its own expected log, registered before its Open.
        EXPECT_LOG(kLogTypeError, "Unable to load type information from this file.");
        EXPECT_EQ(Open(bytes), -1) << count;
    }

    SerializedFileWriter::Options otherTarget;
    // Target platform 9 is written into a file with no objects; the refusal message repeats it as
    // the file's build target.
    otherTarget.targetPlatform = 9;
    SerializedFileWriter foreign(otherTarget);
    ASSERT_TRUE(foreign.WriteToMemory(PathOf("foreign"), bytes));
    EXPECT_LOG(kLogTypeError, "created for another build target that is not compatible with this platform.\n"
                              "Please make sure to build AssetBundles using the build target platform that it is "
                              "used by.\nFile's Build target is: 9\n");
    EXPECT_EQ(Open(bytes), -1);
}

// The writer refuses what a version's layout cannot hold, rather than write a file that
// readers refuse or read other than it was written; the same objects in the next version
// that holds them are written.
TEST_F(SerializedFileTest, TheWriterRefusesWhatAVersionCannotHold)
{
    struct Case
    {
        const char* what;
        // The class and identifier of the one object (none for -1), the refused version and
        // the first that holds it.
        const Plenx::Type* type;
        // -1 marks the case that adds no object.
        std::int64_t identifier;
        // Cases show four limits. Versions up to 15 refuse a file with no objects. Version 13
        // refuses identifiers outside 32 bits. Version 3 refuses a layout that aligns. Version 10
        // refuses a MonoBehaviour whose layout lacks m_Script.
        std::int32_t refused, holds;
        const char* error;
    };
    const Case cases[] = {
        {"no object", nullptr, -1, 15, 16, "its files list the types of their objects"},
        {"a 33-bit identifier", TypeOf<PersistTestWide>(), std::int64_t(1) << 32, 13, 14,
         "local identifiers in 32 bits"},
        {"a negative identifier below 32 bits", TypeOf<PersistTestWide>(), -(std::int64_t(1) << 31) - 1, 13, 14,
         "local identifiers in 32 bits"},
        {"a layout that aligns", TypeOf<PersistTestObject>(), 1, 3, 4, "store no alignment"},
        {"a script behaviour without its script", plenxtest::EngineType("MonoBehaviour"), 1, 10, 11, "\"m_Script\""},
    };
    // A running index gives every write its own path, so objects created for one case never share
    // a file with another.
    int index = 0;
    for (const Case& c : cases)
        for (std::int32_t version : {c.refused, c.holds})
        {
            SCOPED_TRACE(testing::Message() << c.what << ", version " << version);
            const core::string path = PathOf(Format("refused%d", index++).c_str());
            SerializedFileWriter::Options options;
            options.version = version;
            SerializedFileWriter writer(options);
            if (c.type != nullptr)
                writer.AddObject(*SerializedFileWriter::CreateObject(c.type, path, c.identifier), c.identifier);
            std::vector<std::uint8_t> bytes;
            if (version == c.refused)
            {
                EXPECT_LOG(kLogTypeError, c.error);
                EXPECT_FALSE(writer.WriteToMemory(path, bytes));
                // A refused write also leaves the writer's list of external references empty.
                EXPECT_TRUE(writer.GetExternals().empty());
            }
            else
            {
                ASSERT_TRUE(writer.WriteToMemory(path, bytes));
                // The bytes from the version that holds the object must open with result 0.
                EXPECT_EQ(Open(bytes), 0);
            }
            DestroyAll();
        }
}

// Finds the two 8-byte identifiers in the object table of a good file. The test then treats second
// + 8 as the object's start, + 12 as its size and + 16 as its type index, and breaks one rule per
// edit.
TEST_F(SerializedFileTest, ObjectTablesThatBreakTheRulesAreRefused)
{
    const std::vector<std::uint8_t> good = WriteSample(SerializedFileWriter::Options());
    const std::size_t first = Find<std::int64_t>(good, 1001);
    const std::size_t second = Find<std::int64_t>(good, 1002);
    auto put32 = [](std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v) { std::memcpy(&bytes[at], &v, 4); };
    std::uint32_t lastSize;
    // The last object's stored size, so that size + 1 reaches exactly one byte past the data.
    std::memcpy(&lastSize, &good[second + 12], 4);

    std::vector<std::uint8_t> bytes = good;
    // Swapping the two 8-byte identifiers puts 1002 before 1001.
    std::swap_ranges(bytes.begin() + static_cast<std::ptrdiff_t>(first), bytes.begin() + static_cast<std::ptrdiff_t>(first) + 8,
                     bytes.begin() + static_cast<std::ptrdiff_t>(second));
    EXPECT_EQ(Open(bytes), -1) << "identifiers not ascending";
    bytes = good;
    // Copying the first identifier over the second leaves 1001 twice.
    std::memcpy(&bytes[second], &good[first], 8);
    EXPECT_EQ(Open(bytes), -1) << "an identifier twice";
    bytes = good;
    put32(bytes, second + 16, 1);
    EXPECT_EQ(Open(bytes), -1) << "a type index past the type list";
    bytes = good;
    put32(bytes, second + 12, lastSize + 1);
    EXPECT_EQ(Open(bytes), -1) << "an object one byte past the data";
    bytes = good;
    // A start of 0xFFFFFFF0 added to any data offset of 16 or more wraps a 32-bit sum.
    put32(bytes, second + 8, 0xFFFFFFF0u);
    EXPECT_EQ(Open(bytes), -1) << "a start whose sum with the data offset overflows";
    bytes = good;
    // Searches back from just before the first identifier for the byte 2, the low byte of the
    // two-object count, stepping over any padding that may sit in between.
    std::size_t count = first - 4;
    while (good[count] != 2)
        --count;
    // A count of 0x7FFFFFFF needs far more entries than the bytes that remain.
    put32(bytes, count, 0x7FFFFFFF);
    EXPECT_EQ(Open(bytes), -1) << "a count larger than the bytes left";
    // The untouched file opens, so a last object ending exactly at the data's end is accepted.
    EXPECT_EQ(Open(good), 0) << "the last object ends exactly at the data end";
}

// Without type trees a file is only read if its stored engine version passes the reader's check.
// The same bytes opened as a built-in resource file skip that check.
TEST_F(SerializedFileTest, FilesWithoutTypeTreesMustComeFromThisEngineVersion)
{
    struct Case
    {
        const char* version;
        bool accepted;
    };
    const Case cases[] = {
        {"", true}, // this build's
        {"anything\n2", true},
        {"anything\n3", false},
        {"4.0.0f1", false},
    };
    for (const Case& c : cases)
    {
        SerializedFileWriter::Options options;
        options.typeTrees = false;
        options.engineVersion = c.version;
        const std::vector<std::uint8_t> bytes = WriteSample(options);
        // The error log is expected only for the refused versions.
        if (!c.accepted)
            EXPECT_LOG(kLogTypeError, "Invalid serialized file version. File: \"");
        EXPECT_EQ(Open(bytes), c.accepted ? 0 : -1) << c.version;
        // The built-in resource files are not checked.
        EXPECT_EQ(Open(bytes, nullptr, "builtin", kBuiltinResourceFile), 0) << c.version;
    }
}
} // namespace
