/*
 * Turns the added objects and records into one serialized file's bytes, in the layout of the
 * chosen format version. WriteToMemory sorts the entries by local identifier and streams each one
 * under the persistent manager's lock, with references resolved against the path's stream. It
 * groups the entries into types by persistent type ID plus stored tree form. CheckLayoutOfVersion
 * then refuses anything the version cannot hold. After that a ByteWriter builds the metadata (type
 * list, object table, externals), and the file is laid out as header, metadata and data, or as
 * header, data and metadata before version 9.
 */
#include "tools/serializedfilewriter/SerializedFileWriter.h"

#include "runtime/baseclasses/RTTI.h"
#include "runtime/file/FileUtilities.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/serialize/SwapEndianBytes.h"
#include "runtime/serialize/TypeTree.h"
#include "runtime/serialize/persistentmanager/SerializedFile.h"
#include "runtime/serialize/persistentmanager/TransferUtility.h"
#include "runtime/serialize/tests/TypeTreeWriters.h"
#include "runtime/utilities/BuildIdentity.h"
#include "runtime/utilities/Format.h"
#include "tools/serializedfilewriter/SettingsRecordDefaults.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>

namespace
{
// Room for four 32-bit fields (bytes 0 to 15), always big-endian, followed by an endianness byte
// at 16 and zero padding up to 20.
constexpr std::uint32_t kHeaderSize = 20;

// Appends values in one byte order, with alignment counted from the block's first byte.
class ByteWriter
{
public:
    // The swap flag goes to every AppendValue, so each number follows the file's byte order;
    // strings and raw byte blocks are appended unchanged.
    explicit ByteWriter(bool swap) : m_Swap(swap) {}
    template <class T>
    void Write(T value)
    {
        serializetest::AppendValue(m_Bytes, value, m_Swap);
    }
    // Copies the text together with its terminating zero byte.
    void WriteString(const char* text) { m_Bytes.insert(m_Bytes.end(), text, text + std::strlen(text) + 1); }
    void WriteBytes(const std::vector<std::uint8_t>& bytes) { m_Bytes.insert(m_Bytes.end(), bytes.begin(), bytes.end()); }
    // Pads with zeros to a multiple of four, counted from this block's first byte rather than from
    // the file's start.
    void Align4()
    {
        while (m_Bytes.size() % 4 != 0)
            m_Bytes.push_back(0);
    }
    void WriteWords(const std::uint32_t (&words)[4])
    {
        for (std::uint32_t w : words)
            Write(w);
    }
    // Exposes the buffer so the old tree form can be appended into it in place.
    std::vector<std::uint8_t>& Bytes() { return m_Bytes; }

private:
    bool m_Swap;
    std::vector<std::uint8_t> m_Bytes;
};

// One entry of the file's type list; objects point to an entry by its index.
struct WrittenType
{
    std::int32_t persistentTypeID;
    TypeTree tree;
    // The tree's stored form, which tells records of one class with other layouts apart.
    std::vector<std::uint8_t> blob;
};

// True when any node asks for alignment after itself or after its children.
bool TreeAligns(const TypeTree& tree)
{
    for (const TypeTreeNode& node : tree.GetNodes())
        if (node.m_MetaFlag & (kAlignAfterMeta | kChildAlignsMeta))
            return true;
    return false;
}

// What the layout of a version cannot hold is refused, with the reason logged: a reader
// would refuse such a file, or read it other than it was written.
bool CheckLayoutOfVersion(const core::string& path, std::int32_t version, const std::vector<WrittenType>& types,
                          std::int64_t smallestIdentifier, std::int64_t largestIdentifier)
{
    // The first matching condition wins; the duplicate-class check runs only when none has
    // matched.
    const char* refusal = nullptr;
    // Example: writing no objects at version 15 gives an empty type list and is refused, while
    // version 16 writes the empty file.
    if (version <= 15 && types.empty())
        refusal = "its files list the types of their objects and are refused without one; add an object";
    else if (version <= 13 && (smallestIdentifier < INT32_MIN || largestIdentifier > INT32_MAX))
        refusal = "it stores local identifiers in 32 bits, and an identifier does not fit";
    else if (version == 3 &&
             std::any_of(types.begin(), types.end(), [](const WrittenType& t) { return TreeAligns(t.tree); }))
        refusal = "its type trees store no alignment, and a class whose layout aligns would read back wrong";
    else if (version <= 10)
        for (const WrittenType& type : types)
        {
            std::uint64_t offset = 0;
            // Every script behaviour type is checked, and a later type never clears a refusal set
            // by an earlier one.
            if (type.persistentTypeID == kMonoBehaviourPersistentTypeID &&
                !FindScriptReferenceOffset(type.tree, offset))
                refusal = "it finds a script behaviour's script in its data, and the behaviour's layout has no "
                          "\"m_Script\" reference after fields of fixed size only";
        }
    // Before version 16 an object row names its class by persistent type ID, so two WrittenTypes
    // with one ID could not be told apart. For example, an object and a record of the same class
    // with different trees are refused at version 15.
    if (refusal == nullptr && version < 16)
        for (std::size_t i = 0; i < types.size() && refusal == nullptr; ++i)
            for (std::size_t j = i + 1; j < types.size(); ++j)
                if (types[i].persistentTypeID == types[j].persistentTypeID)
                {
                    refusal = "its objects name their type by class, and two records of one class have other layouts";
                    break;
                }
    if (refusal == nullptr)
        return true;
    ErrorString(Format("Cannot write \"%s\" in format version %d: %s", path.c_str(), version, refusal));
    return false;
}
} // namespace

