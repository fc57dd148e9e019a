#pragma once
// What Transfer does with each kind of value, chosen at compile time:
// - basic values (integers, floats, bool, char) are moved as their bytes; each has a fixed
//   type string from the common-string table;
// - containers (vectors, dynamic arrays, strings, maps, sets, fixed-length arrays) are an
//   "Array" of "data" elements below a node of their own type string;
// - classes and structures call their own Transfer member and name themselves with their
//   static GetTypeString.
// Types that cannot carry members of their own (the engine's matrices, hashes and GUIDs)
// get their forms here. A back end asks SerializeTraits<T> and never the type itself.

#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"
#include "runtime/geometry/AABB.h"
#include "runtime/geometry/BoundsInt.h"
#include "runtime/geometry/Vector3Int.h"
#include "runtime/math/ColorRGBA32.h"
#include "runtime/math/ColorRGBAf.h"
#include "runtime/math/Matrix3x3f.h"
#include "runtime/math/Matrix4x4f.h"
#include "runtime/math/Quaternionf.h"
#include "runtime/math/Vector2f.h"
#include "runtime/math/Vector3f.h"
#include "runtime/math/Vector4f.h"
#include "runtime/serialize/SerializationFlags.h"
#include "runtime/utilities/CommonString.h"
#include "runtime/utilities/Hash128.h"
#include "runtime/utilities/PlenxGUID.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

template <class T>
struct SerializeTraitsBase
{
    typedef T value_type;
    // Moved as the bytes of the value.
    static constexpr bool kIsBasicType = false;
    // Its memory holds exactly its streamed bytes (no padding, fields in visiting order), so
    // arrays of it are read and written as one block.
    static constexpr bool kIsPlainData = false;
    // A composite: the safe reader walks its children even when the stored type differs.
    static constexpr bool kAllowTypeMismatch = true;
    // Whether a reference may be found inside (the remapper skips what holds none).
    static constexpr bool kMightContainPPtr = true;
    // Fewest bytes one value takes in a stream; bounds stored element counts.
    static constexpr std::size_t kMinimumStreamedSize = 1;
};

// A class or structure with a member Transfer. It names itself with its static
// GetTypeString; an engine object without one goes by its registered class name.
template <class T, class Enable = void>
struct SerializeTraits : SerializeTraitsBase<T>
{
    static const char* GetTypeString(const T* data = nullptr)
    {
        if constexpr (requires { T::GetTypeString(); })
            return T::GetTypeString();
        else
            return data->GetType()->GetName();
    }
    template <class TransferFunction>
    static void Transfer(T& data, TransferFunction& transfer)
    {
        data.Transfer(transfer);
    }
};

template <class T>
struct SerializeTraitsForBasicType : SerializeTraitsBase<T>
{
    static constexpr bool kIsBasicType = true;
    static constexpr bool kIsPlainData = true;
    static constexpr bool kAllowTypeMismatch = false;
    static constexpr bool kMightContainPPtr = false;
    static constexpr std::size_t kMinimumStreamedSize = sizeof(T);
    template <class TransferFunction>
    static void Transfer(T& data, TransferFunction& transfer)
    {
        transfer.TransferBasicData(data);
    }
};

#define PLX_SERIALIZE_BASIC_TYPE(TYPE, LITERAL)                                                              \
    template <>                                                                                            \
    struct SerializeTraits<TYPE> : SerializeTraitsForBasicType<TYPE>                                       \
    {                                                                                                      \
        static const char* GetTypeString(const TYPE* = nullptr) { return Plenx::CommonString::LITERAL; } \
    };

PLX_SERIALIZE_BASIC_TYPE(bool, gLiteral_bool)
PLX_SERIALIZE_BASIC_TYPE(char, gLiteral_char)
PLX_SERIALIZE_BASIC_TYPE(signed char, gLiteral_SInt8)
PLX_SERIALIZE_BASIC_TYPE(unsigned char, gLiteral_UInt8)
PLX_SERIALIZE_BASIC_TYPE(short, gLiteral_SInt16)
PLX_SERIALIZE_BASIC_TYPE(unsigned short, gLiteral_UInt16)
PLX_SERIALIZE_BASIC_TYPE(int, gLiteral_int)
PLX_SERIALIZE_BASIC_TYPE(unsigned int, gLiteral_unsigned_int)
PLX_SERIALIZE_BASIC_TYPE(long, gLiteral_SInt64)
PLX_SERIALIZE_BASIC_TYPE(unsigned long, gLiteral_UInt64)
PLX_SERIALIZE_BASIC_TYPE(long long, gLiteral_SInt64)
PLX_SERIALIZE_BASIC_TYPE(unsigned long long, gLiteral_UInt64)
PLX_SERIALIZE_BASIC_TYPE(float, gLiteral_float)
PLX_SERIALIZE_BASIC_TYPE(double, gLiteral_double)
#undef PLX_SERIALIZE_BASIC_TYPE
static_assert(sizeof(long) == 8, "64-bit longs are stored as SInt64");

