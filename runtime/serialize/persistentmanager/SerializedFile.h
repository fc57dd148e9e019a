#pragma once
// One open serialized file: the reader of the engine's own container of objects (the
// global managers, scenes, shared asset files, built-in resources). Opening reads the
// header and the metadata (types with their stored layouts, the object table, script
// references, external files) into tables; objects are then filled from their stored
// bytes one at a time, each with the fast streamed reader when its class's layout equals
// the stored one and with the safe reader (which follows the stored layout) otherwise.
//
// Files are untrusted. Every count is checked against the bytes left before anything is
// allocated for it, every index against the table it names, and every object's byte range
// (computed in 64 bits) against the object data; the object table must be strictly
// ascending, as lookups binary-search it. A file that breaks any rule is refused at open
// time with result -1, never read outside its metadata.
//
// No lock of its own: the persistent manager opens and reads files under its mutex, on
// the main thread or the loading thread. Reference counted; Release may come from any
// thread. Files are only read here.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/baseclasses/ObjectDefines.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/DynamicBlockArray.h"
#include "runtime/containers/String.h"
#include "runtime/serialize/ResourceImage.h"
#include "runtime/serialize/SerializationFlags.h"
#include "runtime/serialize/SerializedObjectIdentifier.h"
#include "runtime/serialize/persistentmanager/FileIdentifier.h"
#include "runtime/utilities/Hash128.h"

#include <atomic>
#include <cstdint>
#include <utility>

class Object;
class TypeTree;
class CacheReaderBase;
struct RTTI;
namespace Plenx
{
typedef ::RTTI Type;
}

// The newest format version; files of versions 0 and 2 to this one are read.
inline constexpr std::int32_t kCurrentSerializeVersion = 17;
// The version text a file without type trees carries after a line break when it was
// written for asset bundles.
inline constexpr const char* kAssetBundleVersionNumber = "2";
// The persistent type ID of the script behaviour class, whose entries carry a script.
inline constexpr std::int32_t kMonoBehaviourPersistentTypeID = 114;

// Files before version 11 keep a script behaviour's script only in its data: the byte
// offset of its "m_Script" reference, found when every field before it has a fixed size;
// false when the stored layout gives none.
bool FindScriptReferenceOffset(const TypeTree& tree, std::uint64_t& offset);

// Results of SerializedFile::InitializeRead.
enum SerializedFileLoadError : std::int32_t
{
    kSerializedFileLoadError_Unknown = -1,
    kSerializedFileLoadError_None = 0,
    kSerializedFileLoadError_HigherSerializedFileVersion = 1,
    kSerializedFileLoadError_TooLargeForPlatform = 2,
};

class SerializedFile
{
public:
    struct SerializedType
    {
        const Plenx::Type* type = nullptr;
        Hash128 scriptID;
        Hash128 typeHash;
        bool stripped = false;
        // False once an object of an older file supplied or changed the entry's type: its
        // stored layout is then not compared with the class's.
        bool comparable = true;
        std::int16_t scriptTypeIndex = -1;
        // The stored layout, owned; null when the file has no type trees.
        TypeTree* oldType = nullptr;
        // -1 not compared yet, 0 the stored layout equals the class's, 1 it differs.
        std::int32_t layoutState = -1;

        SerializedType() = default;
        SerializedType(const Plenx::Type* t, bool s, std::int16_t script) : type(t), stripped(s), scriptTypeIndex(script) {}
        // Copies take a copy of the stored layout.
        SerializedType(const SerializedType& other);
        SerializedType& operator=(const SerializedType& other);
        SerializedType(SerializedType&& other) noexcept;
        SerializedType& operator=(SerializedType&& other) noexcept;
        ~SerializedType();
    };

    struct ObjectInfo
    {
        // From the start of the serialized file (the data offset already added).
        std::uint32_t byteStart = 0;
        std::uint32_t byteSize = 0;
        std::uint32_t typeIndex = 0;
    };
    typedef std::pair<std::int64_t, ObjectInfo> ObjectEntry;

    explicit SerializedFile(MemLabelId label = kMemSerialization);
    SerializedFile(const SerializedFile&) = delete;
    SerializedFile& operator=(const SerializedFile&) = delete;

    // Opens the file at path: readOffset is where the serialized file starts inside it,
    // readEnd the end of the readable range (-1: the file's length). Takes over the
    // resource images unless the file is refused as too large. Returns a
    // SerializedFileLoadError; the caller releases a file that fails.
    [[nodiscard]] int InitializeRead(const core::string& path, ResourceImageGroup& resourceImages,
                                     std::size_t cacheSize, bool prefetch, TransferInstructionFlags options,
                                     std::uint32_t readOffset = 0, std::int64_t readEnd = -1);

