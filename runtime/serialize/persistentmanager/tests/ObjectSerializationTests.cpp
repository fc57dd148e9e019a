// Persistent references, reference remapping and the whole-object helpers, on engine
// objects of test classes registered into the object model.
#include "runtime/baseclasses/PPtr.h"

#include "runtime/baseclasses/DerivedTypeNameConversions.h"
#include "runtime/baseclasses/EditorExtension.h"
#include "runtime/baseclasses/tests/ObjectModelTestFixture.h"
#include "runtime/serialize/IDCollectorFunctor.h"
#include "runtime/serialize/SerializeMacros.h"
#include "runtime/serialize/TransferNameConversions.h"
#include "runtime/serialize/persistentmanager/TransferUtility.h"
#include "runtime/serialize/TypePointerTransfer.h"
#include "runtime/serialize/tests/SerializeTestUtilities.h"
#include "runtime/serialize/tests/TypeTreeWriters.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/utilities/Format.h"
#include "runtime/file/FileUtilities.h"
#include "runtime/utilities/PathNameUtility.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"
#include "tools/serializedfilewriter/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace serializetest;

// A referring object: a value, a strong and a weak reference, and an owner link that
// in-memory copies leave out.
class TestReferrer : public EditorExtension
{
    PLX_DECLARE_OBJECT(TestReferrer, EditorExtension)
    PLX_DECLARE_SERIALIZE()
    TestReferrer(MemLabelId label, ObjectCreationMode mode) : EditorExtension(label, mode) {}

    // The value sits between the owner link and the two references in the stored order, so the 40
    // bytes the buffer test expects are three 12-byte references plus this 4-byte int.
    int m_Value = 0;
    PPtr<Object> m_Strong;
    PPtr<Object> m_Weak;
    PPtr<Object> m_Owner;
    // Counts CheckConsistency calls: CopySerialized is expected to raise it to 1, while
    // ReadObjectFromVector and a refused copy leave it at 0.
    int m_ConsistencyChecks = 0;
    // Starts at the create-from-code mode, so seeing kDidLoadFromDisk after a dereference shows
    // the object was read from its file.
    AwakeFromLoadMode m_LastAwake = kInstantiateOrCreateFromCodeAwakeFromLoad;

    void CheckConsistency() override { ++m_ConsistencyChecks; }
    void AwakeFromLoad(AwakeFromLoadMode mode) override { m_LastAwake = mode; }
};

template <class TransferFunction>
void TestReferrer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // Becomes m_Version of the generated tree's root, which ObjectsReadSafelyBelowTheirRoot
    // expects to be 2.
    transfer.SetVersion(2);
    // With kInMemoryCopy the owner link is neither compared nor copied, so CopySerialized keeps
    // the destination's own owner. Buffers and remapping run without that flag and still see it.
    if (!transfer.HasFlag(kInMemoryCopy))
        transfer.Transfer(m_Owner, "m_Owner", kStrongReferenceMeta | kHiddenFieldMeta);
    transfer.Transfer(m_Value, "m_Value");
    transfer.Transfer(m_Strong, "m_Strong", kStrongReferenceMeta);
    transfer.Transfer(m_Weak, "m_Weak");
}
PLX_IMPLEMENT_SERIALIZE(TestReferrer)
PLX_IMPLEMENT_CLASS(TestReferrer, 9901, kClassNoFlags)

class TestOther : public TestReferrer
{
    PLX_DECLARE_OBJECT(TestOther, TestReferrer)
    TestOther(MemLabelId label, ObjectCreationMode mode) : TestReferrer(label, mode) {}
};
PLX_IMPLEMENT_CLASS(TestOther, 9902, kClassNoFlags)

class TestAbstractBase : public EditorExtension
{
    PLX_DECLARE_OBJECT(TestAbstractBase, EditorExtension)
    TestAbstractBase(MemLabelId label, ObjectCreationMode mode) : EditorExtension(label, mode) {}
};
PLX_IMPLEMENT_CLASS(TestAbstractBase, 9903, kClassIsAbstract)

class TestDerivedA : public TestAbstractBase
{
    PLX_DECLARE_OBJECT(TestDerivedA, TestAbstractBase)
    TestDerivedA(MemLabelId label, ObjectCreationMode mode) : TestAbstractBase(label, mode) {}
};
PLX_IMPLEMENT_CLASS(TestDerivedA, 9904, kClassNoFlags)

