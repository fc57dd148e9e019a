#pragma once
// Writes an object's fields as one flat byte stream in visiting order: basic values as
// their bytes, containers as a 32-bit count and their elements, alignment to 4 bytes of
// the stream position exactly where a transfer calls Align. No names, types or framing.
// Used for in-memory copies and clones; set up with Init, then the returned CachedWriter
// is initialised on the output.

#include "runtime/serialize/CachedWriter.h"
#include "runtime/serialize/SerializeTraits.h"
#include "runtime/serialize/StreamingInfo.h"
#include "runtime/serialize/TransferBackEndBase.h"

struct RTTI;
namespace Plenx
{
typedef ::RTTI Type;
}

// kSwap selects the byte-swapping form, which no class uses: data of the other byte order
// is read by SafeBinaryRead. Only the form without swapping is instantiated.
template <bool kSwap>
class StreamedBinaryWrite : public TransferBackEndBase
{
public:
    // Stores the flags and the target and clears the user data.
    CachedWriter& Init(TransferInstructionFlags flags, BuildTargetSelection target = BuildTargetSelection())
    {
        m_Flags = flags;
        m_UserData = nullptr;
        m_Target = target;
        return m_Cache;
    }
    CachedWriter& GetCachedWriter() { return m_Cache; }
    const BuildTargetSelection& GetBuildTarget() const { return m_Target; }

    bool IsWriting() const { return true; }
    bool IsWritingPPtr() const { return true; }

    void Align() { m_Cache.Align4Write(); }

    template <class T>
    void Transfer(T& data, const char* name, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        (void)name;
        (void)metaFlags;
        if constexpr (SerializeTraits<T>::kIsBasicType)
            m_Cache.Write(data);
        else if constexpr (SerializeTraits<T>::kIsPlainData)
            m_Cache.Write(&data, sizeof(T)); // its memory is its streamed form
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
        m_Cache.Write(data);
    }
    // The count, then the elements (plain elements as one block).
    template <class C>
    void TransferSTLStyleArray(C& data, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        typedef SequenceOps<C> Ops;
        typedef typename Ops::value_type Element;
        const std::uint32_t count = static_cast<std::uint32_t>(Ops::Size(data));
        m_Cache.Write(count);
        if constexpr (SerializeTraits<Element>::kIsPlainData)
        {
            if (count != 0)
                m_Cache.Write(Ops::Data(data), count * sizeof(Element));
        }
        else
        {
            Element* elements = Ops::Data(data);
            for (std::uint32_t i = 0; i < count; ++i)
                Transfer(elements[i], Plenx::CommonString::gLiteral_data);
        }
    }
    // Fields of arrays that the math types name: an array field of its own.
    template <class C>
    void TransferSTLStyleArray(C& data, const char* name, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        Transfer(data, name, metaFlags);
    }
    template <class Map>
    void TransferSTLStyleMap(Map& data, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        const std::uint32_t count = static_cast<std::uint32_t>(data.size());
        m_Cache.Write(count);
        for (auto& entry : data)
        {
            Transfer(const_cast<typename Map::key_type&>(entry.first), Plenx::CommonString::gLiteral_first);
            Transfer(entry.second, Plenx::CommonString::gLiteral_second);
        }
    }
    template <class Set>
    void TransferSTLStyleSet(Set& data, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        const std::uint32_t count = static_cast<std::uint32_t>(data.size());
        m_Cache.Write(count);
        for (auto& element : data)
            Transfer(const_cast<typename Set::value_type&>(element), Plenx::CommonString::gLiteral_data);
    }

    void TransferTypePointer(const RTTI*& type) { m_Cache.Write(TypeToPersistentTypeID(type)); }

    void TransferTypeless(unsigned* byteSize, const char* name, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        m_Cache.Write(static_cast<std::uint32_t>(*byteSize));
    }
    void TransferTypelessData(unsigned byteSize, void* data, int metaFlags = 0)
    {
        if (byteSize != 0)
            m_Cache.Write(data, byteSize);
        Align();
    }
    void TransferResourceImage(ActiveResourceImage image, const char* name, StreamingInfo& info, void* buffer = nullptr,
                               unsigned bufferSize = 0, int instanceID = 0, const Plenx::Type* type = nullptr)
    {
        m_Cache.Write(info.offset);
        m_Cache.Write(info.size);
        Transfer(info.path, "path");
        Align();
    }

private:
    CachedWriter m_Cache;
    BuildTargetSelection m_Target;
};