Object* SerializedFileWriter::CreateObject(const Plenx::Type* type, const core::string& path,
                                           std::int64_t localIdentifier)
{
    // The manager maps (path, local identifier) to this instance ID, so references to the object
    // are written as this file's local identifier.
    const int instanceID = GetPersistentManager().GetInstanceIDFromPathAndFileID(path, localIdentifier);
    Object* object = Object::Produce(type, type, instanceID, kMemBaseObject, kProduceOnMainThread);
    if (object != nullptr)
    {
        object->SetIsPersistent(true);
        // Defaults are applied only when Produce succeeded, and after the object is marked
        // persistent.
        ApplySettingsRecordDefaults(*object);
    }
    return object;
}

void SerializedFileWriter::AddObject(Object& object, std::int64_t localIdentifier)
{
    // The order of adding does not matter, because WriteToMemory sorts by identifier.
    m_Objects.push_back(Entry{&object, localIdentifier, nullptr});
}

void SerializedFileWriter::AddRecord(Record& record, std::int64_t localIdentifier)
{
    m_Objects.push_back(Entry{nullptr, localIdentifier, &record});
}

bool SerializedFileWriter::WriteToFile(const core::string& path)
{
    std::vector<std::uint8_t> bytes;
    // WriteToMemory has already logged its own error.
    if (!WriteToMemory(path, bytes))
        return false;
    if (!WriteBytesToFile(bytes.data(), bytes.size(), path))
    {
        ErrorString(Format("Cannot write the serialized file \"%s\"", path.c_str()));
        return false;
    }
    return true;
}

