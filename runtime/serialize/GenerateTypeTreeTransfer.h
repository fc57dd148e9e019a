#pragma once
// Builds the TypeTree of a class by running its Transfer: every visited field appends a
// node below the node being transferred, with its type string, name, byte size, version,
// meta flags (children inherit their parent's), a running index and, for fields inside the
// given native or managed object, their byte offset in it. Fixed sizes add up towards the
// root; any variable field (an array) makes all its ancestors variable. Moves no data.

#include "runtime/serialize/SerializeTraits.h"
#include "runtime/serialize/StreamingInfo.h"
#include "runtime/serialize/TransferBackEndBase.h"
#include "runtime/serialize/TypeTree.h"

struct RTTI;
namespace Plenx
{
typedef ::RTTI Type;
}

class GenerateTypeTreeTransfer : public TransferBackEndBase
{
public:
    GenerateTypeTreeTransfer(TypeTree& tree, TransferInstructionFlags flags, void* object, int objectSize);

    // The managed instance whose fields' offsets are recorded with the top bit set.
    void SetScriptingObject(const void* object, int size)
    {
        m_ScriptingObject = static_cast<const char*>(object);
        m_ScriptingObjectSize = size;
    }

    void BeginTransfer(const char* name, const char* typeString, char* data, TransferMetaFlags metaFlags);
    void EndTransfer();
    void BeginArrayTransfer(const char* name, const char* typeString, int& size, TransferMetaFlags metaFlags);
    void EndArrayTransfer();
    void SetVersion(int version);
    void Align();
    void AddMetaFlag(TransferMetaFlags metaFlags);
    // The open node's byte size (the caller of BeginTransfer sets it for basic values).
    void SetActiveNodeByteSize(int byteSize);

    template <class T>
    void Transfer(T& data, const char* name, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        BeginTransfer(name, SerializeTraits<T>::GetTypeString(&data), reinterpret_cast<char*>(&data), metaFlags);
        if constexpr (SerializeTraits<T>::kIsBasicType)
            SetActiveNodeByteSize(static_cast<int>(sizeof(T)));
        else
            SerializeTraits<T>::Transfer(data, *this);
        EndTransfer();
    }
    // Under a type string other than the type's own.
    template <class T>
    void TransferWithTypeString(T& data, const char* name, const char* typeString,
                                TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        BeginTransfer(name, typeString, reinterpret_cast<char*>(&data), metaFlags);
        if constexpr (SerializeTraits<T>::kIsBasicType)
            SetActiveNodeByteSize(static_cast<int>(sizeof(T)));
        else
            SerializeTraits<T>::Transfer(data, *this);
        EndTransfer();
    }
    template <class T>
    void TransferBase(T& data, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        Transfer(data, Plenx::CommonString::gLiteral_Base, metaFlags);
    }
    template <class T>
    void TransferBasicData(T&)
    {
        SetActiveNodeByteSize(static_cast<int>(sizeof(T)));
    }

    // One element of a default value describes every element.
    template <class C>
    void TransferSTLStyleArray(C& data, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        typedef typename SequenceOps<C>::value_type Element;
        int size = 0;
        BeginArrayTransfer(Plenx::CommonString::gLiteral_Array, Plenx::CommonString::gLiteral_Array, size, metaFlags);
        Element element{};
        Transfer(element, Plenx::CommonString::gLiteral_data);
        EndArrayTransfer();
    }
    template <class C>
    void TransferSTLStyleArray(C& data, const char* name, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        Transfer(data, name, metaFlags);
    }
    template <class Map>
    void TransferSTLStyleMap(Map& data, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        int size = 0;
        BeginArrayTransfer(Plenx::CommonString::gLiteral_Array, Plenx::CommonString::gLiteral_Array, size, metaFlags);
        std::pair<typename Map::key_type, typename Map::mapped_type> element{};
        Transfer(element, Plenx::CommonString::gLiteral_data);
        EndArrayTransfer();
    }
    template <class Set>
    void TransferSTLStyleSet(Set& data, TransferMetaFlags metaFlags = kNoTransferFlags)
    {
        int size = 0;
        BeginArrayTransfer(Plenx::CommonString::gLiteral_Array, Plenx::CommonString::gLiteral_Array, size, metaFlags);
        typename Set::value_type element{};
        Transfer(element, Plenx::CommonString::gLiteral_data);
        EndArrayTransfer();
    }

    void TransferTypePointer(const RTTI*&) { SetActiveNodeByteSize(4); }

    void TransferTypeless(unsigned* byteSize, const char* name, TransferMetaFlags metaFlags = kNoTransferFlags);
    void TransferTypelessData(unsigned, void*, int = 0) {}
    void TransferResourceImage(ActiveResourceImage image, const char* name, StreamingInfo& info, void* buffer = nullptr,
                               unsigned bufferSize = 0, int instanceID = 0, const Plenx::Type* type = nullptr)
    {
        Transfer(info, name);
    }

    const TypeTreeIterator& GetActiveNode() const { return m_ActiveNode; }

private:
    // The open nodes from the root down, each with its last closed child (-1 for none):
    // fathers and last children are found without scanning the tree.
    struct OpenNode
    {
        std::uint32_t node;
        std::int64_t lastChild;
    };

    TypeTree* m_Tree;
    TypeTreeIterator m_ActiveNode;
    dynamic_array<OpenNode> m_OpenNodes;
    const char* m_Object;
    int m_ObjectSize;
    const char* m_ScriptingObject;
    int m_ScriptingObjectSize;
    int m_Index;
};
