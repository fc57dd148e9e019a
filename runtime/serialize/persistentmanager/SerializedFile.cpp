/*
 * Loads a serialized file's header and metadata, then reads single objects out of its data on
 * demand. InitializeRead opens a cached file reader and calls ReadHeader, which checks the
 * big-endian header, copies the metadata block into memory and hands it to
 * SerializedFileMetadataParser. The parser fills the file's type, object, script and external
 * tables and evens out differences between format versions; PatchRemapDeprecatedClasses then moves
 * objects off retired type IDs. Afterwards FindObject, GetProduceData and ReadObject look objects
 * up by local identifier in the sorted object table and read them with the streamed or the safe
 * binary reader, depending on byte order and on whether the stored layout matches the current one.
 */
#include "runtime/serialize/persistentmanager/SerializedFile.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/baseclasses/Object.h"
#include "runtime/baseclasses/RTTI.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/serialize/CachedReader.h"
#include "runtime/serialize/FileCacherRead.h"
#include "runtime/serialize/SafeBinaryRead.h"
#include "runtime/serialize/StreamedBinaryRead.h"
#include "runtime/serialize/SwapEndianBytes.h"
#include "runtime/serialize/TypeTree.h"
#include "runtime/serialize/persistentmanager/TransferUtility.h"
#include "runtime/utilities/BuildIdentity.h"
#include "runtime/utilities/Format.h"

#include <algorithm>
#include <cstring>

namespace
{
// Four big-endian 32-bit words (metadata size, file size, version, data offset) followed by the
// endianness byte at offset 16; ReadHeader always reads this many bytes and rejects a shorter
// range, even for versions below 9, which use only the first four words.
constexpr std::uint32_t kHeaderSize = 20;
// Object starts and file lengths are kept in 32-bit fields, so InitializeRead rejects longer files
// and ResolveObjects rejects object starts beyond this value.
constexpr std::uint64_t kMaximumFileSize = 0xFFFFFFFFull;
// The persistent type ID that PatchRemapDeprecatedClasses gives to script objects whose script
// reference matches the one external it checks for.
constexpr std::int32_t kTerrainPersistentTypeID = 218;

bool IsAcceptedTargetPlatform(std::int32_t platform)
{
    // Only these target platform numbers from the metadata are loadable; Parse rejects any other
    // with an error that names the number.
    static constexpr std::int32_t kAccepted[] = {2, 3, 4, 5, 17, 19, 21, 24, 25, 27};
    return std::find(std::begin(kAccepted), std::end(kAccepted), platform) != std::end(kAccepted);
}

const Plenx::Type* TypeOfPersistentID(std::int32_t persistentTypeID)
{
    // Negative keys mark script types in older files and have no engine type, so they resolve to
    // no type at all.
    if (persistentTypeID < 0)
        return nullptr;
    const Plenx::Type* type = RTTI::FindTypeByPersistentTypeID(persistentTypeID);
    // Unknown non-negative IDs fall back to the deserialization stub RTTI offers for that ID, so
    // objects of types not registered here can still carry a type.
    return type != nullptr ? type : RTTI::GetDeserializationStubForPersistentTypeID(persistentTypeID);
}

std::int32_t PersistentIDOf(const Plenx::Type* type)
{
    // -1 stands for no type; FindOrCreateSerializedTypeForPlenxType and ResolveObjects compare
    // against it.
    return type != nullptr ? type->GetPersistentTypeID() : -1;
}

bool CanProduce(const Plenx::Type* type)
{
    // GetAllFileIDs and OutOfBoundsReadingError use this to tell types that can make objects apart
    // from those that are abstract, stripped or lack a factory.
    return type != nullptr && type->GetFactory() != nullptr && !type->IsAbstract() && !type->IsStripped();
}

// The 16 bytes of a hash or GUID: four 32-bit words in the file's byte order.
void SwapWords(std::uint32_t (&words)[4], bool swap)
{
    // Each word is swapped on its own, so the four words keep their order and only the bytes
    // inside each word turn around.
    if (swap)
        for (std::uint32_t& w : words)
            SwapEndianBytes(w);
}
} // namespace

// ---- SerializedType ---------------------------------------------------------------------

SerializedFile::SerializedType::SerializedType(SerializedType&& other) noexcept
    : type(other.type), scriptID(other.scriptID), typeHash(other.typeHash), stripped(other.stripped),
      comparable(other.comparable), scriptTypeIndex(other.scriptTypeIndex), oldType(other.oldType),
      layoutState(other.layoutState)
{
    // The moved-from entry must not delete the tree it no longer owns.
    other.oldType = nullptr;
}

// Deep-copies the stored type tree so each entry owns its own and each destructor frees exactly
// one tree.
SerializedFile::SerializedType::SerializedType(const SerializedType& other)
    : type(other.type), scriptID(other.scriptID), typeHash(other.typeHash), stripped(other.stripped),
      comparable(other.comparable), scriptTypeIndex(other.scriptTypeIndex),
      oldType(other.oldType != nullptr ? PLX_NEW(TypeTree, kMemTypeTree)(*other.oldType) : nullptr),
      layoutState(other.layoutState)
{
}

SerializedFile::SerializedType& SerializedFile::SerializedType::operator=(const SerializedType& other)
{
    if (this != &other)
    {
        // Copy then move reuses the deep copy of the copy constructor and the tree release of the
        // move assignment.
        SerializedType copy(other);
        *this = std::move(copy);
    }
    return *this;
}

SerializedFile::SerializedType& SerializedFile::SerializedType::operator=(SerializedType&& other) noexcept
{
    if (this != &other)
    {
        // Frees this entry's own tree before taking over the other's pointer; the self check above
        // keeps it from freeing the tree it is about to take.
        PLX_DELETE(oldType, kMemTypeTree);
        type = other.type;
        scriptID = other.scriptID;
        typeHash = other.typeHash;
        stripped = other.stripped;
        comparable = other.comparable;
        scriptTypeIndex = other.scriptTypeIndex;
        oldType = other.oldType;
        layoutState = other.layoutState;
        // Clears the source so its destructor leaves the moved tree alone.
        other.oldType = nullptr;
    }
    return *this;
}

