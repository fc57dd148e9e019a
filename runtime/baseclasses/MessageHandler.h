#pragma once
// The process-wide message tables: one forwarder per runtime type index and the
// supported-messages bit set, where bit (message ID x type count + runtime type index) is
// 1 exactly when components of that class handle that message, so that a sender decides
// with one bit test. Classes register their callbacks in their initialise hooks;
// ResolveCallbacks then lets each class inherit its nearest ancestor's callbacks and
// builds the bit set once. Main thread only; read-only after start-up.

#include "runtime/baseclasses/MessageForwarder.h"
#include "runtime/baseclasses/MessageIdentifier.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/DynamicBitset.h"

#include <cstdint>

class MessageHandler
{
public:
    explicit MessageHandler(MemLabelId label);

    static MessageHandler& Get();

    // Stores the root type (the engine passes Object) and numbers the messages.
    void Initialize(const Plenx::Type* root);
    void RegisterMessageCallback(const Plenx::Type* type, const MessageIdentifier& message, MessageCallback callback,
                                 const Plenx::Type* parameterType);
    // The general callback of a class and its can-handle test.
    void RegisterAllMessagesCallback(const Plenx::Type* type, MessageCallback callback,
                                     CanHandleMessageCallback canHandle);
    // Inheritance, then the bit set; a callback whose parameter type differs from the
    // message's is reported and the message left unsupported for that class.
    void ResolveCallbacks();
    void Cleanup();

    bool HasMessageCallback(std::uint32_t typeIndex, int messageID) const
    {
        const std::size_t bit = static_cast<std::size_t>(messageID) * m_TypeCount + typeIndex;
        return typeIndex < m_TypeCount && bit < m_SupportedMessages.size() && m_SupportedMessages.test(bit);
    }
    // The dispatch rule on the forwarder of the type index.
    void HandleMessage(void* receiver, std::uint32_t typeIndex, int messageID, MessageData& data) const
    {
        m_Forwarders[typeIndex].HandleMessage(receiver, messageID, data);
    }
    bool WillHandleMessage(void* receiver, std::uint32_t typeIndex, const MessageIdentifier& message) const;
    const MessageForwarder* GetMessageForwarder(std::uint32_t typeIndex) const
    {
        return typeIndex < m_Forwarders.size() ? &m_Forwarders[typeIndex] : nullptr;
    }

    std::uint32_t GetTypeCount() const { return m_TypeCount; }
    std::uint32_t GetMessageCount() const { return m_MessageCount; }

    static const MessageIdentifier& MessageIDToMessageIdentifier(int messageID);

private:
    void GrowForwarders(const Plenx::Type* type);

    const Plenx::Type* m_RootType;
    dynamic_bitset m_SupportedMessages;
    dynamic_array<MessageForwarder> m_Forwarders;
    std::uint32_t m_TypeCount;
    std::uint32_t m_MessageCount;
};