namespace
{
class ObjectSerializationTest : public plenxtest::ObjectModelTest
{
protected:
    // Adds the four test classes under IDs 9901 to 9904; TestAbstractBase is flagged abstract so
    // name conversions registered on it reach only its derived class.
    void RegisterExtraClasses() override
    {
        RegisterClass<TestReferrer>();
        RegisterClass<TestOther>();
        RegisterClass<TestAbstractBase>();
        RegisterClass<TestDerivedA>();
    }
    void SetUp() override
    {
        plenxtest::ObjectModelTest::SetUp();
        InitPathNamePersistentManager();
    }
    // References in file form name objects of the file "objects": ID 2n is its local
    // identifier 20n, for n from 1 to 10; it is both the loading and the storing file.
    // A TestReferrer with the value written to a file of its own and unloaded: its ID loads
    // it from there.
    int WriteFileObject(int value)
    {
        // The folder is made on the first file object only, and TearDown deletes it only when it
        // was set.
        if (m_Folder.empty())
            m_Folder = CreateUniqueTempDirectory("/tmp/plenx-references-", 100);
        const core::string path = AppendPathName(m_Folder, Format("file%d", value));
        // Local identifier 7 in a file of its own per value. The returned instance ID keeps its
        // path mapping after UnloadObject, so dereferencing it reads the object back from this
        // file.
        TestReferrer* stored = SerializedFileWriter::CreateObject<TestReferrer>(path, 7);
        stored->m_Value = value;
        SerializedFileWriter writer;
        writer.AddObject(*stored, 7);
        EXPECT_TRUE(writer.WriteToFile(path));
        const int instanceID = stored->GetInstanceID();
        UnloadObject(stored);
        return instanceID;
    }
    static void UseObjectsFileForReferences()
    {
        // Looking up the ten identifiers first assigns their instance IDs. Under the lock, stream
        // 0 is then opened and made both the loading and the storing namespace, so a transfer with
        // kSerializedFileReferences turns an instance ID into a file ID and path ID and back.
        PersistentManager& manager = GetPersistentManager();
        for (int n = 1; n <= 10; ++n)
            manager.GetInstanceIDFromPathAndFileID("objects", 20 * n);
        manager.Lock();
        EXPECT_TRUE(manager.BeginWritingStreamInternal(0));
        manager.SetActiveNameSpace(0, kLoadingNameSpace);
        manager.SetActiveNameSpace(0, kStoringNameSpace);
        manager.Unlock();
    }
    void TearDown() override
    {
        // Every object made by Make, or pushed after being loaded from a file, is destroyed before
        // the persistent manager goes away.
        for (Object* object : m_Objects)
            DestroySingleObject(object);
        CleanupPersistentManager();
        if (!m_Folder.empty())
            DeleteFileOrDirectoryIfExists(m_Folder, true);
        plenxtest::ObjectModelTest::TearDown();
    }
    template <class T>
    T* Make()
    {
        T* object = Object::Produce<T>();
        m_Objects.push_back(object);
        return object;
    }