SerializedFile::SerializedType::~SerializedType()
{
    PLX_DELETE(oldType, kMemTypeTree);
}

// ---- The metadata pass ------------------------------------------------------------------

// Reads the metadata block field by field; every read is checked against the block's end,
// and the first failure makes every later read fail too.
class SerializedFileMetadataParser
{
public:
    // The parser works on a private copy of the metadata and writes results straight into the
    // file's tables; swap says whether multi-byte fields must be byte-swapped.
    SerializedFileMetadataParser(SerializedFile& file, const std::uint8_t* begin, std::size_t size, int version,
                                 bool swap)
        : m_File(file), m_Begin(begin), m_Cursor(begin), m_End(begin + size), m_Version(version), m_Swap(swap)
    {
    }

    // dataOffset and dataEnd are the bounds, relative to the read offset, that every object's byte
    // range must fall into.
    bool Parse(std::uint32_t dataOffset, std::uint64_t dataEnd);

private:
    struct RawObject
    {
        // 64-bit from version 14; widened from a 32-bit field before that.
        std::int64_t identifier;
        std::uint32_t byteStart;
        std::uint32_t byteSize;
        // From version 16 an index into the type list; before, a type key looked up through
        // m_KeyToIndex.
        std::uint32_t type;
        // classID exists up to version 15, scriptTypeIndex from 11 to 16 and stripped for 15 and
        // 16; ReadObjects leaves -1, -1 and 0 when a version lacks them.
        std::int16_t classID;
        std::int16_t scriptTypeIndex;
        std::uint8_t stripped;
    };

    // Once any read failed nothing is left, so every later read fails without looking at the
    // bytes.
    std::size_t Left() const { return m_Failed ? 0 : static_cast<std::size_t>(m_End - m_Cursor); }
    template <class T>
    bool Read(T& value)
    {
        // Bounds are checked before copying; memcpy avoids unaligned access into the byte buffer.
        if (Left() < sizeof(T))
            return Fail();
        std::memcpy(&value, m_Cursor, sizeof(T));
        m_Cursor += sizeof(T);
        SwapEndianBytesIf(value, m_Swap);
        return true;
    }
    bool Skip(std::size_t bytes)
    {
        if (Left() < bytes)
            return Fail();
        m_Cursor += bytes;
        return true;
    }
    bool ReadString(core::string& out)
    {
        const std::size_t left = Left();
        // A string must end in a 0 byte inside the block; one that runs to the block's end fails
        // instead of reading past it.
        const void* zero = left != 0 ? std::memchr(m_Cursor, 0, left) : nullptr;
        if (zero == nullptr)
            return Fail();
        const std::uint8_t* stop = static_cast<const std::uint8_t*>(zero);
        out.assign(reinterpret_cast<const char*>(m_Cursor), static_cast<std::size_t>(stop - m_Cursor));
        // Steps over the terminating 0 as well.
        m_Cursor = stop + 1;
        return true;
    }
    bool ReadWords(std::uint32_t (&words)[4])
    {
        if (Left() < 16)
            return Fail();
        std::memcpy(words, m_Cursor, 16);
        m_Cursor += 16;
        SwapWords(words, m_Swap);
        return true;
    }
    // Padding to a multiple of 4 counted from the first byte of the metadata.
    bool Align4() { return Skip((4 - static_cast<std::size_t>(m_Cursor - m_Begin) % 4) % 4); }
    // A count that cannot be negative and whose entries of at least minimumSize bytes each
    // must fit in what is left.
    bool ReadCount(std::int32_t& count, std::size_t minimumSize)
    {
        if (!Read(count))
            return false;
        // Dividing avoids overflow: with 40 bytes left and entries of at least 16 bytes, any count
        // above 2 is refused before memory is reserved for it.
        if (count < 0 || static_cast<std::size_t>(count) > Left() / minimumSize)
            return Fail();
        return true;
    }
    bool Fail()
    {
        // The flag sticks, which lets Parse check m_Failed once at the end.
        m_Failed = true;
        return false;
    }

    bool ReadType(SerializedFile::SerializedType& entry, std::int32_t& key);
    bool ReadTypeTree(TypeTree& tree);
    bool ReadObjects(dynamic_array<RawObject>& objects);
    bool ReadScriptTypes();
    bool ReadExternals();
    bool ResolveObjects(dynamic_array<RawObject>& objects, std::uint32_t dataOffset, std::uint64_t dataEnd);
    bool ExtractScriptTypeReference(const SerializedFile::SerializedType& entry, const RawObject& raw,
                                    std::uint32_t byteStart, std::int16_t& scriptTypeIndex);
    bool CheckVersionString() const;

    SerializedFile& m_File;
    const std::uint8_t* m_Begin;
    const std::uint8_t* m_Cursor;
    const std::uint8_t* m_End;
    // The format version from the header; almost every read below depends on it.
    int m_Version;
    bool m_Swap;
    bool m_Failed = false;
    // Below version 16: type key to entry index (the later of two equal keys wins).
    dynamic_array<std::pair<std::int32_t, std::int32_t>> m_KeyToIndex{kMemTempAlloc};
};

// Computes where the fixed-size field named m_Script starts in an object of this layout by adding
// the byte sizes of the root's children before it. Example: a 4-byte child, then a 1-byte child
// with align-after set, give offsets 4 and 5, aligned up to 8, so m_Script starts at 8. A
// variable-size child (byte size -1) before it, a variable-size m_Script, or no m_Script at all
// returns false.
bool FindScriptReferenceOffset(const TypeTree& tree, std::uint64_t& offset)
{
    offset = 0;
    for (TypeTreeIterator child = tree.Root().Children(); !child.IsNull(); child = child.Next())
    {
        if (std::strcmp(child.Name(), "m_Script") == 0)
            return child.GetNode().m_ByteSize != -1;
        if (child.GetNode().m_ByteSize == -1)
            return false;
        offset += static_cast<std::uint32_t>(child.GetNode().m_ByteSize);
        if (child.GetNode().m_MetaFlag & kAlignAfterMeta)
            offset = (offset + 3) & ~std::uint64_t(3);
    }
    return false;
}

