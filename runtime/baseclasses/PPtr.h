#pragma once
// A persistent reference to an engine object: only the target's instance ID is stored;
// the object is found (and loaded from its file when needed) when the reference is used.
// Stored as "m_FileID" ("int") and "m_PathID" ("SInt64"): in serialized files the index
// of the file among the referring file's external references (0 the file itself) and the
// object's identifier inside it, in every other transfer the instance ID and 0.
//
// Dereferencing reads the instance-ID map without a lock and may load objects: main
// thread only. A reference is 4 bytes and trivially copyable.

#include "runtime/baseclasses/Object.h"
#include "runtime/serialize/RemapPPtrTransfer.h"
#include "runtime/serialize/SerializeTraits.h"

#include <atomic>
#include <cstdint>

// The "PPtr<" + class name + ">" of a class: the common-string copy when there is one,
// else the text written once into the class's buffer. Kept in the cache once the class
// has its registered name; before that "PPtr<>" is given and nothing is kept. Any thread.
const char* GetPPtrTypeString(const char* className, std::atomic<const char*>& cache, char* buffer,
                              std::size_t bufferSize);

// Logs that a reference of class `expected` names an object of another class (which only
// damaged data can store); the reference then reads as null.
void ReportPPtrClassMismatch(const Plenx::Type* expected, const Object& object);

// The two stored fields of a reference to the instance ID, for every back end but the
// remapper: field by field, so that the safe reader finds, converts or misses each on its
// own (a missing field reads as 0).
template <class TransferFunction>
void TransferPPtrFields(int& instanceID, TransferFunction& transfer)
{
    std::int32_t fileID = 0;
    std::int64_t pathID = 0;
    if (!transfer.IsReading())
    {
        if (transfer.NeedsInstanceIDRemapping())
        {
            LocalSerializedObjectIdentifier local;
            InstanceIDToLocalSerializedObjectIdentifier(instanceID, local);
            fileID = local.localSerializedFileIndex;
            pathID = local.localIdentifierInFile;
        }
        else
            fileID = instanceID;
    }
    transfer.Transfer(fileID, "m_FileID", kHiddenFieldMeta);
    transfer.Transfer(pathID, "m_PathID", kHiddenFieldMeta);
    if (transfer.IsReading())
    {
        if (transfer.NeedsInstanceIDRemapping())
        {
            LocalSerializedObjectIdentifier local;
            local.localSerializedFileIndex = fileID;
            local.localIdentifierInFile = pathID;
            LocalSerializedObjectIdentifierToInstanceID(local, instanceID);
        }
        else
            instanceID = fileID;
    }
}
inline void TransferPPtrFields(int& instanceID, RemapPPtrTransfer& transfer)
{
    transfer.TransferPPtr(instanceID);
}

template <class T>
class PPtr
{
public:
    PPtr() : m_InstanceID(0) {}
    explicit PPtr(int instanceID) : m_InstanceID(instanceID) {}
    PPtr(const T* object) : m_InstanceID(object != nullptr ? object->GetInstanceID() : 0) {}
    template <class U>
    PPtr(const PPtr<U>& other) : m_InstanceID(other.GetInstanceID())
    {
        static_assert(std::is_base_of_v<T, U>, "a reference converts only to a reference to a base class");
    }

    int GetInstanceID() const { return m_InstanceID; }
    void SetInstanceID(int instanceID) { m_InstanceID = instanceID; }
    bool IsNull() const { return m_InstanceID == 0; }

    // ID 0 yields null; otherwise the registered object, else the object the persistent
    // manager loads for the ID. An object whose class does not derive from T (only
    // damaged data can name one) is refused with a logged error and yields null.
    operator T*() const { return Resolve(); }
    T* operator->() const { return Resolve(); }
    T& operator*() const { return *Resolve(); }
    T* ForceLoadPtr() const { return Resolve(); }

    bool operator==(const PPtr& o) const { return m_InstanceID == o.m_InstanceID; }
    bool operator!=(const PPtr& o) const { return m_InstanceID != o.m_InstanceID; }
    bool operator<(const PPtr& o) const { return m_InstanceID < o.m_InstanceID; }

