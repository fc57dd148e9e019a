#pragma once
// A reference between the objects of one game object hierarchy (a component's game
// object, a transform's parent and children). It holds the plain pointer: the target is
// resolved once, when the reference is read, and never looked up again. Its stored form is
// that of a PPtr ("m_FileID" and "m_PathID"); a stored reference to a missing object or to
// an object of another class reads as null.

#include "runtime/baseclasses/Object.h"
#include "runtime/serialize/RemapPPtrTransfer.h"
#include "runtime/serialize/SerializeTraits.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// The stored type name of a reference, "PPtr<" + class name + ">" (the persistent
// reference's own, runtime/serialize/PPtr.h).
const char* GetPPtrTypeString(const char* className, std::atomic<const char*>& cache, char* buffer,
                              std::size_t bufferSize);

template <typename T> class ImmediatePtr
{
public:
    ImmediatePtr() : m_Ptr(nullptr) {}
    ImmediatePtr(T* ptr) : m_Ptr(ptr) {}

    ImmediatePtr& operator=(T* ptr)
    {
        m_Ptr = ptr;
        return *this;
    }
    T* operator->() const { return m_Ptr; }
    T& operator*() const { return *m_Ptr; }
    operator T*() const { return m_Ptr; }
    T* GetPtr() const { return m_Ptr; }
    bool IsNull() const { return m_Ptr == nullptr; }
    int GetInstanceID() const { return m_Ptr != nullptr ? m_Ptr->GetInstanceID() : 0; }

    static const char* GetTypeString()
    {
        static std::atomic<const char*> s_Cache{nullptr};
        static char s_Buffer[128];
        return GetPPtrTypeString(TypeOf<T>()->GetName(), s_Cache, s_Buffer, sizeof(s_Buffer));
    }

    // Written and read field by field, as a persistent reference is: in serialized files as
    // (file index, local identifier), otherwise as (instance ID, 0).
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        const bool fileReferences = transfer.NeedsInstanceIDRemapping();
        std::int32_t fileID = 0;
        std::int64_t pathID = 0;
        if (!transfer.IsReading())
        {
            if (fileReferences)
            {
                LocalSerializedObjectIdentifier local;
                InstanceIDToLocalSerializedObjectIdentifier(GetInstanceID(), local);
                fileID = local.localSerializedFileIndex;
                pathID = local.localIdentifierInFile;
            }
            else
                fileID = GetInstanceID();
        }
        transfer.Transfer(fileID, "m_FileID", kHiddenFieldMeta);
        transfer.Transfer(pathID, "m_PathID", kHiddenFieldMeta);
        if (!transfer.IsReading())
            return;
        int instanceID = fileID;
        if (fileReferences)
        {
            LocalSerializedObjectIdentifier local;
            local.localSerializedFileIndex = fileID;
            local.localIdentifierInFile = pathID;
            LocalSerializedObjectIdentifierToInstanceID(local, instanceID);
        }
        m_Ptr = Resolve(instanceID, fileReferences && transfer.HasFlag(kLoadingThreadRead));
    }
    void Transfer(RemapPPtrTransfer& transfer)
    {
        int instanceID = GetInstanceID();
        transfer.TransferPPtr(instanceID);
        if (transfer.IsReadingPPtr())
            m_Ptr = Resolve(instanceID, false);
    }

private:
    static T* Resolve(int instanceID, bool threaded)
    {
        if (instanceID == 0)
            return nullptr;
        Object* object = PreallocateObjectFromPersistentManager(instanceID, threaded);
        return object != nullptr && object->IsDerivedFrom(TypeOf<T>()) ? static_cast<T*>(object) : nullptr;
    }

    T* m_Ptr;
};

template <class T> struct SerializeTraits<ImmediatePtr<T>> : SerializeTraitsBase<ImmediatePtr<T>>
{
    static constexpr bool kMightContainPPtr = true;
    static constexpr std::size_t kMinimumStreamedSize = 12;
    static const char* GetTypeString(const void* = nullptr) { return ImmediatePtr<T>::GetTypeString(); }
    template <class TransferFunction> static void Transfer(ImmediatePtr<T>& data, TransferFunction& transfer)
    {
        data.Transfer(transfer);
    }
};