bool SerializedFileMetadataParser::ReadTypeTree(TypeTree& tree)
{
    // Versions 10 and 12 and up store trees as one blob; the others use the recursive node format,
    // with a separate reader for the swapped byte order.
    const bool blob = m_Version == 10 || m_Version >= 12;
    // The readers advance a local cursor, and m_Cursor moves only once the tree was read and
    // stayed inside the block.
    const std::uint8_t* cursor = m_Cursor;
    bool ok;
    if (blob)
        ok = tree.BlobRead(cursor, m_End, m_Version, m_Swap);
    else if (m_Swap)
        ok = ReadTypeTreeImplSwapped(tree, tree.Root(), cursor, m_End, m_Version);
    else
        ok = ReadTypeTreeImpl(tree, tree.Root(), cursor, m_End, m_Version);
    if (!ok || cursor > m_End)
        return Fail();
    m_Cursor = cursor;
    return true;
}

bool SerializedFileMetadataParser::ReadType(SerializedFile::SerializedType& entry, std::int32_t& key)
{
    if (!Read(key))
        return false;
    // Fields by version: a stripped byte from 16, a script type index from 17, hashes from 13,
    // then the tree when the file has type trees.
    if (m_Version >= 16)
    {
        std::uint8_t stripped = 0;
        if (!Read(stripped))
            return false;
        entry.stripped = stripped != 0;
    }
    if (m_Version >= 17 && !Read(entry.scriptTypeIndex))
        return false;
    if (m_Version >= 13)
    {
        // Versions 13 to 15 mark script types by any negative key, later versions by -1 alone;
        // such entries and MonoBehaviour entries carry a script hash before the type hash.
        const bool scriptType = m_Version <= 15 ? key < 0 : key == -1;
        if (key == kMonoBehaviourPersistentTypeID || scriptType)
            if (!ReadWords(entry.scriptID.hashData.u32))
                return false;
        if (!ReadWords(entry.typeHash.hashData.u32))
            return false;
    }
    entry.type = TypeOfPersistentID(key);
    if (m_File.m_HasTypeTrees)
    {
        // The tree is attached to the entry before it is read, so on failure the entry still owns
        // it and its destructor frees it.
        entry.oldType = PLX_NEW(TypeTree, kMemTypeTree)(kMemTypeTree);
        if (!ReadTypeTree(*entry.oldType))
            return false;
    }
    return true;
}

bool SerializedFileMetadataParser::ReadObjects(dynamic_array<RawObject>& objects)
{
    // The smallest entry: a 32-bit identifier, start, size and type.
    std::int32_t count = 0;
    // Bounding the count by what 16-byte entries could fill keeps a bogus count from allocating a
    // huge array.
    if (!ReadCount(count, 16))
        return false;
    objects.resize_uninitialized(static_cast<std::size_t>(count));
    for (RawObject& raw : objects)
    {
        // Every field starts at its absent value, so the version checks below only fill in what
        // this format holds.
        raw = RawObject{0, 0, 0, 0, -1, -1, 0};
        if (m_Version >= 14)
        {
            // From version 14 the 64-bit identifier is 4-aligned, counted from the metadata start.
            if (!Align4() || !Read(raw.identifier))
                return false;
        }
        else
        {
            std::int32_t identifier = 0;
            if (!Read(identifier))
                return false;
            raw.identifier = identifier;
        }
        if (!Read(raw.byteStart) || !Read(raw.byteSize) || !Read(raw.type))
            return false;
        if (m_Version <= 15 && !Read(raw.classID))
            return false;
        // Versions 10 and below have two bytes here that are not used.
        if (m_Version <= 10 && !Skip(2))
            return false;
        if (m_Version >= 11 && m_Version <= 16 && !Read(raw.scriptTypeIndex))
            return false;
        if (m_Version >= 15 && m_Version <= 16 && !Read(raw.stripped))
            return false;
    }
    return true;
}

bool SerializedFileMetadataParser::ReadScriptTypes()
{
    std::int32_t count = 0;
    if (!ReadCount(count, 8))
        return false;
    dynamic_array<LocalSerializedObjectIdentifier>& scripts = m_File.m_ScriptTypes;
    scripts.resize_initialized(static_cast<std::size_t>(count));
    for (LocalSerializedObjectIdentifier& script : scripts)
    {
        // Each entry is a 32-bit file index, then the local identifier: aligned and 64-bit from
        // version 14, 32-bit before.
        if (!Read(script.localSerializedFileIndex))
            return false;
        if (m_Version >= 14)
        {
            if (!Align4() || !Read(script.localIdentifierInFile))
                return false;
        }
        else
        {
            std::int32_t identifier = 0;
            if (!Read(identifier))
                return false;
            script.localIdentifierInFile = identifier;
        }
    }
    return true;
}

bool SerializedFileMetadataParser::ReadExternals()
{
    // The smallest entry: the path name's 0 byte.
    std::int32_t count = 0;
    if (!ReadCount(count, 1))
        return false;
    for (std::int32_t i = 0; i < count; ++i)
    {
        FileIdentifier identifier;
        core::string unused;
        // From version 6 each external starts with a string that is read and dropped.
        if (m_Version >= 6 && !ReadString(unused))
            return false;
        if (m_Version >= 5)
        {
            // From version 5 a GUID and a 32-bit type precede the path; older externals hold only
            // the path.
            if (!ReadWords(identifier.guid.data) || !Read(identifier.type))
                return false;
        }
        if (!ReadString(identifier.pathName))
            return false;
        m_File.m_Externals.push_back(identifier);
    }
    return true;
}

