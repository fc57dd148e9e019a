#pragma once
// Reads an object whose stored layout differs from the running code's. The data comes
// with the type tree it was written under; the reader walks that tree beside the class's
// Transfer and, for each field asked for, finds the stored field by name (or by a
// registered old name), computes where its bytes lie, and reads it, converts it from
// another stored basic type, or leaves the field untouched when the data lacks it. Stored
// fields that the code no longer asks for are skipped by their stored sizes.
//
// Stored trees and data are untrusted: skipping never moves backwards and stops at the end
// of the object's bytes, element counts are checked against the bytes left before anything
// is allocated, and the first inconsistency is the cached reader's corruption error, after
// which no further field is found (fields keep their values). One reader per object read,
// used by one thread.

#include "runtime/serialize/CachedReader.h"
#include "runtime/serialize/SerializeTraits.h"
#include "runtime/serialize/StreamingInfo.h"
#include "runtime/serialize/SwapEndianBytes.h"
#include "runtime/serialize/TransferBackEndBase.h"
#include "runtime/serialize/TypeTree.h"

#include <utility>

struct RTTI;
namespace Plenx
{
typedef ::RTTI Type;
}

class SafeBinaryRead;
// Reads the stored value of the current field and writes it converted into data.
typedef bool SafeReadConverter(void* data, SafeBinaryRead& reader);

struct SafeReadStackEntry
{
    TypeTreeIterator type;
    const char* requestedTypeName;
    std::int64_t bytePosition;
    std::int32_t version;
    std::int64_t cachedBytePosition;
    TypeTreeIterator cachedIterator;
    // Opened by BeginArrayTransfer: the top array entry is this field's.
    bool ownsArrayEntry;
};

struct SafeReadArrayEntry
{
    std::int32_t currentArrayPosition;
    std::int64_t cachedBytePosition;
    std::int32_t cachedArrayPosition;
};

class SafeBinaryRead : public TransferBackEndBase
{
public:
    // BeginTransfer results.
    enum
    {
        kNotFound = 0,
        kMatchesType = 1,
        kFastPathMatchesType = 2,
        kNeedConversion = -1,
    };

    SafeBinaryRead();
    ~SafeBinaryRead();
    SafeBinaryRead(const SafeBinaryRead&) = delete;
    SafeBinaryRead& operator=(const SafeBinaryRead&) = delete;

    // The caller then initialises the returned reader on the stream with the same range.
    CachedReader& Init(const TypeTreeIterator& storedRoot, long long basePosition, long long baseSize,
                       TransferInstructionFlags flags, MemLabelId label = kMemDefault);
    CachedReader& GetCachedReader() { return m_Cache; }
    void OverrideRootTypeName(const char* typeName);

    bool IsReading() const { return true; }
    bool IsReadingPPtr() const { return true; }
    bool IsOldVersion(int version) const;
    bool IsCurrentVersion() const;
    bool IsVersionSmallerOrEqual(int version) const;
    void SetVersion(int version);
    void Align() {}
    bool DidReadLastProperty() const { return m_DidReadLastProperty; }

    int BeginTransfer(const char* name, const char* typeName, SafeReadConverter** converter, bool allowTypeMismatch);
    void EndTransfer()
    {
        PopStack();
        m_DidReadLastProperty = true;
    }
    bool BeginArrayTransfer(const char* name, const char* typeName, int& size);
    void EndArrayTransfer();

    // The open field's entry; converters read at its byte position.
    SafeReadStackEntry& GetCurrentStackEntry() { return *m_CurrentStackInfo; }
    // Reads a value at the open field's position, swapped when the data has the other order.
    template <class T>
    void ReadBasicValue(T& value)
    {
        ReadValueAt(m_CurrentStackInfo->bytePosition, value);
        SwapEndianBytesIf(value, ConvertEndianess());
    }

