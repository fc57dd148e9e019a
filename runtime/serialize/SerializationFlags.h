#pragma once
// The bit sets every transfer back end carries: per-field meta flags, which type trees
// store and compare, and per-transfer instruction flags, which the caller fixes for a
// whole transfer. Their values are part of stored type trees and of what callers pass,
// so none may change.

#include <cstdint>

enum TransferMetaFlags : std::uint32_t
{
    kNoTransferFlags = 0,
    // Bits that class transfers pass and type trees store; no back end acts on them.
    kHiddenFieldMeta = 0x1,
    kReadOnlyFieldMeta = 0x10,
    kIntegerAsBooleanMeta = 0x100,
    kDebugFieldMeta = 0x200000,
    kCompactFormMeta = 0x400000,
    kCompareBitwiseMeta = 0x800000,
    kNotAnimatableMeta = 0x4000000,
    // The target of a reference belongs with the referring object.
    kStrongReferenceMeta = 0x40,
    // No running index in a generated tree under kExemptFieldsFromIndex.
    kIndexExemptMeta = 0x1000,
    // The stream is aligned to 4 bytes after this field.
    kAlignAfterMeta = 0x4000,
    // Some field inside this node carries kAlignAfterMeta or kChildAlignsMeta.
    kChildAlignsMeta = 0x8000,
};

constexpr TransferMetaFlags operator|(TransferMetaFlags a, TransferMetaFlags b)
{
    return static_cast<TransferMetaFlags>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr TransferMetaFlags operator&(TransferMetaFlags a, TransferMetaFlags b)
{
    return static_cast<TransferMetaFlags>(static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b));
}
constexpr TransferMetaFlags operator~(TransferMetaFlags a)
{
    return static_cast<TransferMetaFlags>(~static_cast<std::uint32_t>(a));
}
inline TransferMetaFlags& operator|=(TransferMetaFlags& a, TransferMetaFlags b)
{
    return a = a | b;
}
inline TransferMetaFlags& operator&=(TransferMetaFlags& a, TransferMetaFlags b)
{
    return a = a & b;
}

enum TransferInstructionFlags : std::uint32_t
{
    kNoTransferInstructionFlags = 0,
    // References are moved as (file index, local identifier) instead of instance IDs.
    kSerializedFileReferences = 0x1,
    kExemptFieldsFromIndex = 0x20,
    kCloneRemapInstruction = 0x80,      // carried, tested by no back end
    kSerializedFileOpenInstruction = 0x100, // carried, tested by no back end
    // The stored data has the other byte order.
    kSwapByteOrder = 0x200,
    kComparisonTreeInstruction = 0x2000, // carried, tested by no back end
    // An in-memory copy, comparison or clone: owner links and component lists stay out.
    kInMemoryCopy = 0x4000,
    kLoadingThreadRead = 0x800000,
    kBuiltinResourceFile = 0x1000000,
    kReferenceWalkOnly = 0x2000000,
    kCloneReadBackInstruction = 0x10000000, // carried, tested by no back end
};

constexpr TransferInstructionFlags operator|(TransferInstructionFlags a, TransferInstructionFlags b)
{
    return static_cast<TransferInstructionFlags>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr TransferInstructionFlags operator&(TransferInstructionFlags a, TransferInstructionFlags b)
{
    return static_cast<TransferInstructionFlags>(static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b));
}
inline TransferInstructionFlags& operator|=(TransferInstructionFlags& a, TransferInstructionFlags b)
{
    return a = a | b;
}

// The side files that hold binary payloads of a serialized file's objects, in the order
// of their file-name extensions.
enum ActiveResourceImage : std::int32_t
{
    kResourceImageGPU = 0,      // "resG"
    kResourceImageRegular = 1,  // "res"
    kStreamingResourceImage = 2, // "resS"
    kNbResourceImages = 3,
};

// The platform a writer produces data for. Only "no particular target" (the running
// player) is set by this program; class transfers may ask for the others.
typedef std::int32_t BuildTargetPlatform;
inline constexpr BuildTargetPlatform kBuildNoTargetPlatform = -2;

struct BuildTargetSelection
{
    BuildTargetPlatform platform = kBuildNoTargetPlatform;
    std::int32_t subTarget = 0;
    std::int32_t extendedPlatform = 0;

    static BuildTargetSelection NoTarget() { return BuildTargetSelection(); }
};