bool SerializedFileMetadataParser::ExtractScriptTypeReference(const SerializedFile::SerializedType& entry,
                                                              const RawObject& raw, std::uint32_t byteStart,
                                                              std::int16_t& scriptTypeIndex)
{
    std::uint64_t offset = 0;
    // ResolveObjects calls this only for MonoBehaviour objects of versions 10 and below; the two
    // 32-bit words of the script reference (file index, local identifier) are read straight from
    // the object's data in the file.
    bool found = entry.oldType != nullptr && FindScriptReferenceOffset(*entry.oldType, offset);
    std::int32_t words[2] = {0, 0};
    // The 8 bytes must lie inside the object's own size and inside the file; otherwise the
    // extraction fails the whole parse.
    if (found && offset + 8 <= raw.byteSize)
    {
        CacheReaderBase& reader = *m_File.m_Reader;
        // byteStart here already includes the data offset, so adding the read offset gives the
        // absolute file position.
        const std::uint64_t position = std::uint64_t(m_File.m_ReadOffset) + byteStart + offset;
        if (position + 8 <= reader.GetFileLength())
            ReadFileCache(reader, words, static_cast<std::size_t>(position), 8);
        else
            found = false;
    }
    else
        found = false;
    if (!found)
    {
        ErrorString("Script extraction failure");
        return Fail();
    }
    SwapEndianBytesIf(words[0], m_Swap);
    SwapEndianBytesIf(words[1], m_Swap);
    LocalSerializedObjectIdentifier script;
    script.localSerializedFileIndex = words[0];
    script.localIdentifierInFile = words[1];
    dynamic_array<LocalSerializedObjectIdentifier>& scripts = m_File.m_ScriptTypes;
    // Equal references share one script table entry; a new index must still fit int16, hence the
    // limit of 0x7FFF entries.
    const auto it = std::find(scripts.begin(), scripts.end(), script);
    if (it != scripts.end())
        scriptTypeIndex = static_cast<std::int16_t>(it - scripts.begin());
    else
    {
        if (scripts.size() >= 0x7FFF)
            return Fail();
        scriptTypeIndex = static_cast<std::int16_t>(scripts.size());
        scripts.push_back(script);
    }
    return true;
}

bool SerializedFileMetadataParser::ResolveObjects(dynamic_array<RawObject>& objects, std::uint32_t dataOffset,
                                                  std::uint64_t dataEnd)
{
    dynamic_array<SerializedFile::SerializedType>& types = m_File.m_Types;
    // Entries added while resolving sit at and above storedTypeCount; the stripped and script
    // rules below apply only to the stored ones.
    const std::size_t storedTypeCount = types.size();
    const std::size_t scriptCount = m_File.m_ScriptTypes.size();
    // Up to version 16: whether an object already fixed the stored entry's stripped flag
    // and script.
    dynamic_array<std::uint8_t> used(kMemTempAlloc);
    // One flag per stored entry: the first object of an entry decides its stripped flag and
    // script, and later objects must agree; one with another script gets an entry of its own
    // through FindOrCreateSerializedTypeForPlenxType.
    used.resize_initialized(storedTypeCount, 0);

    m_File.m_Objects.reserve(objects.size());
    for (const RawObject& raw : objects)
    {
        // Identifiers must strictly increase: FindObject binary-searches m_Objects, and a
        // duplicate or out-of-order entry would make lookups miss.
        if (!m_File.m_Objects.empty() && raw.identifier <= m_File.m_Objects.back().first)
            return Fail();
        const bool stripped = m_Version >= 15 && m_Version <= 16 && raw.stripped != 0;
        std::int16_t scriptTypeIndex = m_Version >= 11 ? raw.scriptTypeIndex : std::int16_t(-1);
        // Script indices stored per object must be -1 or point into the script table.
        if (m_Version >= 11 && m_Version <= 16 && (scriptTypeIndex < -1 || (scriptTypeIndex >= 0 &&
                                                                            std::size_t(scriptTypeIndex) >= scriptCount)))
            return Fail();

        std::int32_t index;
        if (m_Version >= 16)
        {
            // raw.type is unsigned, so this one bound check covers it.
            if (raw.type >= storedTypeCount)
                return Fail();
            index = static_cast<std::int32_t>(raw.type);
        }
        else
        {
            // Before version 16 raw.type is a key; the index is the one m_KeyToIndex holds for
            // that key (the later of duplicates), or entry 0 when no entry has the key.
            index = 0;
            const std::int32_t key = static_cast<std::int32_t>(raw.type);
            for (const auto& pair : m_KeyToIndex)
                if (pair.first == key)
                    index = pair.second;
            const Plenx::Type* classType = raw.classID == -1 ? nullptr : TypeOfPersistentID(raw.classID);
            SerializedFile::SerializedType& entry = types[static_cast<std::size_t>(index)];
            const std::int32_t entryID = PersistentIDOf(entry.type);
            // An entry whose type disagrees with the object's own class ID is not reused: the
            // object moves to an entry for its class, found or created, and marked not comparable,
            // so ReadObject never compares its stored layout with the current one.
            if (entryID != -1 && entryID != raw.classID)
            {
                index = SerializedFile::FindOrCreateSerializedTypeForPlenxType(types, classType, stripped,
                                                                               scriptTypeIndex, index);
                types[static_cast<std::size_t>(index)].comparable = false;
            }
            else if (entryID == -1)
            {
                // An entry without a known type takes the object's class; its tree may not
                // describe that class, so it is not compared either.
                entry.type = classType;
                entry.comparable = false;
            }
        }

        std::uint64_t start = std::uint64_t(dataOffset) + raw.byteStart;
        // The byte range, shifted by dataOffset, must end by dataEnd. Example: data offset 4096,
        // byteStart 100 and size 50 span 4196 to 4246, accepted only if dataEnd is at least 4246.
        if (start > kMaximumFileSize || start + raw.byteSize > dataEnd)
            return Fail();

        // Versions 10 and below have no script table in the metadata, so for MonoBehaviour objects
        // the reference is read from the object data and added to the table here.
        if (m_Version <= 10 && PersistentIDOf(types[static_cast<std::size_t>(index)].type) == kMonoBehaviourPersistentTypeID)
        {
            if (!ExtractScriptTypeReference(types[static_cast<std::size_t>(index)], raw,
                                            static_cast<std::uint32_t>(start), scriptTypeIndex))
                return false;
        }

        if (m_Version <= 16 && static_cast<std::size_t>(index) < storedTypeCount)
        {
            SerializedFile::SerializedType& entry = types[static_cast<std::size_t>(index)];
            if (!used[static_cast<std::size_t>(index)])
            {
                // The first object of a stored entry fixes its stripped flag and script type
                // index.
                used[static_cast<std::size_t>(index)] = 1;
                entry.stripped = stripped;
                entry.scriptTypeIndex = scriptTypeIndex;
            }
            else if (entry.stripped != stripped)
            {
                // Two objects of one stored entry that disagree on stripped are not split into
                // entries; the file is rejected.
                ErrorString(Format("Invalid serialized file. File: \"%s\"", m_File.m_Path.c_str()));
                return Fail();
            }
            else if (entry.scriptTypeIndex != scriptTypeIndex)
                index = SerializedFile::FindOrCreateSerializedTypeForPlenxType(types, entry.type, stripped,
                                                                               scriptTypeIndex, index);
        }

        SerializedFile::ObjectInfo info;
        // The check above keeps start below kMaximumFileSize, so it fits 32 bits; it stays
        // relative to the read offset.
        info.byteStart = static_cast<std::uint32_t>(start);
        info.byteSize = raw.byteSize;
        info.typeIndex = static_cast<std::uint32_t>(index);
        m_File.m_Objects.push_back(SerializedFile::ObjectEntry(raw.identifier, info));
    }
    return true;
}

