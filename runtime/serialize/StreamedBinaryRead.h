#pragma once
// Reads an object's fields from the flat byte stream that StreamedBinaryWrite produces:
// the fast path for data whose stored layout is the current one. Basic values are read in
// place while the locked block holds them; arrays of plain values take one block read.
//
// Stored counts are checked before anything is allocated: a negative count, or one whose
// elements could not fit in the bytes left of the read window, is the corruption error of
// the cached reader (logged once; from then on reads yield zeros), and the container keeps
// its contents. A fixed-length array takes at most its length; further stored elements
// are read and dropped after an error. Set up by filling the common state and calling
// InitRead on the returned CachedReader.

#include "runtime/serialize/CachedReader.h"
#include "runtime/serialize/SerializeTraits.h"
#include "runtime/serialize/StreamingInfo.h"
#include "runtime/serialize/TransferBackEndBase.h"

#include <utility>

// Logs that stored data holds more elements than a fixed-length array takes.
void ReportFixedLengthArrayOverflow(const CachedReader& reader, std::size_t stored, std::size_t length);

struct RTTI;
namespace Plenx
{
typedef ::RTTI Type;
}

// kSwap selects the byte-swapping form, which no class uses: data of the other byte order
// is read by SafeBinaryRead. Only the form without swapping is instantiated.
template <bool kSwap>
class StreamedBinaryRead : public TransferBackEndBase
{
public:
    CachedReader& Init(TransferInstructionFlags flags)
    {
        m_Flags = flags;
        return m_Cache;
    }
    CachedReader& GetCachedReader() { return m_Cache; }

    bool IsReading() const { return true; }
    bool IsReadingPPtr() const { return true; }

    void Align() { m_Cache.Align4Read(); }

    template <class T>
    void Transfer(T& data, const char* name, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        (void)name;
        (void)metaFlags;
        if constexpr (SerializeTraits<T>::kIsBasicType)
            m_Cache.Read(data);
        else if constexpr (SerializeTraits<T>::kIsPlainData)
            m_Cache.Read(data); // its memory is its streamed form
        else
            SerializeTraits<T>::Transfer(data, *this);
    }
    template <class T>
    void TransferBase(T& data, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        Transfer(data, Plenx::CommonString::gLiteral_Base, metaFlags);
    }
    template <class T>
    void TransferBasicData(T& data)
    {
        m_Cache.Read(data);
    }
    void ReadDirect(void* data, int byteSize) { m_Cache.Read(data, static_cast<std::size_t>(byteSize)); }

    template <class C>
    void TransferSTLStyleArray(C& data, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        typedef SequenceOps<C> Ops;
        typedef typename Ops::value_type Element;
        std::int32_t stored = 0;
        m_Cache.Read(stored);
        if (!AcceptCount<Element>(stored))
            return;
        std::size_t count = static_cast<std::size_t>(stored);
        std::size_t extra = 0;
        if constexpr (Ops::kFixedLength)
        {
            if (count > Ops::Size(data))
            {
                ReportFixedLengthArrayOverflow(m_Cache, count, Ops::Size(data));
                extra = count - Ops::Size(data);
                count = Ops::Size(data);
            }
        }
        else if constexpr (SerializeTraits<Element>::kIsPlainData)
            Ops::ResizeForOverwrite(data, count);
        else
            Ops::Resize(data, count);
        if (count != 0)
        {
            if constexpr (SerializeTraits<Element>::kIsPlainData)
                m_Cache.Read(Ops::Data(data), count * sizeof(Element));
            else
            {
                Element* elements = Ops::Data(data);
                for (std::size_t i = 0; i < count; ++i)
                    Transfer(elements[i], Plenx::CommonString::gLiteral_data);
            }
        }
        for (std::size_t i = 0; i < extra; ++i)
        {
            Element dropped{};
            Transfer(dropped, Plenx::CommonString::gLiteral_data);
        }
    }
    template <class C>
    void TransferSTLStyleArray(C& data, const char* name, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        Transfer(data, name, metaFlags);
    }
    // Clears the map and inserts each stored pair; a repeated key keeps its first value.
    template <class Map>
    void TransferSTLStyleMap(Map& data, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        typedef std::pair<typename Map::key_type, typename Map::mapped_type> Pair;
        std::int32_t stored = 0;
        m_Cache.Read(stored);
        if (!AcceptCount<Pair>(stored))
            return;
        data.clear();
        for (std::int32_t i = 0; i < stored; ++i)
        {
            Pair entry{};
            Transfer(entry.first, Plenx::CommonString::gLiteral_first);
            Transfer(entry.second, Plenx::CommonString::gLiteral_second);
            data.insert(std::move(entry));
        }
    }
    template <class Set>
    void TransferSTLStyleSet(Set& data, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        typedef typename Set::value_type Element;
        std::int32_t stored = 0;
        m_Cache.Read(stored);
        if (!AcceptCount<Element>(stored))
            return;
        data.clear();
        for (std::int32_t i = 0; i < stored; ++i)
        {
            Element element{};
            Transfer(element, Plenx::CommonString::gLiteral_data);
            data.insert(std::move(element));
        }
    }

    void TransferTypePointer(const RTTI*& type)
    {
        std::int32_t persistentTypeID = -1;
        m_Cache.Read(persistentTypeID);
        type = PersistentTypeIDToType(persistentTypeID);
    }

    // The stored byte count; one larger than the bytes left is refused (the size becomes 0).
    void TransferTypeless(unsigned* byteSize, const char* name, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        std::uint32_t stored = 0;
        m_Cache.Read(stored);
        if (stored > m_Cache.GetBytesLeft())
        {
            m_Cache.OutOfBoundsError(m_Cache.GetPosition(), stored);
            stored = 0;
        }
        *byteSize = stored;
    }
    // Copies the bytes, or skips them when data is null, then aligns.
    void TransferTypelessData(unsigned byteSize, void* data, int metaFlags = 0)
    {
        if (data != nullptr)
            m_Cache.Read(data, byteSize);
        else
            m_Cache.Skip(byteSize);
        Align();
    }
    void TransferResourceImage(ActiveResourceImage image, const char* name, StreamingInfo& info, void* buffer = nullptr,
                               unsigned bufferSize = 0, int instanceID = 0, const Plenx::Type* type = nullptr)
    {
        m_Cache.Read(info.offset);
        m_Cache.Read(info.size);
        Transfer(info.path, "path");
        Align();
    }

private:
    // A count is refused when negative or when its elements cannot fit in the bytes left.
    template <class Element>
    bool AcceptCount(std::int32_t stored)
    {
        const std::uint64_t needed = MinimumStreamedBytes<Element>(static_cast<std::uint32_t>(stored));
        if (stored >= 0 && needed <= m_Cache.GetBytesLeft())
            return true;
        m_Cache.OutOfBoundsError(m_Cache.GetPosition(), static_cast<std::size_t>(needed));
        return false;
    }
    CachedReader m_Cache;
};