// Structures of floats whose memory is their streamed form.
#define PLX_SERIALIZE_PLAIN_STRUCT(TYPE)                                      \
    template <>                                                               \
    struct SerializeTraits<TYPE> : SerializeTraitsBase<TYPE>                  \
    {                                                                         \
        static constexpr bool kIsPlainData = true;                            \
        static constexpr bool kMightContainPPtr = false;                      \
        static constexpr std::size_t kMinimumStreamedSize = sizeof(TYPE);     \
        static const char* GetTypeString(const TYPE* = nullptr) { return TYPE::GetTypeString(); } \
        template <class TransferFunction>                                     \
        static void Transfer(TYPE& data, TransferFunction& transfer)          \
        {                                                                     \
            data.Transfer(transfer);                                          \
        }                                                                     \
    };
PLX_SERIALIZE_PLAIN_STRUCT(Vector2f)
PLX_SERIALIZE_PLAIN_STRUCT(Vector3f)
PLX_SERIALIZE_PLAIN_STRUCT(Vector4f)
PLX_SERIALIZE_PLAIN_STRUCT(Quaternionf)
PLX_SERIALIZE_PLAIN_STRUCT(ColorRGBAf)
PLX_SERIALIZE_PLAIN_STRUCT(ColorRGBA32)
PLX_SERIALIZE_PLAIN_STRUCT(AABB)
#undef PLX_SERIALIZE_PLAIN_STRUCT
static_assert(sizeof(Vector3f) == 12 && sizeof(Quaternionf) == 16 && sizeof(ColorRGBAf) == 16 && sizeof(AABB) == 24,
              "plain structures are their floats back to back");

template <>
struct SerializeTraits<Vector3Int> : SerializeTraitsBase<Vector3Int>
{
    static constexpr bool kIsPlainData = true;
    static constexpr bool kMightContainPPtr = false;
    static constexpr std::size_t kMinimumStreamedSize = 12;
    static const char* GetTypeString(const Vector3Int* = nullptr) { return "Vector3Int"; }
    template <class TransferFunction>
    static void Transfer(Vector3Int& data, TransferFunction& transfer)
    {
        data.Transfer(transfer);
    }
};

// Sixteen "UInt8" fields "bytes[0]" to "bytes[15]".
template <>
struct SerializeTraits<Hash128> : SerializeTraitsBase<Hash128>
{
    static constexpr bool kIsPlainData = true;
    static constexpr bool kMightContainPPtr = false;
    static constexpr std::size_t kMinimumStreamedSize = 16;
    static const char* GetTypeString(const Hash128* = nullptr) { return "Hash128"; }
    template <class TransferFunction>
    static void Transfer(Hash128& data, TransferFunction& transfer)
    {
        data.Transfer(transfer);
    }
};

// Four "unsigned int" fields "data[0]" to "data[3]".
template <>
struct SerializeTraits<PlenxGUID> : SerializeTraitsBase<PlenxGUID>
{
    static constexpr bool kIsPlainData = true;
    static constexpr bool kMightContainPPtr = false;
    static constexpr std::size_t kMinimumStreamedSize = 16;
    static const char* GetTypeString(const PlenxGUID* = nullptr) { return Plenx::CommonString::gLiteral_GUID; }
    template <class TransferFunction>
    static void Transfer(PlenxGUID& data, TransferFunction& transfer)
    {
        data.Transfer(transfer);
    }
};

// Matrices are stored element by element as "eRC" (row R, column C), row after row.
template <>
struct SerializeTraits<Matrix4x4f> : SerializeTraitsBase<Matrix4x4f>
{
    static constexpr bool kMightContainPPtr = false;
    static constexpr std::size_t kMinimumStreamedSize = 64;
    static const char* GetTypeString(const Matrix4x4f* = nullptr) { return Plenx::CommonString::gLiteral_Matrix4x4f; }
    template <class TransferFunction>
    static void Transfer(Matrix4x4f& data, TransferFunction& transfer)
    {
        static const char* const kNames[16] = {"e00", "e01", "e02", "e03", "e10", "e11", "e12", "e13",
                                               "e20", "e21", "e22", "e23", "e30", "e31", "e32", "e33"};
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                transfer.Transfer(data.Get(row, column), kNames[row * 4 + column]);
    }
};