bool SerializedFileMetadataParser::CheckVersionString() const
{
    // Parse calls this only for files without type trees that hold objects and are not builtin
    // resource files.
    const core::string& version = m_File.m_EngineVersion;
    const char* text = version.c_str();
    const char* lineBreak = std::strchr(text, '\n');
    // A string with a line break is compared, after the break, with kAssetBundleVersionNumber;
    // otherwise the whole string must equal the running version string.
    if (lineBreak != nullptr ? std::strcmp(lineBreak + 1, kAssetBundleVersionNumber) == 0
                             : std::strcmp(text, GetPlenxVersionString()) == 0)
        return true;
    ErrorString(Format("Invalid serialized file version. File: \"%s\". Expected version: %s. Actual version: %s.",
                       m_File.m_Path.c_str(), GetPlenxVersionString(), text));
    return false;
}

bool SerializedFileMetadataParser::Parse(std::uint32_t dataOffset, std::uint64_t dataEnd)
{
    // Sections come in this order, each present from the version shown: engine version string (7),
    // target platform (8), type-tree flag (13), type list, 4 skipped bytes (7 to 13), objects,
    // script types (11), externals and a trailing string (5).
    if (m_Version >= 7 && !ReadString(m_File.m_EngineVersion))
        return false;
    if (m_Version >= 8)
    {
        std::int32_t platform = 0;
        if (!Read(platform))
            return false;
        if (!IsAcceptedTargetPlatform(platform))
        {
            ErrorString(Format("The file can not be loaded because it was created for another build target that is "
                               "not compatible with this platform.\nPlease make sure to build AssetBundles using the "
                               "build target platform that it is used by.\nFile's Build target is: %d\n",
                               platform));
            return Fail();
        }
        m_File.m_TargetPlatform = platform;
    }
    // Files before version 13 always carry type trees.
    m_File.m_HasTypeTrees = true;
    if (m_Version >= 13)
    {
        std::uint8_t enabled = 0;
        if (!Read(enabled))
            return false;
        m_File.m_HasTypeTrees = enabled != 0;
    }

    // The smallest type entry is its 32-bit key. Files of these versions name every
    // object's type through the list, so one without any is told apart, negative counts
    // included, before the general count check.
    std::int32_t typeCount = 0;
    if (!Read(typeCount))
        return false;
    if (m_Version <= 15 && typeCount <= 0)
    {
        ErrorString("Unable to load type information from this file.");
        return Fail();
    }
    if (typeCount < 0 || static_cast<std::size_t>(typeCount) > Left() / 4)
        return Fail();
    m_File.m_Types.reserve(static_cast<std::size_t>(typeCount));
    for (std::int32_t i = 0; i < typeCount; ++i)
    {
        m_File.m_Types.emplace_back();
        std::int32_t key = 0;
        if (!ReadType(m_File.m_Types.back(), key))
            return false;
        // Keys index the types only before version 16; a repeated key ends up pointing at its last
        // entry.
        if (m_Version < 16)
        {
            auto it = std::find_if(m_KeyToIndex.begin(), m_KeyToIndex.end(), [&](const auto& p) { return p.first == key; });
            if (it != m_KeyToIndex.end())
                it->second = i;
            else
                m_KeyToIndex.push_back(std::make_pair(key, i));
        }
    }
    if (m_Version >= 7 && m_Version <= 13 && !Skip(4))
        return false;

    dynamic_array<RawObject> objects(kMemTempAlloc);
    if (!ReadObjects(objects))
        return false;
    if (m_Version >= 11 && !ReadScriptTypes())
        return false;
    if (!ReadExternals())
        return false;
    core::string freeText;
    if (m_Version >= 5 && !ReadString(freeText))
        return false;
    // The sections must use the block exactly; leftover bytes or any failed read reject the file.
    if (m_Cursor != m_End || m_Failed)
        return Fail();

    // Indices the tables hold: a script type index of a type entry, the file of a script
    // reference.
    const std::size_t scriptCount = m_File.m_ScriptTypes.size();
    for (const SerializedFile::SerializedType& entry : m_File.m_Types)
        if (entry.scriptTypeIndex < -1 || (entry.scriptTypeIndex >= 0 && std::size_t(entry.scriptTypeIndex) >= scriptCount))
            return Fail();
    // File index 0 is allowed and the externals count is the largest allowed value;
    // PatchRemapDeprecatedClasses takes the index minus 1 into m_Externals for indices of 1 and
    // up.
    for (const LocalSerializedObjectIdentifier& script : m_File.m_ScriptTypes)
        if (script.localSerializedFileIndex < 0 ||
            static_cast<std::size_t>(script.localSerializedFileIndex) > m_File.m_Externals.size())
            return Fail();

    // Runs after the script table is checked, since it validates per-object script indices against
    // that table and may append to it.
    if (!ResolveObjects(objects, dataOffset, dataEnd))
        return false;
    // Scripts found inside objects of older files name their file too.
    for (const LocalSerializedObjectIdentifier& script : m_File.m_ScriptTypes)
        if (script.localSerializedFileIndex < 0 ||
            static_cast<std::size_t>(script.localSerializedFileIndex) > m_File.m_Externals.size())
            return Fail();

    if (!m_File.m_HasTypeTrees && !m_File.m_Objects.empty() && !(m_File.m_Options & kBuiltinResourceFile) &&
        !CheckVersionString())
        return Fail();
    return true;
}