    bool IsAvailable(std::int64_t localIdentifier) const { return FindObject(localIdentifier) != nullptr; }
    // None when the identifier is absent or its entry has no type.
    const Plenx::Type* GetTypeIfExists(std::int64_t localIdentifier) const;
    // The identifier must exist.
    const Plenx::Type* GetType(std::int64_t localIdentifier) const;
    // Appends, in table order, the identifiers whose type exists and can be produced.
    void GetAllFileIDs(dynamic_array<std::int64_t>& out) const;
    // The highest local identifier, 0 for an empty table.
    std::int64_t GetHighestID() const { return m_Objects.empty() ? 0 : m_Objects.back().first; }
    // What producing the object needs: its type, its script reference ((-1, 0) when none)
    // and the label it is produced under. False when absent.
    bool GetProduceData(std::int64_t localIdentifier, const Plenx::Type*& type, LocalSerializedObjectIdentifier& script,
                        MemLabelId& label) const;

    // Fills an already produced object from its bytes. The stored layout of its entry (or
    // null) is handed back, and whether the safe reader was used. An absent identifier
    // reads nothing and leaves oldType untouched.
    void ReadObject(std::int64_t localIdentifier, ObjectCreationMode mode, bool persistent, const TypeTree** oldType,
                    bool* didTypeTreeChange, Object& object);

    void AddExternalRef(const FileIdentifier& identifier) { m_Externals.push_back(identifier); }
    const dynamic_block_array<FileIdentifier, 1024>& GetExternalRefs() const { return m_Externals; }

    // Atomic, with a full barrier; the file destroys itself at 0.
    void Retain() { m_RefCount.fetch_add(1, std::memory_order_seq_cst); }
    void Release();

    // Set for files opened from a given range (held in memory or a cached archive): they are
    // never closed for being unused.
    void SetIsMemoryFileOrCached(bool value) { m_IsMemoryFileOrCached = value; }
    bool IsMemoryFileOrCached() const { return m_IsMemoryFileOrCached; }

    // ---- What the metadata says -------------------------------------------------------
    std::int32_t GetFormatVersion() const { return m_FormatVersion; }
    bool IsSwapped() const { return m_Swap != 0; }
    bool HasTypeTrees() const { return m_HasTypeTrees; }
    std::int32_t GetTargetPlatform() const { return m_TargetPlatform; }
    const core::string& GetEngineVersion() const { return m_EngineVersion; }
    TransferInstructionFlags GetOptions() const { return m_Options; }
    MemLabelId GetMemoryLabel() const { return m_Label; }
    const dynamic_array<SerializedType>& GetTypes() const { return m_Types; }
    const dynamic_array<ObjectEntry>& GetObjects() const { return m_Objects; }
    const dynamic_array<LocalSerializedObjectIdentifier>& GetScriptTypes() const { return m_ScriptTypes; }
    const core::string& GetPathName() const { return m_Path; }

    // The entry index to use for (type, stripped, script type index): the first equal
    // entry, or one appended now (with a copy of the source entry's stored layout when the
    // source has a type hash).
    static int FindOrCreateSerializedTypeForPlenxType(dynamic_array<SerializedType>& types, const Plenx::Type* type,
                                                      bool stripped, std::int16_t scriptTypeIndex, int sourceIndex);
    // Logs that an object's read used another number of bytes than it stores.
    static void OutOfBoundsReadingError(const Plenx::Type* type, std::size_t expectedSize, std::size_t readSize,
                                        Object& object);

private:
    friend class SerializedFileMetadataParser;

    ~SerializedFile();
    const ObjectInfo* FindObject(std::int64_t localIdentifier) const;
    int ReadHeader();
    void PatchRemapDeprecatedClasses();

    dynamic_array<SerializedType> m_Types;
    MemLabelId m_Label;
    std::uint32_t m_ReadOffset;
    std::uint32_t m_ReadEnd;
    dynamic_array<ObjectEntry> m_Objects;
    std::uint8_t m_Swap;
    TransferInstructionFlags m_Options;
    bool m_HasTypeTrees;
    std::int32_t m_TargetPlatform;
    dynamic_array<LocalSerializedObjectIdentifier> m_ScriptTypes;
    dynamic_block_array<FileIdentifier, 1024> m_Externals;
    CacheReaderBase* m_Reader;
    ResourceImageGroup m_ResourceImages;
    std::atomic<std::int32_t> m_RefCount;

    std::int32_t m_FormatVersion;
    bool m_IsMemoryFileOrCached;
    core::string m_EngineVersion;
    core::string m_Path;
};