template <>
struct SerializeTraits<Matrix3x3f> : SerializeTraitsBase<Matrix3x3f>
{
    static constexpr bool kMightContainPPtr = false;
    static constexpr std::size_t kMinimumStreamedSize = 36;
    static const char* GetTypeString(const Matrix3x3f* = nullptr) { return "Matrix3x3f"; }
    template <class TransferFunction>
    static void Transfer(Matrix3x3f& data, TransferFunction& transfer)
    {
        static const char* const kNames[9] = {"e00", "e01", "e02", "e10", "e11", "e12", "e20", "e21", "e22"};
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                transfer.Transfer(data.Get(row, column), kNames[row * 3 + column]);
    }
};

// ---- Containers ---------------------------------------------------------------------

// A fixed-length array member seen as a container; its length never changes.
template <class T>
struct StaticArrayRef
{
    typedef T value_type;
    T* elements;
    std::size_t length;
};

// Uniform access to the sequence containers: size, resizing for readers, contiguous data.
template <class C>
struct SequenceOps;

template <class T, std::size_t A>
struct SequenceOps<dynamic_array<T, A>>
{
    typedef T value_type;
    static constexpr bool kFixedLength = false;
    static std::size_t Size(const dynamic_array<T, A>& c) { return c.size(); }
    // Added numbers and plain values are value-initialised (zeros).
    static void Resize(dynamic_array<T, A>& c, std::size_t n) { c.resize_initialized(n); }
    // For a block read that fills every element (with zeros when the data runs out).
    static void ResizeForOverwrite(dynamic_array<T, A>& c, std::size_t n)
    {
        if constexpr (std::is_trivially_copyable_v<T>)
            c.resize_uninitialized(n);
        else
            c.resize_initialized(n);
    }
    static T* Data(dynamic_array<T, A>& c) { return c.data(); }
};

template <class T, class Allocator>
struct SequenceOps<std::vector<T, Allocator>>
{
    typedef T value_type;
    static constexpr bool kFixedLength = false;
    static std::size_t Size(const std::vector<T, Allocator>& c) { return c.size(); }
    static void Resize(std::vector<T, Allocator>& c, std::size_t n) { c.resize(n); }
    static void ResizeForOverwrite(std::vector<T, Allocator>& c, std::size_t n) { c.resize(n); }
    static T* Data(std::vector<T, Allocator>& c) { return c.data(); }
};

template <class Storage>
struct SequenceOps<core::basic_string<char, Storage>>
{
    typedef char value_type;
    static constexpr bool kFixedLength = false;
    static std::size_t Size(const core::basic_string<char, Storage>& c) { return c.size(); }
    // The string keeps its terminating zero after the new length.
    static void Resize(core::basic_string<char, Storage>& c, std::size_t n) { c.resize(n); }
    static void ResizeForOverwrite(core::basic_string<char, Storage>& c, std::size_t n) { c.resize(n); }
    static char* Data(core::basic_string<char, Storage>& c) { return c.data(); }
};

template <class T>
struct SequenceOps<StaticArrayRef<T>>
{
    typedef T value_type;
    static constexpr bool kFixedLength = true;
    static std::size_t Size(const StaticArrayRef<T>& c) { return c.length; }
    static void Resize(StaticArrayRef<T>&, std::size_t) {}
    static void ResizeForOverwrite(StaticArrayRef<T>&, std::size_t) {}
    static T* Data(StaticArrayRef<T>& c) { return c.elements; }
};

template <class C>
struct SequenceContainerTraits : SerializeTraitsBase<C>
{
    typedef typename SequenceOps<C>::value_type element_type;
    static constexpr bool kMightContainPPtr = SerializeTraits<element_type>::kMightContainPPtr;
    static constexpr std::size_t kMinimumStreamedSize = 4;
    // "Array" below the container's node, then alignment.
    template <class TransferFunction>
    static void Transfer(C& data, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleArray(data, kNoTransferFlags);
        transfer.Align();
    }
};

template <class T, std::size_t A>
struct SerializeTraits<dynamic_array<T, A>> : SequenceContainerTraits<dynamic_array<T, A>>
{
    static const char* GetTypeString(const void* = nullptr) { return Plenx::CommonString::gLiteral_vector; }
};

template <class T, class Allocator>
struct SerializeTraits<std::vector<T, Allocator>> : SequenceContainerTraits<std::vector<T, Allocator>>
{
    static const char* GetTypeString(const void* = nullptr) { return Plenx::CommonString::gLiteral_vector; }
};