// ---- SerializedFile -----------------------------------------------------------------------

SerializedFile::SerializedFile(MemLabelId label)
    : m_Types(label), m_Label(label), m_ReadOffset(0), m_ReadEnd(0), m_Objects(label), m_Swap(0),
      m_Options(kNoTransferInstructionFlags), m_HasTypeTrees(false), m_TargetPlatform(-2), m_ScriptTypes(label),
      m_Externals(label), m_Reader(nullptr), m_RefCount(1), m_FormatVersion(0), m_IsMemoryFileOrCached(false)
{
}

// The file owns its reader and resource images, both set up or moved in by InitializeRead.
SerializedFile::~SerializedFile()
{
    PLX_DELETE(m_Reader, m_Label);
    for (ResourceImage*& image : m_ResourceImages.resourceImages)
    {
        PLX_DELETE(image, kMemFile);
        image = nullptr;
    }
}

void SerializedFile::Release()
{
    // The counter starts at 1 in the constructor; the release that takes it from 1 to 0 destroys
    // the file. The label is copied first because the destructor ends the object's lifetime before
    // its memory is freed with that label.
    if (m_RefCount.fetch_sub(1, std::memory_order_seq_cst) == 1)
    {
        const MemLabelId label = m_Label;
        this->~SerializedFile();
        free_alloc_internal(this, label);
    }
}

int SerializedFile::InitializeRead(const core::string& path, ResourceImageGroup& resourceImages, std::size_t cacheSize,
                                   bool prefetch, TransferInstructionFlags options, std::uint32_t readOffset,
                                   std::int64_t readEnd)
{
    m_Path = path;
    // The reader is created before the size check, so a file rejected for size still holds it and
    // the destructor frees it.
    m_Reader = PLX_NEW(FileCacherRead, m_Label)(m_Label, path, cacheSize, prefetch);
    const std::uint64_t length = m_Reader->GetFileLength();
    if (length > kMaximumFileSize)
    {
        ErrorString(Format("Serialized file size of %s (%llu bytes) exceeds maximum. File name: %s.  Serialized files "
                           "over %s (%llu bytes) cannot be loaded by the player.  Some likely ways to reduce this are "
                           "utilizing asset bundles, re-balancing asset locations, or limiting their serialized size "
                           "e.g. limiting the maximum texture sizes.",
                           FormatBytes(static_cast<std::int64_t>(length)).c_str(),
                           static_cast<unsigned long long>(length), path.c_str(),
                           FormatBytes(static_cast<std::int64_t>(kMaximumFileSize)).c_str(),
                           static_cast<unsigned long long>(kMaximumFileSize)));
        return kSerializedFileLoadError_TooLargeForPlatform;
    }
    // Takes the caller's resource images and leaves the caller an empty group, so one set of
    // images has one owner.
    m_ResourceImages = resourceImages;
    resourceImages = ResourceImageGroup();

    m_ReadOffset = readOffset;
    // A negative readEnd means the end of the file; a larger one is clamped to the file length.
    // Both fit 32 bits after the size check.
    const std::uint64_t end = readEnd < 0 ? length : std::min<std::uint64_t>(static_cast<std::uint64_t>(readEnd), length);
    m_ReadEnd = static_cast<std::uint32_t>(end);
    m_Options = options | kSerializedFileOpenInstruction;
    // Provisional; ReadHeader replaces it with the endianness byte the file records.
    m_Swap = (m_Options & kSwapByteOrder) != 0 ? 1 : 0;
    return ReadHeader();
}

int SerializedFile::ReadHeader()
{
    // Offsets below are relative to the read offset; the readable range ends at m_ReadEnd.
    const std::uint64_t available = m_ReadEnd > m_ReadOffset ? std::uint64_t(m_ReadEnd) - m_ReadOffset : 0;
    if (available < kHeaderSize)
        return kSerializedFileLoadError_Unknown;
    std::uint8_t header[kHeaderSize];
    ReadFileCache(*m_Reader, header, m_ReadOffset, kHeaderSize);
    // Header words are big-endian whatever byte order the rest of the file uses.
    auto bigEndian32 = [&](int at) {
        return (std::uint32_t(header[at]) << 24) | (std::uint32_t(header[at + 1]) << 16) |
               (std::uint32_t(header[at + 2]) << 8) | std::uint32_t(header[at + 3]);
    };
    const std::uint32_t metadataSize = bigEndian32(0);
    const std::uint32_t fileSize = bigEndian32(4);
    const std::uint32_t version = bigEndian32(8);
    std::uint32_t dataOffset = bigEndian32(12);
    if (metadataSize == 0xFFFFFFFFu || version == 1)
        return kSerializedFileLoadError_Unknown;
    // Files of a newer format than this build knows get their own error code.
    if (version > static_cast<std::uint32_t>(kCurrentSerializeVersion))
        return kSerializedFileLoadError_HigherSerializedFileVersion;
    m_FormatVersion = static_cast<std::int32_t>(version);

    std::uint64_t metadataStart;
    std::uint64_t dataEnd;
    std::uint8_t endianness;
    // Before version 9 the metadata sits at the end: data first, then one endianness byte, then
    // the metadata, whose size counts that byte. Example: file size 1000 and metadata size 100 put
    // the endianness byte at 900 and 99 metadata bytes from 901; the data offset is 0.
    if (version < 9)
    {
        if (metadataSize == 0 || metadataSize > fileSize || fileSize > available)
            return kSerializedFileLoadError_Unknown;
        dataOffset = 0;
        dataEnd = fileSize - metadataSize;
        ReadFileCache(*m_Reader, &endianness, static_cast<std::size_t>(m_ReadOffset + dataEnd), 1);
        metadataStart = dataEnd + 1;
    }
    else
    {
        // From version 9 the metadata follows the 20-byte header, data starts at dataOffset, and
        // header byte 16 gives the byte order.
        if (dataOffset > fileSize || fileSize > available || fileSize == 0 || fileSize == 0xFFFFFFFFu)
            return kSerializedFileLoadError_Unknown;
        // The metadata must lie inside the file.
        if (kHeaderSize + std::uint64_t(metadataSize) > fileSize)
            return kSerializedFileLoadError_Unknown;
        endianness = header[16];
        metadataStart = kHeaderSize;
        dataEnd = fileSize;
    }
    // Only 0 (no swapping) and 1 (swapping) are valid, because m_Swap takes the byte as it is.
    if (endianness > 1)
        return kSerializedFileLoadError_Unknown;
    m_Swap = endianness;

    // Versions before 9 count the endianness byte in the metadata size, so one byte less is
    // parsed.
    const std::size_t size = version < 9 ? metadataSize - 1 : metadataSize;
    dynamic_array<std::uint8_t> metadata(kMemTempAlloc);
    metadata.resize_uninitialized(size);
    // An empty block is not read; Parse then fails on its first read because nothing is left.
    if (size != 0)
        ReadFileCache(*m_Reader, metadata.data(), static_cast<std::size_t>(m_ReadOffset + metadataStart), size);
    SerializedFileMetadataParser parser(*this, metadata.data(), size, static_cast<int>(version), m_Swap != 0);
    if (!parser.Parse(dataOffset, dataEnd))
        return kSerializedFileLoadError_Unknown;
    // Runs only on a fully parsed file, since it indexes m_Types, m_ScriptTypes and m_Externals
    // with the checked indices.
    PatchRemapDeprecatedClasses();
    return kSerializedFileLoadError_None;
}

