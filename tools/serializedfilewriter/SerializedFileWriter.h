#pragma once
// The project's own writer of serialized files, for tests and for building data folders
// (the player itself only reads them). Objects are added under their local identifiers
// and written with their class's type tree and their streamed bytes; references are
// written in file form through the persistent manager, so a reference to an object of
// another file becomes one of this file's external references, in the order met.
//
// References resolve only to objects the persistent manager maps: an object to be written
// or referenced takes the instance ID that the manager gives (path, local identifier)
// (CreateObject does this); a reference to an unmapped object is written as null.
//
// The current layout (format version 17, little-endian, with type trees) is the default;
// the older layouts the reader accepts can be asked for to test them from the project's
// own bytes: any version 0 or 2 to 17, either byte order, with or without type trees.
// Main thread; takes the persistent manager's lock while it writes.

#include "runtime/baseclasses/Object.h"
#include "runtime/containers/String.h"
#include "runtime/serialize/SerializationFlags.h"
#include "runtime/serialize/persistentmanager/FileIdentifier.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"

#include <cstdint>
#include <vector>

class TypeTree;

class SerializedFileWriter
{
public:
    // A record of a layout that no class of this program writes (an older stored form),
    // written in an object's place under its class's persistent type ID. Its type tree and
    // streamed bytes come from the record itself; it holds no references. With the
    // kSwapByteOrder flag it writes raw payloads (typeless or byte-array data whose values
    // the reader swaps) in the other byte order; the writer swaps every other value.
    class Record
    {
    public:
        virtual ~Record() = default;
        virtual std::int32_t GetPersistentTypeID() const = 0;
        virtual void GenerateTypeTree(TypeTree& tree) = 0;
        virtual void Write(dynamic_array<std::uint8_t>& bytes, TransferInstructionFlags flags) = 0;
    };

    struct Options
    {
        std::int32_t version = 17;
        bool bigEndian = false;
        bool typeTrees = true;
        // The engine version string stored in the file; empty means this build's.
        core::string engineVersion;
        std::int32_t targetPlatform = 2;
    };

    SerializedFileWriter() = default;
    explicit SerializedFileWriter(const Options& options) : m_Options(options) {}

    // Produces an object of T under the instance ID of (path, local identifier), persistent
    // and registered, with the record defaults of data this engine writes
    // (SettingsRecordDefaults.h); null when the class cannot be produced.
    template <class T>
    static T* CreateObject(const core::string& path, std::int64_t localIdentifier)
    {
        return static_cast<T*>(CreateObject(TypeOf<T>(), path, localIdentifier));
    }
    static Object* CreateObject(const Plenx::Type* type, const core::string& path, std::int64_t localIdentifier);

    // The object is written under the identifier (identifiers are unique and not 0).
    void AddObject(Object& object, std::int64_t localIdentifier);
    // The record is written under the identifier; it must live until the file is written.
    void AddRecord(Record& record, std::int64_t localIdentifier);
    std::size_t GetObjectCount() const { return m_Objects.size(); }

    // Writes the file; false (with a logged error) when the path's stream is open in the
    // manager, an identifier repeats, or the file cannot be written.
    [[nodiscard]] bool WriteToFile(const core::string& path);
    // The same bytes in memory.
    [[nodiscard]] bool WriteToMemory(const core::string& path, std::vector<std::uint8_t>& bytes);

    // The external references of the last write, in local file index order.
    const std::vector<FileIdentifier>& GetExternals() const { return m_Externals; }

private:
    struct Entry
    {
        Object* object;
        std::int64_t localIdentifier;
        Record* record = nullptr;
    };

    Options m_Options;
    std::vector<Entry> m_Objects;
    std::vector<FileIdentifier> m_Externals;
};