// The characters' "Array" carries meta flags 0x1.
template <class Storage>
struct SerializeTraits<core::basic_string<char, Storage>> : SerializeTraitsBase<core::basic_string<char, Storage>>
{
    static constexpr bool kMightContainPPtr = false;
    static constexpr std::size_t kMinimumStreamedSize = 4;
    static const char* GetTypeString(const void* = nullptr) { return Plenx::CommonString::gLiteral_string; }
    template <class TransferFunction>
    static void Transfer(core::basic_string<char, Storage>& data, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleArray(data, kHiddenFieldMeta);
        transfer.Align();
    }
};

// A fixed-length array member: "staticvector", no alignment after it.
template <class T, std::size_t N>
struct SerializeTraits<T[N]> : SerializeTraitsBase<T[N]>
{
    static constexpr bool kMightContainPPtr = SerializeTraits<T>::kMightContainPPtr;
    static constexpr std::size_t kMinimumStreamedSize = 4;
    static const char* GetTypeString(const void* = nullptr) { return Plenx::CommonString::gLiteral_staticvector; }
    template <class TransferFunction>
    static void Transfer(T (&data)[N], TransferFunction& transfer)
    {
        StaticArrayRef<T> view{data, N};
        transfer.TransferSTLStyleArray(view, kNoTransferFlags);
    }
};

template <class First, class Second>
struct SerializeTraits<std::pair<First, Second>> : SerializeTraitsBase<std::pair<First, Second>>
{
    static constexpr bool kMightContainPPtr =
        SerializeTraits<First>::kMightContainPPtr || SerializeTraits<Second>::kMightContainPPtr;
    static constexpr std::size_t kMinimumStreamedSize =
        SerializeTraits<First>::kMinimumStreamedSize + SerializeTraits<Second>::kMinimumStreamedSize;
    static const char* GetTypeString(const void* = nullptr) { return Plenx::CommonString::gLiteral_pair; }
    template <class TransferFunction>
    static void Transfer(std::pair<First, Second>& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.first, Plenx::CommonString::gLiteral_first);
        transfer.Transfer(data.second, Plenx::CommonString::gLiteral_second);
    }
};

// "map": "Array" of "pair" elements, no alignment after it. A multimap is stored the same
// way: readers insert each pair after those of an equal key, so equal keys keep their
// stored order.
template <class Map>
struct MapContainerTraits : SerializeTraitsBase<Map>
{
    static constexpr bool kMightContainPPtr = SerializeTraits<typename Map::key_type>::kMightContainPPtr ||
                                              SerializeTraits<typename Map::mapped_type>::kMightContainPPtr;
    static constexpr std::size_t kMinimumStreamedSize = 4;
    static const char* GetTypeString(const void* = nullptr) { return Plenx::CommonString::gLiteral_map; }
    template <class TransferFunction>
    static void Transfer(Map& data, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleMap(data, kNoTransferFlags);
    }
};
template <class Key, class Value, class Compare, class Allocator>
struct SerializeTraits<std::map<Key, Value, Compare, Allocator>>
    : MapContainerTraits<std::map<Key, Value, Compare, Allocator>>
{
};
template <class Key, class Value, class Compare, class Allocator>
struct SerializeTraits<std::multimap<Key, Value, Compare, Allocator>>
    : MapContainerTraits<std::multimap<Key, Value, Compare, Allocator>>
{
};

// "set": "Array" of the elements, no alignment after it.
template <class T, class Compare, class Allocator>
struct SerializeTraits<std::set<T, Compare, Allocator>> : SerializeTraitsBase<std::set<T, Compare, Allocator>>
{
    static constexpr bool kMightContainPPtr = SerializeTraits<T>::kMightContainPPtr;
    static constexpr std::size_t kMinimumStreamedSize = 4;
    static const char* GetTypeString(const void* = nullptr) { return Plenx::CommonString::gLiteral_set; }
    template <class TransferFunction>
    static void Transfer(std::set<T, Compare, Allocator>& data, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleSet(data, kNoTransferFlags);
    }
};

// An enumeration as a 4-byte "int"; a field missing from stored data keeps its value.
template <class TransferFunction, class Enum>
inline void TransferEnumWithNameForceIntSize(TransferFunction& transfer, Enum& value, const char* name,
                                             TransferMetaFlags metaFlags = kNoTransferFlags)
{
    static_assert(sizeof(Enum) <= sizeof(std::int32_t), "enumerations are stored in 4 bytes");
    std::int32_t stored = static_cast<std::int32_t>(value);
    transfer.Transfer(stored, name, metaFlags);
    if (transfer.IsReading())
        value = static_cast<Enum>(stored);
}

// Fewest stream bytes that count elements of T take, in 64 bits.
template <class T>
constexpr std::uint64_t MinimumStreamedBytes(std::uint64_t count)
{
    constexpr std::size_t kSize = SerializeTraits<T>::kMinimumStreamedSize;
    return count * (kSize == 0 ? 1 : kSize);
}