void SerializedFile::PatchRemapDeprecatedClasses()
{
    // Objects whose entry has a listed old persistent ID move to an entry of the ID the switch
    // maps it to; other objects keep their entry.
    for (ObjectEntry& object : m_Objects)
    {
        const SerializedType& entry = m_Types[object.second.typeIndex];
        if (entry.type == nullptr)
            continue;
        const std::int32_t id = entry.type->GetPersistentTypeID();
        std::int32_t newID;
        bool toNone = false;
        switch (id)
        {
        case kMonoBehaviourPersistentTypeID:
        {
            newID = -1;
            // A MonoBehaviour is remapped only when its script is local identifier 12000 in an
            // external matching the listed path or GUID; other MonoBehaviours stay.
            if (entry.scriptTypeIndex >= 0)
            {
                const LocalSerializedObjectIdentifier& script = m_ScriptTypes[static_cast<std::size_t>(entry.scriptTypeIndex)];
                if (script.localIdentifierInFile == 12000 && script.localSerializedFileIndex >= 1)
                {
                    const FileIdentifier& external = m_Externals[static_cast<std::size_t>(script.localSerializedFileIndex - 1)];
                    if (std::strcmp(external.pathName.c_str(), "library/plenx default resources") == 0 ||
                        external.guid == PlenxGUID(0, 0, 14, 0))
                        newID = kTerrainPersistentTypeID;
                }
            }
            if (newID == -1)
                continue;
            break;
        }
        case 241: newID = 240; break;
        case 243: newID = 273; break;
        case 245: newID = 272; break;
        case 1011:
        case 1012: newID = 319; break;
        case 1046:
        case 1052:
        case 1053:
        case 1054: newID = 1055; break;
        default:
            // Unlisted non-negative IDs and -1 stay; any other negative ID leaves its objects with
            // no type.
            if (id >= 0 || id == -1)
                continue;
            toNone = true;
            newID = -1;
            break;
        }
        const Plenx::Type* newType = toNone ? nullptr : TypeOfPersistentID(newID);
        // The new entry has no script (-1); entry.stripped is read as an argument before the call
        // can append to m_Types.
        object.second.typeIndex = static_cast<std::uint32_t>(FindOrCreateSerializedTypeForPlenxType(
            m_Types, newType, entry.stripped, -1, static_cast<int>(object.second.typeIndex)));
    }
}

int SerializedFile::FindOrCreateSerializedTypeForPlenxType(dynamic_array<SerializedType>& types, const Plenx::Type* type,
                                                          bool stripped, std::int16_t scriptTypeIndex, int sourceIndex)
{
    // Returns the first entry with the same type ID, stripped flag and script index, but searches
    // only when the source entry already has that type ID; otherwise a new entry is always
    // appended.
    const std::int32_t wanted = PersistentIDOf(type);
    const bool sourceMatches = sourceIndex < 0 || PersistentIDOf(types[static_cast<std::size_t>(sourceIndex)].type) == wanted;
    if (sourceMatches)
        for (std::size_t i = 0; i < types.size(); ++i)
            if (PersistentIDOf(types[i].type) == wanted && types[i].stripped == stripped &&
                types[i].scriptTypeIndex == scriptTypeIndex)
                return static_cast<int>(i);

    SerializedType created(type, stripped, scriptTypeIndex);
    if (sourceIndex >= 0)
    {
        const SerializedType& source = types[static_cast<std::size_t>(sourceIndex)];
        // The new entry takes the source's stored tree and hash only when that hash differs from a
        // default Hash128; otherwise it has neither, and ReadObject has no old layout to follow.
        if (source.typeHash != Hash128())
        {
            if (source.oldType != nullptr)
                created.oldType = PLX_NEW(TypeTree, kMemTypeTree)(*source.oldType);
            created.typeHash = source.typeHash;
        }
    }
    types.push_back(std::move(created));
    return static_cast<int>(types.size() - 1);
}

const SerializedFile::ObjectInfo* SerializedFile::FindObject(std::int64_t localIdentifier) const
{
    // Binary search over identifiers, relying on the strictly increasing order ResolveObjects
    // enforces.
    const auto it = std::lower_bound(m_Objects.begin(), m_Objects.end(), localIdentifier,
                                     [](const ObjectEntry& e, std::int64_t id) { return e.first < id; });
    return it != m_Objects.end() && it->first == localIdentifier ? &it->second : nullptr;
}

const Plenx::Type* SerializedFile::GetTypeIfExists(std::int64_t localIdentifier) const
{
    const ObjectInfo* info = FindObject(localIdentifier);
    return info != nullptr ? m_Types[info->typeIndex].type : nullptr;
}