    template <class T>
    void Transfer(T& data, const char* name, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        TransferWithTypeString(data, name, SerializeTraits<T>::GetTypeString(&data), metaFlags);
    }
    template <class T>
    void TransferWithTypeString(T& data, const char* name, const char* typeString,
                                TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        SafeReadConverter* converter = nullptr;
        if constexpr (SerializeTraits<T>::kIsBasicType)
        {
            // A basic value of the stored type is read without opening an entry; only a
            // conversion needs one, for the converter to read at.
            std::int64_t position = 0;
            const int result = FindBasicField(name, typeString, &converter, position);
            if (result == kNotFound)
                return;
            if (result > 0)
            {
                ReadValueAt(position, data);
                SwapEndianBytesIf(data, ConvertEndianess());
                m_DidReadLastProperty = true;
                return;
            }
            if (converter != nullptr)
                converter(&data, *this);
            EndTransfer();
        }
        else
        {
            const int result = BeginTransfer(name, typeString, &converter, SerializeTraits<T>::kAllowTypeMismatch);
            if (result == kNotFound)
                return;
            if (result > 0)
                SerializeTraits<T>::Transfer(data, *this);
            else if (converter != nullptr)
                converter(&data, *this);
            EndTransfer();
        }
    }
    template <class T>
    void TransferBase(T& data, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        Transfer(data, Plenx::CommonString::gLiteral_Base, metaFlags);
    }
    template <class T>
    void TransferBasicData(T& data)
    {
        ReadBasicValue(data);
    }

    template <class C>
    void TransferSTLStyleArray(C& data, TransferMetaFlags metaFlags = kNoTransferFlags);
    template <class C>
    void TransferSTLStyleArray(C& data, const char* name, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        Transfer(data, name, metaFlags);
    }
    template <class Map>
    void TransferSTLStyleMap(Map& data, TransferMetaFlags metaFlags = kNoTransferFlags);
    template <class Set>
    void TransferSTLStyleSet(Set& data, TransferMetaFlags metaFlags = kNoTransferFlags);

    void TransferTypePointer(const RTTI*& type)
    {
        std::int32_t persistentTypeID = -1;
        ReadBasicValue(persistentTypeID);
        type = PersistentTypeIDToType(persistentTypeID);
    }

    void TransferTypeless(unsigned* byteSize, const char* name, TransferMetaFlags metaFlags = kNoTransferFlags);
    void TransferTypelessData(unsigned byteSize, void* data, int metaFlags = 0);
    void TransferResourceImage(ActiveResourceImage image, const char* name, StreamingInfo& info, void* buffer = nullptr,
                               unsigned bufferSize = 0, int instanceID = 0, const Plenx::Type* type = nullptr);

    // ---- Registries --------------------------------------------------------------------
    // Inserts or replaces the converter of (stored type, requested type).
    static void RegisterConverter(const char* storedType, const char* requestedType, SafeReadConverter* converter);
    static SafeReadConverter* FindConverter(const char* storedType, const char* requestedType);

private:
    // BeginTransfer of a basic value without its entry. kNotFound: no such field. Above
    // 0: the stored value of the requested type lies at position, and nothing is open.
    // kNeedConversion: the field is open with *converter set, for the caller to convert
    // and EndTransfer.
    int FindBasicField(const char* name, const char* typeName, SafeReadConverter** converter, std::int64_t& position);
    // Finds the child of the open field by name, or by an old name, and its position
    // (positioned at the element for an element of an open array); false when none.
    bool FindChild(const char* name, std::uint32_t& match, std::int64_t& position);
    // The first child and the next sibling of a stored node; 0 (never a child) for none.
    std::uint32_t FirstChild(std::uint32_t node) const { return m_Read[node].firstChild; }
    std::uint32_t NextSibling(std::uint32_t node) const { return m_Read[node].nextSibling; }
    const char* NodeName(std::uint32_t node) const { return m_Read[node].name; }
    const char* NodeType(std::uint32_t node) const { return m_Read[node].type; }
    std::int64_t SkipNode(std::uint32_t node, std::int64_t position);
    // Skips the siblings from `from` up to `to` (0: all that follow); false after corruption.
    bool WalkSiblings(std::uint32_t from, std::uint32_t to, std::int64_t& position);
    // WalkSiblings by a memo's measure of the same walk.
    bool WalkSiblingsAsBefore(std::uint32_t from, std::uint32_t to, std::int64_t& position, std::int64_t bytes,
                              std::uint8_t align);
    // The measure of a walk from start to end over the siblings [from, to) just made.
    void MeasureWalk(std::uint32_t from, std::uint32_t to, std::int64_t start, std::int64_t end, std::int64_t& bytes,
                     std::uint8_t& align) const;
    // Reads an array of elements into a container filled by insertion (maps and sets).
    template <class Element, class Container> void TransferInsertedElements(Container& data);
    std::int64_t SkipWalkedNode(std::uint32_t node, std::int64_t position);
    std::int64_t AlignAfterSkip(const TypeTreeReadNode& record, std::int64_t position, std::int64_t end);
    std::int64_t SkipArrayElements(std::uint32_t element, std::int64_t position, std::int64_t count);
    void ReadAtOutOfBounds(std::int64_t position, void* destination, std::size_t size);
    void PushStack(std::uint32_t node, const char* typeName, std::int64_t position);

