#pragma once
// Ordered start-up and shut-down callbacks.
//
// Global singletons, thread-local keys and pools are not built while static
// initialisation runs: the order in which translation units initialise is not under the
// engine's control, and most of those objects need the memory manager. Instead each one
// registers a pair of functions with an order number from a static initialiser. The
// runtime start runs every start-up function in ascending order once the memory manager
// is up; the runtime shut-down runs every shut-down function in descending order.
//
// The registry is a fixed static table with no lock: registration happens during static
// initialisation and module loading, execution at runtime start and shut-down, all on
// the main thread while no other engine thread runs.

#include "runtime/allocator/Allocation.h"

#include <cstdint>

struct OrderedCallback
{
    typedef void (*Function)(void* userData);

    std::int32_t order;
    void* userData;
    Function startup;
    Function shutdown;
    std::uint64_t token;
    bool started;
};

// Compares the orders only; equal orders run in no guaranteed order.
inline bool operator<(const OrderedCallback& a, const OrderedCallback& b)
{
    return a.order < b.order;
}

class RegisterRuntimeInitializeAndCleanup
{
public:
    typedef OrderedCallback::Function CallbackFunction;
    static constexpr int kMaxCallbacks = 700;

    // Registers for the lifetime of this object (normally a static one).
    RegisterRuntimeInitializeAndCleanup(CallbackFunction startup, CallbackFunction shutdown, int order = 0,
                                        void* userData = nullptr);
    ~RegisterRuntimeInitializeAndCleanup();
    RegisterRuntimeInitializeAndCleanup(const RegisterRuntimeInitializeAndCleanup&) = delete;
    RegisterRuntimeInitializeAndCleanup& operator=(const RegisterRuntimeInitializeAndCleanup&) = delete;

    // Appends an entry and returns its token. A registration past the table's 700 entries
    // is logged and ends the process with exit status 255.
    static std::uint64_t Register(CallbackFunction startup, CallbackFunction shutdown, int order, void* userData);
    // Removes the entry with this token; an unknown token does nothing.
    static void Unregister(std::uint64_t token);

    // Runs, in ascending order, every start-up function that has not run since the last
    // clean-up. Entries registered by a start-up function run in the same pass, after the
    // sorted ones. Main thread only.
    static void ExecuteInitializations();
    // Runs every shut-down function in descending order and marks all entries not started.
    static void ExecuteCleanup();

private:
    std::uint64_t m_Token;
};

// A heap object of type T created by the ordered start-up and destroyed by the ordered
// shut-down. With kConstructWithLabel, T is constructed with the holder's label as its one
// argument; otherwise it is default-constructed. The object itself is allocated under the
// holder's label and alignment. The pointer is null outside the runtime's lifetime, so code
// that may run before start-up or after shut-down tests IsNull first.
template <typename T, bool kConstructWithLabel = false>
class RuntimeStatic
{
public:
    static constexpr std::size_t kNameLength = 32;

    explicit RuntimeStatic(MemLabelId label, std::size_t alignment = 16, const char* areaName = nullptr,
                           const char* objectName = nullptr, int order = 0)
        : m_Pointer(nullptr), m_Label(label), m_Alignment(alignment)
    {
        CopyName(m_AreaName, areaName);
        CopyName(m_ObjectName, objectName);
        RegisterRuntimeInitializeAndCleanup::Register(StaticInitialize, StaticDestroy, order, this);
    }
    RuntimeStatic(const RuntimeStatic&) = delete;
    RuntimeStatic& operator=(const RuntimeStatic&) = delete;

    static void StaticInitialize(void* holder) { static_cast<RuntimeStatic*>(holder)->Initialize(); }
    static void StaticDestroy(void* holder) { static_cast<RuntimeStatic*>(holder)->Destroy(); }

    void Initialize()
    {
        if (m_Pointer != nullptr)
            return;
        void* block = malloc_internal(sizeof(T), m_Alignment, m_Label, kAllocateOptionNone, __FILE__, __LINE__);
        if constexpr (kConstructWithLabel)
            m_Pointer = new (block) T(m_Label);
        else
            m_Pointer = new (block) T();
    }

    void Destroy()
    {
        if (m_Pointer == nullptr)
            return;
        m_Pointer->~T();
        free_alloc_internal(m_Pointer, m_Label);
        m_Pointer = nullptr;
    }

    bool IsNull() const { return m_Pointer == nullptr; }
    T* Get() const { return m_Pointer; }
    T* operator->() const { return m_Pointer; }
    T& operator*() const { return *m_Pointer; }
    MemLabelId GetLabel() const { return m_Label; }

private:
    static void CopyName(char (&target)[kNameLength], const char* name)
    {
        std::size_t i = 0;
        if (name != nullptr)
            for (; i < kNameLength - 1 && name[i] != '\0'; ++i)
                target[i] = name[i];
        for (; i < kNameLength; ++i)
            target[i] = '\0';
    }

    T* m_Pointer;
    MemLabelId m_Label;
    std::uint64_t m_Alignment;
    char m_AreaName[kNameLength];
    char m_ObjectName[kNameLength];
};