const Plenx::Type* SerializedFile::GetType(std::int64_t localIdentifier) const
{
    const ObjectInfo* info = FindObject(localIdentifier);
    // Unlike GetTypeIfExists, a missing identifier asserts; null is still returned.
    AssertMsg(info != nullptr, "GetType of an object the file does not hold");
    return info != nullptr ? m_Types[info->typeIndex].type : nullptr;
}

void SerializedFile::GetAllFileIDs(dynamic_array<std::int64_t>& out) const
{
    // Appends to out; objects whose type cannot be produced are left out.
    out.reserve(out.size() + m_Objects.size());
    for (const ObjectEntry& object : m_Objects)
        if (CanProduce(m_Types[object.second.typeIndex].type))
            out.push_back(object.first);
}

bool SerializedFile::GetProduceData(std::int64_t localIdentifier, const Plenx::Type*& type,
                                    LocalSerializedObjectIdentifier& script, MemLabelId& label) const
{
    const ObjectInfo* info = FindObject(localIdentifier);
    if (info == nullptr)
        return false;
    const SerializedType& entry = m_Types[info->typeIndex];
    type = entry.type;
    // Without a script the reference is (-1, 0).
    if (entry.scriptTypeIndex >= 0)
        script = m_ScriptTypes[static_cast<std::size_t>(entry.scriptTypeIndex)];
    else
    {
        script.localSerializedFileIndex = -1;
        script.localIdentifierInFile = 0;
    }
    label = m_Label;
    return true;
}

void SerializedFile::ReadObject(std::int64_t localIdentifier, ObjectCreationMode mode, bool persistent,
                                const TypeTree** oldType, bool* didTypeTreeChange, Object& object)
{
    if (didTypeTreeChange != nullptr)
        *didTypeTreeChange = false;
    const ObjectInfo* info = FindObject(localIdentifier);
    if (info == nullptr)
        return;
    SerializedType& entry = m_Types[info->typeIndex];

    // The layout check runs once per type entry and is cached in layoutState: 0 when the stored
    // tree is streamed-binary compatible with the current one, 1 otherwise. The current tree is
    // generated from the object being read.
    if (m_HasTypeTrees && entry.comparable && entry.layoutState == -1)
    {
        TypeTree current(kMemTempAlloc);
        GenerateTypeTree(object, current, m_Options | kComparisonTreeInstruction);
        entry.layoutState = entry.oldType != nullptr && IsStreamedBinaryCompatible(*entry.oldType, current) ? 0 : 1;
    }

    TransferInstructionFlags flags = m_Options | kSerializedFileReferences;
    if (m_Swap)
        flags |= kSwapByteOrder;
    if (mode == kProduceOnLoadingThread)
        flags |= kLoadingThreadRead;
    object.SetIsPersistent(persistent);
    const std::size_t start = std::size_t(m_ReadOffset) + info->byteStart;
    const std::size_t size = info->byteSize;

    // Data of the other byte order goes through the safe reader whenever there is a stored
    // layout to follow, also one that matches: the streamed reader cannot swap.
    if (entry.oldType != nullptr && (entry.layoutState != 0 || m_Swap))
    {
        SafeBinaryRead reader;
        CachedReader& cache = reader.Init(entry.oldType->Root(), static_cast<long long>(start),
                                          static_cast<long long>(size), flags, object.GetMemoryLabel());
        cache.InitRead(*m_Reader, start, size);
        object.Reset();
        object.VirtualRedirectTransfer(reader);
        const std::size_t read = cache.End() - start;
        // The safe reader follows the stored tree, so reading fewer bytes than stored is accepted
        // and only reading past the object is an error; didTypeTreeChange reports that this path
        // was taken.
        if (read > size)
            OutOfBoundsReadingError(entry.type, size, read, object);
        if (didTypeTreeChange != nullptr)
            *didTypeTreeChange = true;
    }
    else if (!m_Swap)
    {
        // The streamed reader assumes the current layout and reads resource images directly, so it
        // must consume exactly the stored size.
        StreamedBinaryRead<false> reader;
        CachedReader& cache = reader.Init(flags);
        reader.SetMemoryLabel(object.GetMemoryLabel());
        cache.InitRead(*m_Reader, start, size);
        cache.InitResourceImages(m_ResourceImages);
        object.VirtualRedirectTransfer(reader);
        const std::size_t read = cache.End() - start;
        if (read != size)
            OutOfBoundsReadingError(entry.type, size, read, object);
    }

    if (oldType != nullptr)
        *oldType = entry.oldType;
    // Objects of builtin resource files get fixed hide flags after loading.
    if (m_Options & kBuiltinResourceFile)
        object.Object::SetHideFlags(static_cast<HideFlags>(63));
}

void SerializedFile::OutOfBoundsReadingError(const Plenx::Type* type, std::size_t expectedSize, std::size_t readSize,
                                             Object& object)
{
    const int read = static_cast<int>(readSize);
    const int expected = static_cast<int>(expectedSize);
    core::string message;
    // The message depends on whether the type is a script, unknown, producible, or known but not
    // producible and named only by its ID.
    if (type != nullptr && type->GetPersistentTypeID() == kMonoBehaviourPersistentTypeID)
        message = Format("A script behaviour (%s) has a different serialization layout when loading. (Read %d bytes but "
                         "expected %d bytes)\nDid you #ifdef PLENX_EDITOR a section of your serialized properties in "
                         "any of your scripts?",
                         "script unknown or not yet loaded", read, expected);
    else if (type == nullptr)
        message = Format("Mismatched serialization in an unknown class. (Read %d bytes but expected %d bytes)", read,
                         expected);
    else if (CanProduce(type))
        message = Format("Mismatched serialization in the builtin class '%s'. (Read %d bytes but expected %d bytes)",
                         type->GetName(), read, expected);
    else
        message = Format("Mismatched serialization in the unknown class with type id '%d'. (Read %d bytes but expected "
                         "%d bytes)",
                         type->GetPersistentTypeID(), read, expected);
    // Logged as an error attached to the object's instance ID.
    DebugStringToFile(message, 0, __FILE__, __LINE__, kLogFlagError, object.GetInstanceID());
}