    // The element count of an open array, checked against the bytes the elements need.
    bool AcceptElementCount(std::int64_t count);
    std::int32_t ReadCount(std::int64_t position);
    // Reads inside the object's bytes; outside them, or after corruption, the destination
    // is zero-filled and the corruption error raised.
    void ReadAt(std::int64_t position, void* destination, std::size_t size)
    {
        const std::int64_t end = GetObjectEnd();
        if (__builtin_expect(m_Cache.OutOfBoundsRead() || position < m_BaseBytePosition || position > end ||
                                 static_cast<std::uint64_t>(end - position) < size,
                             0))
        {
            ReadAtOutOfBounds(position, destination, size);
            return;
        }
        m_Cache.SetPosition(static_cast<std::size_t>(position));
        m_Cache.Read(destination, size);
    }
    // ReadAt of a value whose size is known here, so that the copy is in place.
    template <class T>
    void ReadValueAt(std::int64_t position, T& value)
    {
        const std::int64_t end = GetObjectEnd();
        if (__builtin_expect(m_Cache.OutOfBoundsRead() || position < m_BaseBytePosition || position > end ||
                                 static_cast<std::uint64_t>(end - position) < sizeof(T),
                             0))
        {
            ReadAtOutOfBounds(position, &value, sizeof(T));
            return;
        }
        m_Cache.SetPosition(static_cast<std::size_t>(position));
        m_Cache.Read(value);
    }
    bool MarkCorrupted(std::int64_t position, std::uint64_t size);
    std::int64_t GetObjectEnd() const { return m_BaseBytePosition + m_BaseByteSize; }
    void PopStack()
    {
        m_StackInfo.pop_back();
        m_CurrentStackInfo = m_StackInfo.empty() ? nullptr : &m_StackInfo.back();
    }

    CachedReader m_Cache;
    std::int64_t m_BaseBytePosition;
    std::int64_t m_BaseByteSize;
    TypeTreeIterator m_OldBaseType;
    // The stored tree's nodes, walked by index.
    const TypeTree* m_Tree = nullptr;
    const TypeTreeReadNode* m_Read = nullptr;
    TypeTreeLookupMemo* m_Memos = nullptr;
    SafeReadStackEntry* m_CurrentStackInfo;
    SafeReadArrayEntry* m_CurrentPositionInArray;
    dynamic_array<SafeReadStackEntry> m_StackInfo;
    dynamic_array<SafeReadArrayEntry> m_PositionInArray;
    bool m_DidReadLastProperty;
    std::int64_t m_TypelessDataPosition = 0;
};

// Registers the standard conversions between stored and requested basic types (79 pairs);
// called when the persistent manager is created.
void InitializeStdConverters();
// The four integer-to-"Type*" conversions (part of InitializeStdConverters).
void RegisterTypePointerConverters();