    std::vector<Object*> m_Objects;
    core::string m_Folder;
};

// A plain struct with one reference, so reference streaming can be checked without an engine
// object around it.
struct ReferenceHolder
{
    PPtr<Object> reference;
    static const char* GetTypeString() { return "ReferenceHolder"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(reference, "reference");
    }
};

// The expected stream for one reference: a 4-byte file ID followed by an 8-byte path ID, 12 bytes
// in all.
std::vector<std::uint8_t> ReferenceBytes(std::int32_t fileID, std::int64_t pathID)
{
    std::vector<std::uint8_t> bytes;
    AppendValue(bytes, fileID, false);
    AppendValue(bytes, pathID, false);
    return bytes;
}

TEST_F(ObjectSerializationTest, ReferencesStreamInBothForms)
{
    UseObjectsFileForReferences();
    struct Case
    {
        int instanceID;
        TransferInstructionFlags flags;
        std::int32_t fileID;
        std::int64_t pathID;
    };
    // Without kSerializedFileReferences the instance ID is written as the file ID with path ID 0,
    // e.g. -12 gives (-12, 0). With it, 0 stays (0, 0) and ID 4 (n = 2) becomes file 0, path 40.
    const Case cases[] = {
        {0, kNoTransferInstructionFlags, 0, 0},
        {0, kSerializedFileReferences, 0, 0},
        {-12, kNoTransferInstructionFlags, -12, 0},
        {4, kSerializedFileReferences, 0, 40},
    };
    for (const Case& c : cases)
    {
        ReferenceHolder holder;
        holder.reference.SetInstanceID(c.instanceID);
        const std::vector<std::uint8_t> bytes = WriteStreamed(holder, c.flags);
        EXPECT_EQ(ReferenceBytes(c.fileID, c.pathID), bytes) << c.instanceID;
        ReferenceHolder back;
        // Preset to 99 so that reading back exactly 12 bytes must overwrite it, including with 0.
        back.reference.SetInstanceID(99);
        EXPECT_EQ(12u, ReadStreamed(back, bytes, nullptr, c.flags));
        EXPECT_EQ(c.instanceID, back.reference.GetInstanceID());

        const TypeTree tree = GenerateTree(holder);
        ReferenceHolder safe;
        // The safe reader, guided by the generated tree, is expected to return false for every
        // case and still bring the same ID back.
        EXPECT_FALSE(ReadSafe(safe, tree, bytes, c.flags));
        EXPECT_EQ(c.instanceID, safe.reference.GetInstanceID());
    }

    ReferenceHolder holder;
    const TypeTree tree = GenerateTree(holder);
    // The reference node is the root's first child: 12 bytes, made of m_FileID (an int with meta
    // flag 1) and m_PathID (an 8-byte SInt64).
    const TypeTreeIterator reference = tree.Root().Children();
    EXPECT_STREQ("PPtr<Object>", reference.Type());
    EXPECT_EQ(Plenx::CommonString::gLiteral_PPtr_Object, reference.Type());
    EXPECT_EQ(12, reference.GetNode().m_ByteSize);
    EXPECT_STREQ("m_FileID", reference.Children().Name());
    EXPECT_EQ(Plenx::CommonString::gLiteral_int, reference.Children().Type());
    EXPECT_EQ(1u, reference.Children().GetNode().m_MetaFlag);
    EXPECT_STREQ("m_PathID", reference.Children().Next().Name());
    EXPECT_STREQ("SInt64", reference.Children().Next().Type());
    EXPECT_EQ(8, reference.Children().Next().GetNode().m_ByteSize);
    EXPECT_STREQ("PPtr<TestReferrer>", PPtr<TestReferrer>::GetTypeString());

    // Stored data without the reference's fields reads as null.
    TypeTree empty;
    // A hand-built tree whose reference node has no field children. Reading no bytes under it
    // resets the preset 5 to a null reference.
    empty.AssignNameString(empty.Root(), "Base");
    const TypeTreeIterator bare = empty.AddChild(empty.Root());
    empty.AssignNameString(bare, "reference");
    empty.AssignTypeString(bare, "PPtr<Object>");
    ReferenceHolder missing;
    missing.reference.SetInstanceID(5);
    EXPECT_FALSE(ReadSafe(missing, empty, {}));
    EXPECT_EQ(0, missing.reference.GetInstanceID());
}

TEST_F(ObjectSerializationTest, DereferencingFindsLoadsOrRefuses)
{
    TestReferrer* loaded = Make<TestReferrer>();
    // An object already in memory comes back as itself, and a default reference is null without
    // any lookup.
    EXPECT_EQ(loaded, static_cast<TestReferrer*>(PPtr<TestReferrer>(loaded)));
    EXPECT_EQ(nullptr, static_cast<Object*>(PPtr<Object>()));
    // An object of another class is refused and reads as null.
    EXPECT_LOG(kLogTypeError, "A reference to a GameObject names object");
    // The log expectation is set before the dereference because the type check logs as it refuses
    // a TestReferrer asked for as a GameObject.
    EXPECT_EQ(nullptr, static_cast<GameObject*>(PPtr<GameObject>(loaded->GetInstanceID())));
    // A derived class through a reference to its base.
    TestOther* other = Make<TestOther>();
    // A reference typed as the base class accepts an object of the derived TestOther.
    EXPECT_EQ(other, static_cast<TestReferrer*>(PPtr<TestReferrer>(other->GetInstanceID())));

    // Not loaded: the map lookup alone finds nothing and loads nothing; dereferencing loads
    // it from its file.
    const int fileID = WriteFileObject(41);
    // The no-load lookup consults only the loaded-object map, so an unloaded file object yields
    // null and stays unloaded.
    EXPECT_EQ(nullptr, PPtrToObjectDontLoadNoThreadCheck(PPtr<TestReferrer>(fileID)));
    EXPECT_EQ(nullptr, Object::IDToPointer(fileID));
    TestReferrer* read = PPtr<TestReferrer>(fileID);
    ASSERT_NE(nullptr, read);
    // The object read from the file is handed to m_Objects so TearDown destroys it.
    m_Objects.push_back(read);
    EXPECT_EQ(fileID, read->GetInstanceID());
    EXPECT_EQ(41, read->m_Value);
    EXPECT_EQ(kDidLoadFromDisk, read->m_LastAwake);
    // ForceLoadPtr on an object that is already loaded returns the same pointer.
    EXPECT_EQ(read, PPtr<TestReferrer>(fileID).ForceLoadPtr());
}

// A vector of references and a map keyed by them, to show remapping reaches both elements and
// keys.
struct ReferenceContainers
{
    std::vector<PPtr<Object>> list;
    std::map<PPtr<Object>, int> byReference;
    static const char* GetTypeString() { return "Containers"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(list, "list");
        transfer.Transfer(byReference, "byReference");
    }
};

// Records what the remapper shows and maps every ID to ID + 1000.
class RecordingFunctor : public InstanceIDRemapFunctor
{
public:
    // Records each ID with its meta flags and returns ID + 1000, so 4 comes back as 1004 when the
    // transfer writes results back.
    int GenerateInstanceID(int instanceID, TransferMetaFlags metaFlags) override
    {
        seen[instanceID] = metaFlags;
        return instanceID + 1000;
    }
    std::map<int, TransferMetaFlags> seen;
};

TEST_F(ObjectSerializationTest, RemappingVisitsEveryReferenceWithItsMetaFlags)
{
    TestReferrer* object = Make<TestReferrer>();
    object->m_Owner.SetInstanceID(2);
    object->m_Strong.SetInstanceID(4);
    object->m_Weak.SetInstanceID(6);
    // The run without write-back goes first and leaves the IDs at 2, 4 and 6, so the second run
    // sees the same keys. In reverse order it would see 1002 and so on.
    for (bool writeBack : {false, true})
    {
        RecordingFunctor functor;
        RemapPPtrTransfer transfer(kNoTransferInstructionFlags, writeBack);
        transfer.SetGenerateIDFunctor(&functor);
        object->VirtualRedirectTransfer(transfer);
        // All three references are visited, including the hidden owner link, because these flags
        // lack kInMemoryCopy.
        ASSERT_EQ(3u, functor.seen.size());
        EXPECT_EQ(kStrongReferenceMeta | kHiddenFieldMeta, functor.seen[2]);
        EXPECT_EQ(kStrongReferenceMeta, functor.seen[4]);
        EXPECT_EQ(kNoTransferFlags, functor.seen[6]);
        EXPECT_EQ(writeBack ? 1004 : 4, object->m_Strong.GetInstanceID());
    }

    // References inside containers, map keys included, are visited; keys are re-sorted.
    ReferenceContainers containers;
    containers.list = {PPtr<Object>(8), PPtr<Object>(10)};
    containers.byReference[PPtr<Object>(12)] = 1;
    RecordingFunctor functor;
    RemapPPtrTransfer transfer(kNoTransferInstructionFlags, true);
    transfer.SetGenerateIDFunctor(&functor);
    // Key 12 is rewritten to 1012 and the map keeps one entry, so the key was re-inserted rather
    // than duplicated.
    transfer.Transfer(containers, "Base");
    EXPECT_EQ(1010, containers.list[1].GetInstanceID());
    ASSERT_EQ(1u, containers.byReference.size());
    EXPECT_EQ(1012, containers.byReference.begin()->first.GetInstanceID());
}

TEST_F(ObjectSerializationTest, CollectingFollowsStrongReferencesOnce)
{
    TestReferrer* a = Make<TestReferrer>();
    TestReferrer* b = Make<TestReferrer>();
    TestReferrer* c = Make<TestReferrer>();
    TestReferrer* weak = Make<TestReferrer>();
    // a and b refer strongly to each other, so collection has to stop at IDs it has already seen.
    // The weak link to weak is not followed, and c's self-reference yields c alone.
    a->m_Strong = b;
    b->m_Strong = a;
    a->m_Weak = weak;
    c->m_Strong = c;
    std::set<int> ids;
    CollectPPtrs(*a, ids);
    EXPECT_EQ((std::set<int>{a->GetInstanceID(), b->GetInstanceID()}), ids);
    std::set<int> self;
    CollectPPtrs(*c, self);
    EXPECT_EQ(std::set<int>{c->GetInstanceID()}, self);

    // A strong reference to an object the files supply is loaded and followed.
    const int fileID = WriteFileObject(5);
    TestReferrer* d = Make<TestReferrer>();
    // The target is only in its file: collecting loads it, which is why it is then in memory and
    // is pushed for TearDown to destroy.
    d->m_Strong.SetInstanceID(fileID);
    std::set<int> loaded;
    CollectPPtrs(*d, loaded);
    EXPECT_EQ((std::set<int>{d->GetInstanceID(), fileID}), loaded);
    ASSERT_NE(nullptr, Object::IDToPointer(fileID));
    m_Objects.push_back(Object::IDToPointer(fileID));
}

// A long chain of strong references is collected without a nested transfer per link.
TEST_F(ObjectSerializationTest, CollectingALongChainOfReferences)
{
    // 100000 links; each is expected in the result once, last included.
    constexpr int kLength = 100000;
    TestReferrer* first = Make<TestReferrer>();
    TestReferrer* last = first;
    for (int i = 1; i < kLength; ++i)
    {
        TestReferrer* next = Make<TestReferrer>();
        last->m_Strong = next;
        last = next;
    }
    std::set<int> ids;
    CollectPPtrs(*first, ids);
    EXPECT_EQ(std::size_t(kLength), ids.size());
    EXPECT_EQ(1u, ids.count(last->GetInstanceID()));
}

TEST_F(ObjectSerializationTest, WholeObjectsThroughBuffers)
{
    TestReferrer* source = Make<TestReferrer>();
    source->m_Value = 17;
    source->m_Strong.SetInstanceID(-20);
    source->m_Owner.SetInstanceID(-30);
    dynamic_array<std::uint8_t> buffer;
    // The vector form keeps the owner link, so the copy reads back -30. The 40 bytes are 12 for
    // the owner, 4 for the value and 12 for each of the two references.
    WriteObjectToVector(*source, buffer);
    EXPECT_EQ(40u, buffer.size());

    TestReferrer* copy = Make<TestReferrer>();
    ReadObjectFromVector(*copy, buffer);
    EXPECT_EQ(17, copy->m_Value);
    EXPECT_EQ(-30, copy->m_Owner.GetInstanceID());
    EXPECT_EQ(0, copy->m_ConsistencyChecks);

    // Fewer bytes than the object needs.
    dynamic_array<std::uint8_t> shortBuffer(buffer.begin(), buffer.begin() + 20);
    EXPECT_LOG(kLogTypeError, "[Position out of bounds!]");
    EXPECT_LOG(kLogTypeError, "Error while reading serialized data.");
    ReadObjectFromVector(*copy, shortBuffer);

    // Equality and copying leave the owner link out.
    TestReferrer* twin = Make<TestReferrer>();
    twin->m_Value = 17;
    twin->m_Strong.SetInstanceID(-20);
    twin->m_Owner.SetInstanceID(-40);
    // The twin differs only in its owner (-40 against -30), which comparison leaves out, so they
    // count as equal until m_Weak differs.
    EXPECT_TRUE(IsSerializedDataEqual(*source, *twin));
    twin->m_Weak.SetInstanceID(-2);
    EXPECT_FALSE(IsSerializedDataEqual(*source, *twin));

    TestReferrer* destination = Make<TestReferrer>();
    destination->m_Owner.SetInstanceID(-50);
    // The copy takes value and references, keeps the destination's owner -50, runs
    // CheckConsistency once and wakes the object with kDefaultAwakeFromLoad.
    CopySerialized(*source, *destination);
    EXPECT_EQ(17, destination->m_Value);
    EXPECT_EQ(-20, destination->m_Strong.GetInstanceID());
    EXPECT_EQ(-50, destination->m_Owner.GetInstanceID());
    EXPECT_EQ(1, destination->m_ConsistencyChecks);
    EXPECT_EQ(kDefaultAwakeFromLoad, destination->m_LastAwake);

    TestOther* other = Make<TestOther>();
    other->m_Value = 3;
    // Classes must match exactly: TestOther derives from TestReferrer and is still refused,
    // keeping its value 3 and getting no consistency check.
    EXPECT_LOG(kLogTypeError, "Source and Destination Types do not match");
    CopySerialized(*source, *other);
    EXPECT_EQ(3, other->m_Value);
    EXPECT_EQ(0, other->m_ConsistencyChecks);
}

TEST_F(ObjectSerializationTest, ObjectsReadSafelyBelowTheirRoot)
{
    TestReferrer* source = Make<TestReferrer>();
    source->m_Value = 5;
    source->m_Weak.SetInstanceID(8);
    TypeTree tree;
    GenerateTypeTree(*source, tree);
    EXPECT_STREQ("Base", tree.Root().Name());
    EXPECT_STREQ("TestReferrer", tree.Root().Type());
    EXPECT_EQ(2, tree.Root().GetNode().m_Version);
    const TypeTreeIterator value = FindAttributeInTypeTreeNoArrays(tree.Root(), "m_Value");
    ASSERT_FALSE(value.IsNull());
    // The tree records each field's byte offset inside the object in memory, here m_Value's
    // distance from the object's start.
    EXPECT_EQ(static_cast<std::uint32_t>(reinterpret_cast<char*>(&source->m_Value) - reinterpret_cast<char*>(source)),
              value.ByteOffset());

    dynamic_array<std::uint8_t> buffer;
    WriteObjectToVector(*source, buffer);
    TestReferrer* read = Make<TestReferrer>();
    MemoryCacheReader cacher(buffer);
    SafeBinaryRead reader;
    // The safe reader is set to the tree's root over the whole buffer from position 0, then the
    // object reads itself through it.
    reader.Init(tree.Root(), 0, static_cast<long long>(buffer.size()), kNoTransferInstructionFlags)
        .InitRead(cacher, 0, buffer.size());
    read->VirtualRedirectTransfer(reader);
    EXPECT_EQ(5, read->m_Value);
    EXPECT_EQ(8, read->m_Weak.GetInstanceID());
}

// Holds a type pointer, which is stored under the type name "Type*".
struct TypeHolder
{
    const RTTI* type = nullptr;
    static const char* GetTypeString() { return "TypeHolder"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(type, "type");
    }
};

TEST_F(ObjectSerializationTest, RenamesForDerivedTypesAndTypePointers)
{
    // A rename registered on the abstract base applies to its derived class, while lookups under
    // the base's own name or with a null table find nothing.
    RegisterAllowNameConversionInDerivedTypes("TestAbstractBase", "m_Old", "m_New");
    RegisterAllowNameConversionInDerivedTypes("NoSuchType", "m_Old", "m_New");
    EXPECT_NE(nullptr, GetAllowNameConversions(GetGlobalAllowNameConversions(), "TestDerivedA", "m_New"));
    EXPECT_EQ(nullptr, GetAllowNameConversions(GetGlobalAllowNameConversions(), "TestAbstractBase", "m_New"));
    EXPECT_EQ(nullptr, GetAllowNameConversions(nullptr, "TestDerivedA", "m_New"));

    // Stored as the current "Type*" and converted from smaller integers.
    TypeHolder holder;
    holder.type = TypeOf<TestReferrer>();
    const std::vector<std::uint8_t> bytes = WriteStreamed(holder);
    // The pointer is stored as TestReferrer's persistent ID 9901, which is 0x26AD, giving AD 26 00
    // 00 in this order.
    EXPECT_EQ(Bytes({0xAD, 0x26, 0, 0}), bytes);
    TypeHolder back;
    ReadStreamed(back, bytes);
    EXPECT_EQ(TypeOf<TestReferrer>(), back.type);
    EXPECT_STREQ("Type*", GenerateTree(holder).Root().Children().Type());

    // Writes a value of another integer type, renames tree node 1 to "type" so the safe reader
    // matches it to TypeHolder's field and converts it, and presets TypeOf<Object>() so any
    // outcome overwrites it.
    auto readStored = [](auto stored) {
        Holder<decltype(stored)> source;
        source.value = stored;
        TypeTree tree = GenerateTree(source);
        tree.AssignNameString(TypeTreeIterator(&tree, 1), "type");
        TypeHolder read;
        read.type = TypeOf<Object>();
        EXPECT_FALSE(ReadSafe(read, tree, WriteStreamed(source)));
        return read.type;
    };
    // All-ones values of any width read as a null type, 9901 finds TestReferrer, and 31000 yields
    // the RTTI deserialization stub for that ID rather than null.
    EXPECT_EQ(nullptr, readStored(std::int16_t(-1)));
    EXPECT_EQ(nullptr, readStored(std::uint16_t(0xFFFF)));
    EXPECT_EQ(nullptr, readStored(std::uint32_t(0xFFFFFFFFu)));
    EXPECT_EQ(TypeOf<TestReferrer>(), readStored(std::int32_t(9901)));
    const RTTI* placeholder = readStored(std::uint16_t(31000));
    ASSERT_NE(nullptr, placeholder);
    EXPECT_EQ(RTTI::GetDeserializationStubForPersistentTypeID(31000), placeholder);
}
} // namespace
