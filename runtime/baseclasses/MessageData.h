#pragma once
// What travels with a message: the parameter's type record, one pointer-sized word that
// holds an int, a float or a bool itself and a pointer to any other value, and the
// parameter's managed form. A message without parameter carries all three as zero.

#include "runtime/baseclasses/RTTI.h"
#include "runtime/mono/ScriptingRuntimeStandIn.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

struct MessageData
{
    const Plenx::Type* type = nullptr;
    std::intptr_t data = 0;
    ScriptingObjectPtr scriptParameter = nullptr;

    MessageData() = default;

    // An int, float or bool is stored in the word; a pointer as the pointer.
    template <typename T> void SetData(T value, const Plenx::Type* valueType)
    {
        static_assert(sizeof(T) <= sizeof(data), "a message parameter fits one word; pass larger values by pointer");
        type = valueType;
        data = 0;
        if constexpr (std::is_pointer_v<T>)
            data = reinterpret_cast<std::intptr_t>(value);
        else
            std::memcpy(&data, &value, sizeof(T));
    }
    template <typename T> T GetData() const
    {
        if constexpr (std::is_pointer_v<T>)
            return reinterpret_cast<T>(data);
        else
        {
            T value;
            std::memcpy(&value, &data, sizeof(T));
            return value;
        }
    }
};

// A message callback: the receiver (a component of the registering class), the message
// ID and the data.
typedef void (*MessageCallback)(void* receiver, int messageID, MessageData& data);
// Whether a receiver handles a message, asked of classes with a general callback.
typedef bool (*CanHandleMessageCallback)(void* receiver, int messageID, MessageData& data);
