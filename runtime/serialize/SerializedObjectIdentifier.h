#pragma once
// How objects of serialized files are named. Across the whole program an object is a
// global stream index (one per registered file path) and its identifier inside that
// file; inside a file a reference names the file by its place among the referring file's
// external references (0 the file itself, i + 1 external reference i).

#include <cstdint>

struct SerializedObjectIdentifier
{
    std::int32_t serializedFileIndex = -1;
    std::int64_t localIdentifierInFile = 0;

    SerializedObjectIdentifier() = default;
    SerializedObjectIdentifier(std::int32_t fileIndex, std::int64_t localIdentifier)
        : serializedFileIndex(fileIndex), localIdentifierInFile(localIdentifier)
    {
    }
    bool operator==(const SerializedObjectIdentifier& o) const
    {
        return serializedFileIndex == o.serializedFileIndex && localIdentifierInFile == o.localIdentifierInFile;
    }
    bool operator!=(const SerializedObjectIdentifier& o) const { return !(*this == o); }
    // By file, then by identifier: the entries of one file are adjacent in sorted tables.
    bool operator<(const SerializedObjectIdentifier& o) const
    {
        if (serializedFileIndex != o.serializedFileIndex)
            return serializedFileIndex < o.serializedFileIndex;
        return localIdentifierInFile < o.localIdentifierInFile;
    }
};

// The pair (0, 0) is the null reference.
struct LocalSerializedObjectIdentifier
{
    std::int32_t localSerializedFileIndex = 0;
    std::int64_t localIdentifierInFile = 0;

    bool operator==(const LocalSerializedObjectIdentifier& o) const
    {
        return localSerializedFileIndex == o.localSerializedFileIndex &&
               localIdentifierInFile == o.localIdentifierInFile;
    }
    bool operator!=(const LocalSerializedObjectIdentifier& o) const { return !(*this == o); }
};

// What becomes of a file object that is cut loose from its file.
enum UnpersistMode : std::int32_t
{
    // The mapping is forgotten; the file keeps the object.
    kDontDestroyFromFile = 0,
    // The file records the object as destroyed.
    kDestroyFromFile = 1,
};