template <class C>
void SafeBinaryRead::TransferSTLStyleArray(C& data, TransferMetaFlags)
{
    typedef SequenceOps<C> Ops;
    typedef typename Ops::value_type Element;
    const int current = static_cast<int>(Ops::Size(data));
    int size = current;
    if (!BeginArrayTransfer(Plenx::CommonString::gLiteral_Array, Plenx::CommonString::gLiteral_Array, size))
        return;
    if (size != current && !AcceptElementCount(size))
    {
        EndArrayTransfer();
        return;
    }
    std::size_t count = static_cast<std::size_t>(size);
    if constexpr (Ops::kFixedLength)
    {
        if (count > Ops::Size(data))
            count = Ops::Size(data);
    }
    else
        Ops::Resize(data, count);

    if (count > 0)
    {
        Element* elements = Ops::Data(data);
        Element probe{};
        const int result = BeginTransfer(Plenx::CommonString::gLiteral_data, SerializeTraits<Element>::GetTypeString(&probe),
                                         nullptr, SerializeTraits<Element>::kAllowTypeMismatch);
        m_CurrentPositionInArray->currentArrayPosition = 0;
        if (result == kFastPathMatchesType)
        {
            SafeReadStackEntry& entry = *m_CurrentStackInfo;
            const std::int64_t first = entry.bytePosition;
            const std::int64_t stride = entry.type.GetNode().m_ByteSize;
            if constexpr (SerializeTraits<Element>::kIsBasicType)
            {
                if (stride == static_cast<std::int64_t>(sizeof(Element)))
                {
                    // Elements back to back: one block read.
                    ReadAt(first, elements, count * sizeof(Element));
                    if (ConvertEndianess())
                        for (std::size_t i = 0; i < count; ++i)
                            SwapEndianBytes(elements[i]);
                    m_CurrentPositionInArray->currentArrayPosition = static_cast<std::int32_t>(count);
                    EndTransfer();
                    EndArrayTransfer();
                    return;
                }
            }
            const TypeTreeIterator firstChild = entry.type.Children();
            for (std::size_t i = 0; i < count; ++i)
            {
                SafeReadStackEntry& open = *m_CurrentStackInfo;
                open.bytePosition = open.cachedBytePosition = first + static_cast<std::int64_t>(i) * stride;
                open.cachedIterator = firstChild;
                ++m_CurrentPositionInArray->currentArrayPosition;
                if constexpr (SerializeTraits<Element>::kIsBasicType)
                    ReadBasicValue(elements[i]);
                else
                    SerializeTraits<Element>::Transfer(elements[i], *this);
            }
            EndTransfer();
        }
        else
        {
            if (result != kNotFound)
                EndTransfer();
            m_CurrentPositionInArray->currentArrayPosition = 0;
            for (std::size_t i = 0; i < count && !m_Cache.OutOfBoundsRead(); ++i)
                Transfer(elements[i], Plenx::CommonString::gLiteral_data);
        }
    }
    EndArrayTransfer();
}

template <class Element, class Container>
void SafeBinaryRead::TransferInsertedElements(Container& data)
{
    int size = static_cast<int>(data.size());
    if (!BeginArrayTransfer(Plenx::CommonString::gLiteral_Array, Plenx::CommonString::gLiteral_Array, size))
        return;
    if (!AcceptElementCount(size))
    {
        EndArrayTransfer();
        return;
    }
    data.clear();
    for (int i = 0; i < size && !m_Cache.OutOfBoundsRead(); ++i)
    {
        Element element{};
        Transfer(element, Plenx::CommonString::gLiteral_data);
        data.insert(std::move(element));
    }
    EndArrayTransfer();
}

template <class Map>
void SafeBinaryRead::TransferSTLStyleMap(Map& data, TransferMetaFlags)
{
    TransferInsertedElements<std::pair<typename Map::key_type, typename Map::mapped_type>>(data);
}

template <class Set>
void SafeBinaryRead::TransferSTLStyleSet(Set& data, TransferMetaFlags)
{
    TransferInsertedElements<typename Set::value_type>(data);
}