    static const char* GetTypeString()
    {
        static std::atomic<const char*> s_Cache{nullptr};
        static char s_Buffer[128];
        return GetPPtrTypeString(TypeOf<T>()->GetName(), s_Cache, s_Buffer, sizeof(s_Buffer));
    }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferPPtrFields(m_InstanceID, transfer);
    }

private:
    T* Resolve() const
    {
        if (m_InstanceID == 0)
            return nullptr;
        Object* object = Object::IDToPointer(m_InstanceID);
        if (object == nullptr)
            object = ReadObjectFromPersistentManager(m_InstanceID);
        if (object == nullptr)
            return nullptr;
        if (!object->Is<T>())
        {
            ReportPPtrClassMismatch(TypeOf<T>(), *object);
            return nullptr;
        }
        return static_cast<T*>(object);
    }

    int m_InstanceID;
};

// The map lookup alone: never loads; null when the object is not loaded (or of another
// class).
template <class T>
T* PPtrToObjectDontLoadNoThreadCheck(const PPtr<T>& reference)
{
    Object* object = reference.GetInstanceID() != 0 ? Object::IDToPointer(reference.GetInstanceID()) : nullptr;
    return object != nullptr && object->Is<T>() ? static_cast<T*>(object) : nullptr;
}

template <class T>
struct SerializeTraits<PPtr<T>> : SerializeTraitsBase<PPtr<T>>
{
    static constexpr bool kMightContainPPtr = true;
    static constexpr std::size_t kMinimumStreamedSize = 12;
    static const char* GetTypeString(const void* = nullptr) { return PPtr<T>::GetTypeString(); }
    template <class TransferFunction>
    static void Transfer(PPtr<T>& data, TransferFunction& transfer)
    {
        data.Transfer(transfer);
    }
};

// A persistent reference to an object of a class that lives above the referring library,
// which knows the class only by its registered name (kClassName, a constant of static
// storage): stored, remapped and described ("PPtr<" + name + ">") exactly as the class's own
// reference PPtr<T> is. The code above, which knows the class, converts it to and from
// PPtr<T>; this library only keeps and transfers the instance ID. Trivially copyable.
template <const char* kClassName>
class NamedClassPPtr
{
public:
    NamedClassPPtr() : m_InstanceID(0) {}
    explicit NamedClassPPtr(int instanceID) : m_InstanceID(instanceID) {}
    template <class T> NamedClassPPtr(const PPtr<T>& reference) : m_InstanceID(reference.GetInstanceID()) {}

    int GetInstanceID() const { return m_InstanceID; }
    void SetInstanceID(int instanceID) { m_InstanceID = instanceID; }
    bool IsNull() const { return m_InstanceID == 0; }
    // The class's own reference to the same object.
    template <class T> PPtr<T> As() const { return PPtr<T>(m_InstanceID); }

    bool operator==(const NamedClassPPtr& o) const { return m_InstanceID == o.m_InstanceID; }
    bool operator!=(const NamedClassPPtr& o) const { return m_InstanceID != o.m_InstanceID; }

    static const char* GetTypeString()
    {
        static std::atomic<const char*> s_Cache{nullptr};
        static char s_Buffer[128];
        return GetPPtrTypeString(kClassName, s_Cache, s_Buffer, sizeof(s_Buffer));
    }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferPPtrFields(m_InstanceID, transfer);
    }

private:
    int m_InstanceID;
};

template <const char* kClassName>
struct SerializeTraits<NamedClassPPtr<kClassName>> : SerializeTraitsBase<NamedClassPPtr<kClassName>>
{
    static constexpr bool kMightContainPPtr = true;
    static constexpr std::size_t kMinimumStreamedSize = 12;
    static const char* GetTypeString(const void* = nullptr) { return NamedClassPPtr<kClassName>::GetTypeString(); }
    template <class TransferFunction>
    static void Transfer(NamedClassPPtr<kClassName>& data, TransferFunction& transfer)
    {
        data.Transfer(transfer);
    }
};
