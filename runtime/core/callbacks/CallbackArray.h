#pragma once
// Fixed-capacity callback lists: the engine-wide event lists, the module manager's lists
// and the device-event and resolution callbacks are all of this one kind.
//
// A list is a fixed array of kMaxCallback entries inside its owner, so registering and
// invoking never allocate and a list can live in constant-initialised static storage
// (static constructors may log before main, and logging invokes a list). Entries run in
// registration order. An entry is a plain function, or a function that receives a user
// pointer as its first argument.
//
// A list may change while it is being invoked: an entry appended by a callback runs later
// in the same pass, and removing any entry (the running one included) never makes the
// pass skip the entry after it. Every pass in progress keeps its cursor on the stack and
// the list moves the cursors of its passes when it removes an entry.
//
// No lock: a list is used on one thread at a time (ThreadSafeCallbackArray.h adds one).

#include <cstdint>

inline constexpr unsigned kMaxCallback = 65;

// Logs "Callback registration failed. Increase kMaxCallback." as an error.
void ReportCallbackRegistrationFailed();

template <typename TFunction, typename TFunctionWithUserData>
class CallbackArrayBase
{
public:
    typedef TFunction FunctionType;
    typedef TFunctionWithUserData FunctionWithUserDataType;

    struct Entry
    {
        // Either form, converted back to its own type when called.
        void (*function)() = nullptr;
        void* userData = nullptr;
        bool withUserData = false;
    };

    constexpr CallbackArrayBase() = default;
    CallbackArrayBase(const CallbackArrayBase&) = delete;
    CallbackArrayBase& operator=(const CallbackArrayBase&) = delete;

    // Appends the function; false (with the error logged) when the list is full.
    bool Register(TFunction function) { return Append(Erase(function), nullptr, false); }
    // Appends the user-data form; the function receives userData first.
    bool Register(TFunctionWithUserData function, void* userData) { return Append(Erase(function), userData, true); }
    // The full form: a given plain function is stored as plain (keeping the user data for
    // matching), otherwise the user-data function is stored.
    bool Register(TFunction function, TFunctionWithUserData functionWithUserData, void* userData)
    {
        if (function != nullptr)
            return Append(Erase(function), userData, false);
        return Append(Erase(functionWithUserData), userData, true);
    }

    // Removes the first entry with this function and user data; later entries move down
    // and keep their order. Nothing when none matches.
    void Unregister(TFunction function, void* userData = nullptr) { Remove(Erase(function), userData); }
    void Unregister(TFunctionWithUserData function, void* userData) { Remove(Erase(function), userData); }

    bool IsRegistered(TFunction function, void* userData = nullptr) const { return Find(Erase(function), userData) >= 0; }
    bool IsRegistered(TFunctionWithUserData function, void* userData) const
    {
        return Find(Erase(function), userData) >= 0;
    }

    // Calls every entry in order with the arguments (user-data entries get their user data
    // first). The count and each entry are read anew before each call. Nothing is caught;
    // a pass that unwinds still leaves the list consistent.
    template <typename... TArgs>
    void Invoke(TArgs&&... args)
    {
        ActivePass pass(*this);
        while (pass.next < m_Count)
        {
            const Entry entry = m_Entries[pass.next++];
            if (entry.withUserData)
                reinterpret_cast<TFunctionWithUserData>(entry.function)(entry.userData, args...);
            else
                reinterpret_cast<TFunction>(entry.function)(args...);
        }
    }

    unsigned GetNumRegistered() const { return m_Count; }
    const Entry& GetEntry(unsigned index) const { return m_Entries[index]; }

private:
    // The cursor of one pass: the index of the next entry to call. The list holds it only
    // while the pass runs (the destructor unlinks it), which the compiler's dangling-pointer
    // analysis cannot see.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
    struct ActivePass
    {
        explicit ActivePass(CallbackArrayBase& list) : owner(list), outer(list.m_Passes) { list.m_Passes = this; }
        ~ActivePass() { owner.m_Passes = outer; }
        ActivePass(const ActivePass&) = delete;
        ActivePass& operator=(const ActivePass&) = delete;

        CallbackArrayBase& owner;
        ActivePass* outer;
        unsigned next = 0;
    };
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

    template <typename F> static void (*Erase(F function))()
    {
        return reinterpret_cast<void (*)()>(function);
    }

    bool Append(void (*function)(), void* userData, bool withUserData)
    {
        if (m_Count >= kMaxCallback)
        {
            ReportCallbackRegistrationFailed();
            return false;
        }
        Entry& entry = m_Entries[m_Count];
        entry.function = function;
        entry.userData = userData;
        entry.withUserData = withUserData;
        ++m_Count;
        return true;
    }

    // The with-user-data flag is not compared.
    int Find(void (*function)(), void* userData) const
    {
        for (unsigned i = 0; i < m_Count; ++i)
            if (m_Entries[i].function == function && m_Entries[i].userData == userData)
                return static_cast<int>(i);
        return -1;
    }

    void Remove(void (*function)(), void* userData)
    {
        const int found = Find(function, userData);
        if (found < 0)
            return;
        const unsigned index = static_cast<unsigned>(found);
        for (unsigned j = index + 1; j < m_Count; ++j)
            m_Entries[j - 1] = m_Entries[j];
        --m_Count;
        m_Entries[m_Count] = Entry();
        // An entry at or before a pass's cursor has already run: the cursor follows the
        // entries that moved down onto it.
        for (ActivePass* pass = m_Passes; pass != nullptr; pass = pass->outer)
            if (index < pass->next)
                --pass->next;
    }

    Entry m_Entries[kMaxCallback] = {};
    unsigned m_Count = 0;
    ActivePass* m_Passes = nullptr;
};

// Lists named by the number of arguments of their callbacks.
typedef CallbackArrayBase<void (*)(), void (*)(void* userData)> CallbackArray;
template <typename A1>
using CallbackArray1 = CallbackArrayBase<void (*)(A1), void (*)(void* userData, A1)>;
template <typename A1, typename A2>
using CallbackArray2 = CallbackArrayBase<void (*)(A1, A2), void (*)(void* userData, A1, A2)>;
template <typename A1, typename A2, typename A3>
using CallbackArray3 = CallbackArrayBase<void (*)(A1, A2, A3), void (*)(void* userData, A1, A2, A3)>;
template <typename A1, typename A2, typename A3, typename A4>
using CallbackArray4 = CallbackArrayBase<void (*)(A1, A2, A3, A4), void (*)(void* userData, A1, A2, A3, A4)>;
template <typename A1, typename A2, typename A3, typename A4, typename A5>
using CallbackArray5 =
    CallbackArrayBase<void (*)(A1, A2, A3, A4, A5), void (*)(void* userData, A1, A2, A3, A4, A5)>;
