#pragma once
// Messages: named notifications that engine code sends to the components of a game
// object. Each message is one static MessageIdentifier, declared by the subsystem that
// sends it. Identifiers collect themselves at start-up; the message handler then sorts and
// numbers them (masked messages first, each group by name), so message IDs follow from the
// set of declared messages and are never stored.
//
// Main thread only: registration and numbering happen during start-up.

#include "runtime/baseclasses/RTTI.h"
#include "runtime/containers/DynamicArray.h"

#include <cstdint>

class MessageIdentifier
{
public:
    enum Options : std::uint32_t
    {
        kNoOptions = 0,
        // The general script handler may receive it.
        kScriptMessage = 1,
        // Script behaviours receive it only while enabled.
        kEnabledReceiversOnly = 4,
        // Components report a 32-bit mask of the masked messages they implement.
        kMaskedMessage = 8,
    };

    typedef dynamic_array<MessageIdentifier*> RegisteredMessages;

    // Registers the identifier with the next runtime start (and every start after it).
    MessageIdentifier(const char* name, std::uint32_t options, const Plenx::Type* parameterType = nullptr,
                      const char* scriptParameterTypeName = nullptr);
    ~MessageIdentifier();
    MessageIdentifier(const MessageIdentifier&) = delete;
    MessageIdentifier& operator=(const MessageIdentifier&) = delete;

    const char* name;
    // For messages whose native parameter is an int: the type scripts receive it as.
    const char* scriptParameterTypeName;
    const Plenx::Type* parameterType;
    std::uint32_t options;
    // -1 until numbered; then the position in the registered list.
    std::int32_t messageID;

    // Every identifier, in registration order until numbered, then in ID order. Exists
    // while the runtime is started.
    static RegisteredMessages& GetRegisteredMessages();
    // The number of masked messages; they take IDs 0 to count - 1.
    static int GetOptimizedMessageCount();
    // Reports conflicting duplicate definitions, then sorts and numbers the messages.
    static void CheckIntegrity();

private:
    std::uint64_t m_RegistrationToken;
};
