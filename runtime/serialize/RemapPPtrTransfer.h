#pragma once
// Visits every object reference of an object and hands its instance ID to a functor,
// which may replace it: cloning maps references into the clone, garbage collection and
// dependency collection follow them. Moves no data; versions and alignment have no
// effect. The meta flags of the enclosing fields accumulate on a stack, so the functor
// sees whether a reference is strong.

#include "runtime/serialize/SerializeTraits.h"
#include "runtime/serialize/StreamingInfo.h"
#include "runtime/serialize/TransferBackEndBase.h"

#include <utility>
#include <vector>

struct RTTI;
namespace Plenx
{
typedef ::RTTI Type;
}

class InstanceIDRemapFunctor
{
public:
    virtual ~InstanceIDRemapFunctor() = default;
    // The identifier to store for a visited reference.
    virtual int GenerateInstanceID(int instanceID, TransferMetaFlags metaFlags) = 0;
};

class RemapPPtrTransfer : public TransferBackEndBase
{
public:
    // The caller sets the functor before transferring.
    RemapPPtrTransfer(TransferInstructionFlags flags, bool writeBack);

    void SetGenerateIDFunctor(InstanceIDRemapFunctor* functor) { m_GenerateIDFunctor = functor; }
    InstanceIDRemapFunctor* GetGenerateIDFunctor() const { return m_GenerateIDFunctor; }

    bool IsReadingPPtr() const { return m_ReadPPtrs; }
    bool IsWritingPPtr() const { return true; }

    // Pushes (top | flags); PopMetaFlag drops it again.
    void PushMetaFlag(TransferMetaFlags flags);
    void PopMetaFlag();
    TransferMetaFlags GetMetaFlags() const { return m_CachedMetaMaskStackTop; }

    // The functor's identifier for a reference, under the current meta flags; stored into
    // the reference only when writing back.
    void TransferPPtr(int& instanceID)
    {
        const int remapped = RemapInstanceID(instanceID);
        if (m_ReadPPtrs)
            instanceID = remapped;
    }
    int RemapInstanceID(int instanceID)
    {
        return m_GenerateIDFunctor != nullptr ? m_GenerateIDFunctor->GenerateInstanceID(instanceID, m_CachedMetaMaskStackTop)
                                              : instanceID;
    }

    template <class T>
    void Transfer(T& data, const char* name, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        (void)name;
        if constexpr (!SerializeTraits<T>::kIsBasicType && SerializeTraits<T>::kMightContainPPtr)
        {
            if (metaFlags != kNoTransferFlags)
            {
                PushMetaFlag(metaFlags);
                SerializeTraits<T>::Transfer(data, *this);
                PopMetaFlag();
            }
            else
                SerializeTraits<T>::Transfer(data, *this);
        }
    }
    template <class T>
    void TransferWithTypeString(T& data, const char* name, const char*, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        Transfer(data, name, metaFlags);
    }
    template <class T>
    void TransferBase(T& data, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        Transfer(data, Plenx::CommonString::gLiteral_Base, metaFlags);
    }
    template <class T>
    void TransferBasicData(T&)
    {
    }

    template <class C>
    void TransferSTLStyleArray(C& data, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        typedef SequenceOps<C> Ops;
        typedef typename Ops::value_type Element;
        if constexpr (SerializeTraits<Element>::kMightContainPPtr && !SerializeTraits<Element>::kIsBasicType)
        {
            Element* elements = Ops::Data(data);
            const std::size_t count = Ops::Size(data);
            for (std::size_t i = 0; i < count; ++i)
                Transfer(elements[i], Plenx::CommonString::gLiteral_data);
        }
    }
    template <class C>
    void TransferSTLStyleArray(C& data, const char* name, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        Transfer(data, name, metaFlags);
    }
    // Keys that hold references are remapped on copies and the map rebuilt, so that its
    // order stays right.
    template <class Map>
    void TransferSTLStyleMap(Map& data, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        typedef typename Map::key_type Key;
        typedef typename Map::mapped_type Value;
        if constexpr (SerializeTraits<Key>::kMightContainPPtr && !SerializeTraits<Key>::kIsBasicType)
        {
            std::vector<std::pair<Key, Value>> entries(data.begin(), data.end());
            for (std::pair<Key, Value>& entry : entries)
            {
                Transfer(entry.first, Plenx::CommonString::gLiteral_first);
                Transfer(entry.second, Plenx::CommonString::gLiteral_second);
            }
            if (m_ReadPPtrs)
            {
                data.clear();
                for (std::pair<Key, Value>& entry : entries)
                    data.insert(std::move(entry));
            }
        }
        else if constexpr (SerializeTraits<Value>::kMightContainPPtr && !SerializeTraits<Value>::kIsBasicType)
        {
            for (auto& entry : data)
                Transfer(entry.second, Plenx::CommonString::gLiteral_second);
        }
    }
    template <class Set>
    void TransferSTLStyleSet(Set& data, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        typedef typename Set::value_type Element;
        if constexpr (SerializeTraits<Element>::kMightContainPPtr && !SerializeTraits<Element>::kIsBasicType)
        {
            std::vector<Element> elements(data.begin(), data.end());
            for (Element& element : elements)
                Transfer(element, Plenx::CommonString::gLiteral_data);
            if (m_ReadPPtrs)
            {
                data.clear();
                for (Element& element : elements)
                    data.insert(std::move(element));
            }
        }
    }

    void TransferTypePointer(const RTTI*&) {}
    void TransferTypeless(unsigned*, const char*, TransferMetaFlags = kNoTransferFlags) {}
    void TransferTypelessData(unsigned, void*, int = 0) {}
    void TransferResourceImage(ActiveResourceImage, const char*, StreamingInfo&, void* = nullptr, unsigned = 0, int = 0,
                               const Plenx::Type* = nullptr)
    {
    }

private:
    InstanceIDRemapFunctor* m_GenerateIDFunctor;
    dynamic_array<TransferMetaFlags> m_MetaMaskStack;
    TransferMetaFlags m_CachedMetaMaskStackTop;
    bool m_ReadPPtrs;
};