bool SerializedFileWriter::WriteToMemory(const core::string& path, std::vector<std::uint8_t>& bytes)
{
    const std::int32_t version = m_Options.version;
    const bool swap = m_Options.bigEndian;
    // Versions before 13 have no flag saying the trees are absent, so trees are written there
    // whatever the option says.
    const bool trees = m_Options.typeTrees || version < 13;
    // Sorting a copy leaves m_Objects in added order. The sort lets duplicates be found by
    // comparing neighbours: identifiers 5, 2, 5 sort to 2, 5, 5 and are refused.
    std::vector<Entry> objects = m_Objects;
    std::sort(objects.begin(), objects.end(),
              [](const Entry& a, const Entry& b) { return a.localIdentifier < b.localIdentifier; });
    for (std::size_t i = 1; i < objects.size(); ++i)
        if (objects[i].localIdentifier == objects[i - 1].localIdentifier)
        {
            ErrorString(Format("Two objects share the local identifier %lld", (long long)objects[i].localIdentifier));
            return false;
        }

    // Object data and type trees, with references turned into file form against this
    // path's stream.
    PersistentManager& manager = GetPersistentManager();
    std::vector<WrittenType> types;
    std::vector<std::uint32_t> objectTypes;
    std::vector<std::vector<std::uint8_t>> data;
    {
        // Every exit after Lock unlocks, including the early return when the stream cannot be
        // opened.
        manager.Lock();
        // References are resolved against this path's stream.
        const int stream = manager.InsertPathNameInternal(path, true);
        if (!manager.BeginWritingStreamInternal(stream))
        {
            manager.Unlock();
            ErrorString(Format("Cannot write \"%s\" while the persistent manager holds it open", path.c_str()));
            return false;
        }
        // The previous storing namespace is restored after streaming, so the caller's manager
        // state is unchanged.
        const int previousStoring = manager.GetActiveNameSpace(kStoringNameSpace);
        manager.SetActiveNameSpace(stream, kStoringNameSpace);
        // Raw payloads are written in the file's byte order by their owners (the reader
        // swaps them back), every other value is swapped along the tree below.
        const TransferInstructionFlags flags =
            swap ? kSerializedFileReferences | kSwapByteOrder : kSerializedFileReferences;
        for (const Entry& entry : objects)
        {
            const std::int32_t id = entry.record != nullptr ? entry.record->GetPersistentTypeID()
                                                            : entry.object->GetType()->GetPersistentTypeID();
            TypeTree entryTree;
            if (entry.record != nullptr)
                entry.record->GenerateTypeTree(entryTree);
            else
            {
                GenerateTypeTree(*entry.object, entryTree, kSerializedFileReferences);
                // A class without serialized fields describes nothing: its layout is the root
                // alone, named as every class's root is.
                if (entryTree.GetNodeCount() == 1 && entryTree.Root().Name()[0] == '\0')
                {
                    entryTree.AssignNameString(entryTree.Root(), "Base");
                    entryTree.AssignTypeString(entryTree.Root(), entry.object->GetType()->GetName());
                    entryTree.GetNode(entryTree.Root()).m_ByteSize = 0;
                }
            }
            // This is the native-order stored form; it serves only as the key for sharing a type.
            std::vector<std::uint8_t> blob = serializetest::WriteTypeTreeBlob(entryTree);
            // A linear search: entries with the same ID and identical blob share one WrittenType,
            // so many objects of one layout write one tree.
            auto found = std::find_if(types.begin(), types.end(), [&](const WrittenType& t) {
                return t.persistentTypeID == id && t.blob == blob;
            });
            if (found == types.end())
            {
                types.push_back(WrittenType{id, std::move(entryTree), std::move(blob)});
                found = types.end() - 1;
            }
            // Holds each object's type index, kept in sorted object order alongside data.
            objectTypes.push_back(static_cast<std::uint32_t>(found - types.begin()));
            dynamic_array<std::uint8_t> buffer;
            if (entry.record != nullptr)
                entry.record->Write(buffer, flags);
            else
                WriteObjectToVector(*entry.object, buffer, flags);
            std::vector<std::uint8_t> objectBytes(buffer.begin(), buffer.end());
            // The streaming with kSwapByteOrder swapped only the raw payloads, so the tree then
            // swaps every other value.
            if (swap)
                objectBytes = serializetest::SwapStreamByTree(found->tree, std::move(objectBytes));
            data.push_back(std::move(objectBytes));
        }
        manager.SetActiveNameSpace(previousStoring, kStoringNameSpace);
        // Fills m_Externals with the other files that the streamed references point to.
        manager.EndWritingStreamInternal(stream, m_Externals);
        manager.Unlock();
    }

    // Because the objects are sorted, the front and back entries are the smallest and largest
    // identifiers; 0 is passed when there are none.
    if (!CheckLayoutOfVersion(path, version, types, objects.empty() ? 0 : objects.front().localIdentifier,
                              objects.empty() ? 0 : objects.back().localIdentifier))
    {
        // Clearing keeps GetExternals from reporting the externals of a file that was not written.
        m_Externals.clear();
        return false;
    }

    // The metadata in the layout of the version.
    ByteWriter meta(swap);
    const core::string engineVersion = m_Options.engineVersion.empty() ? core::string(GetPlenxVersionString())
                                                                        : m_Options.engineVersion;
    // Fields by version: the engine string from 7, the platform from 8, the tree flag from 13.
    if (version >= 7)
        meta.WriteString(engineVersion.c_str());
    if (version >= 8)
        meta.Write<std::int32_t>(m_Options.targetPlatform);
    if (version >= 13)
        meta.Write<std::uint8_t>(trees ? 1 : 0);
    meta.Write<std::int32_t>(static_cast<std::int32_t>(types.size()));
    for (const WrittenType& type : types)
    {
        meta.Write<std::int32_t>(type.persistentTypeID);
        if (version >= 16)
            meta.Write<std::uint8_t>(0);
        if (version >= 17)
            meta.Write<std::int16_t>(-1);
        if (version >= 13)
        {
            const std::uint32_t zero[4] = {0, 0, 0, 0};
            // From version 13, persistent type ID 114 gets one extra four-word block of zeros
            // ahead of the one every type gets.
            if (type.persistentTypeID == 114)
                meta.WriteWords(zero);
            meta.WriteWords(zero);
        }
        if (trees)
        {
            // The blob form is used at version 10 and from 12 on; the old recursive form is used
            // otherwise, including at 11.
            if (version == 10 || version >= 12)
                meta.WriteBytes(serializetest::WriteTypeTreeBlob(type.tree, swap));
            else
                serializetest::WriteTypeTreeOldForm(type.tree.Root(), meta.Bytes(), version, swap);
        }
    }
    // This zero word exists only in versions 7 through 13.
    if (version >= 7 && version <= 13)
        meta.Write<std::uint32_t>(0);

    // Object data placement: after the metadata (version 9 on) or after the header.
    std::vector<std::uint32_t> starts(objects.size());
    std::uint32_t dataSize = 0;
    for (std::size_t i = 0; i < objects.size(); ++i)
    {
        // Each object starts on an 8-byte boundary of the data section. For sizes 5 and 12 the
        // starts are 0 and 8, and dataSize is 20.
        dataSize = (dataSize + 7u) & ~7u;
        starts[i] = dataSize;
        dataSize += static_cast<std::uint32_t>(data[i].size());
    }
    // Before version 9 the data directly follows the 20-byte header, so the table's offsets count
    // from the file's start; from 9 on they count from dataOffset.
    const std::uint32_t oldFormatDataBase = version < 9 ? kHeaderSize : 0;

    meta.Write<std::int32_t>(static_cast<std::int32_t>(objects.size()));
    for (std::size_t i = 0; i < objects.size(); ++i)
    {
        const WrittenType& type = types[objectTypes[i]];
        if (version >= 14)
        {
            // The 64-bit identifier is aligned within the metadata block.
            meta.Align4();
            meta.Write<std::int64_t>(objects[i].localIdentifier);
        }
        else
            meta.Write<std::int32_t>(static_cast<std::int32_t>(objects[i].localIdentifier));
        meta.Write<std::uint32_t>(oldFormatDataBase + starts[i]);
        meta.Write<std::uint32_t>(static_cast<std::uint32_t>(data[i].size()));
        // From version 16 the row names its WrittenType index; earlier versions name the class ID.
        meta.Write<std::uint32_t>(version >= 16 ? objectTypes[i] : static_cast<std::uint32_t>(type.persistentTypeID));
        if (version <= 15)
            meta.Write<std::int16_t>(static_cast<std::int16_t>(type.persistentTypeID));
        if (version <= 10)
            meta.Write<std::uint16_t>(0);
        if (version >= 11 && version <= 16)
            meta.Write<std::int16_t>(-1);
        if (version >= 15 && version <= 16)
            meta.Write<std::uint8_t>(0);
    }
    // From version 11 a zero count word follows the object table.
    if (version >= 11)
        meta.Write<std::int32_t>(0);
    meta.Write<std::int32_t>(static_cast<std::int32_t>(m_Externals.size()));
    for (const FileIdentifier& external : m_Externals)
    {
        // Each external gets an empty string from version 6, a GUID and a type from 5, and its
        // path in every version.
        if (version >= 6)
            meta.WriteString("");
        if (version >= 5)
        {
            meta.WriteWords(external.guid.data);
            meta.Write<std::int32_t>(external.type);
        }
        meta.WriteString(external.pathName.c_str());
    }
    if (version >= 5)
        meta.WriteString("");

    // Header, metadata and data in the order of the version.
    const std::vector<std::uint8_t>& metadata = meta.Bytes();
    bytes.clear();
    bytes.resize(kHeaderSize, 0);
    std::uint32_t dataOffset = 0;
    if (version >= 9)
    {
        bytes.insert(bytes.end(), metadata.begin(), metadata.end());
        // Pads so the data section starts on a 16-byte boundary; for example, 20 + 37 bytes of
        // metadata gives a dataOffset of 64.
        while (bytes.size() % 16 != 0)
            bytes.push_back(0);
        dataOffset = static_cast<std::uint32_t>(bytes.size());
    }
    for (std::size_t i = 0; i < objects.size(); ++i)
    {
        // Zero-fills up to each object's start before appending it. At version 8 a start of 8
        // resizes the buffer to 28, just past the header.
        bytes.resize(std::size_t(dataOffset) + kHeaderSize * (version < 9) + starts[i], 0);
        bytes.insert(bytes.end(), data[i].begin(), data[i].end());
    }
    std::uint32_t metadataSize = static_cast<std::uint32_t>(metadata.size());
    if (version < 9)
    {
        // Before version 9 the endianness byte leads the trailing metadata and is counted in its
        // size.
        bytes.push_back(swap ? 1 : 0);
        bytes.insert(bytes.end(), metadata.begin(), metadata.end());
        metadataSize += 1;
    }
    // The header fields are metadata size, whole file size, version, and data offset (0 before
    // version 9).
    const std::uint32_t fields[4] = {metadataSize, static_cast<std::uint32_t>(bytes.size()),
                                     static_cast<std::uint32_t>(version), version >= 9 ? dataOffset : 0};
    // Byte i takes field i/4 shifted by 24, 16, 8 then 0, which is big-endian in either byte
    // order; version 17 gives bytes 8 to 11 as 00 00 00 11.
    for (std::size_t i = 0; i < 16; ++i)
        bytes[i] = static_cast<std::uint8_t>(fields[i / 4] >> (24 - 8 * (i % 4)));
    // Before version 9 the endianness sits at the start of the metadata instead, so byte 16 stays
    // 0.
    bytes[16] = version >= 9 && swap ? 1 : 0;
    return true;
}
