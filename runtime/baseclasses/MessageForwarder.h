#pragma once
// The message callbacks of one class, indexed by message ID, with the parameter type each
// callback expects, and the class's general callback (which receives the messages it has
// no own callback for) with its can-handle test.

#include "runtime/baseclasses/MessageData.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/ElementTraits.h"

class MessageIdentifier;

class MessageForwarder
{
public:
    explicit MessageForwarder(MemLabelId label = kMemPermanent);
    MessageForwarder(const MessageForwarder& other, MemLabelId label);
    MessageForwarder(const MessageForwarder& other) = default;
    MessageForwarder(MessageForwarder&& other) noexcept = default;
    MessageForwarder& operator=(const MessageForwarder& other) = default;
    MessageForwarder& operator=(MessageForwarder&& other) noexcept = default;

    // The class's own callback for the ID, or else its general callback. Called only
    // after the supported bit said yes.
    void HandleMessage(void* receiver, int messageID, MessageData& data) const;
    // True when the class has a callback for the message; otherwise, for a message scripts
    // may receive and a class with a general callback, the can-handle test's answer.
    bool WillHandleMessage(void* receiver, const MessageIdentifier& message) const;

    void RegisterMessageCallback(int messageID, MessageCallback callback, const Plenx::Type* parameterType);
    void RegisterAllMessagesCallback(MessageCallback callback, CanHandleMessageCallback canHandle);

    // Takes the base's callback and parameter type at every ID this class has none for,
    // and the base's general callback and its can-handle test when this class has none.
    void AddBaseMessages(const MessageForwarder& base);
    void Clear();

    MessageCallback GetMessageCallback(int messageID) const
    {
        return static_cast<std::size_t>(messageID) < m_SupportedMessages.size() ? m_SupportedMessages[messageID]
                                                                                : nullptr;
    }
    const Plenx::Type* GetMessageParameterType(int messageID) const
    {
        return static_cast<std::size_t>(messageID) < m_SupportedMessageParameters.size()
                   ? m_SupportedMessageParameters[messageID]
                   : nullptr;
    }
    MessageCallback GetGeneralMessageCallback() const { return m_GeneralMessage; }
    CanHandleMessageCallback GetCanHandleGeneralMessageCallback() const { return m_CanHandleGeneralMessage; }

private:
    dynamic_array<MessageCallback> m_SupportedMessages;
    dynamic_array<const Plenx::Type*> m_SupportedMessageParameters;
    MessageCallback m_GeneralMessage;
    CanHandleMessageCallback m_CanHandleGeneralMessage;
};

namespace core
{
template <> struct takes_container_label<MessageForwarder> : std::true_type
{
};
} // namespace core
