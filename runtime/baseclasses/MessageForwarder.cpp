/*
 * Keeps one class's message callbacks in two parallel arrays indexed by message ID, plus a general
 * callback and its can-handle test. Registration grows both arrays together, so an index is valid
 * in one exactly when it is valid in the other. AddBaseMessages fills the gaps from an ancestor,
 * and dispatch prefers the class's own callback over the general one.
 */
#include "runtime/baseclasses/MessageForwarder.h"

#include "runtime/baseclasses/MessageIdentifier.h"

#include <algorithm>

MessageForwarder::MessageForwarder(MemLabelId label)
    : m_SupportedMessages(label), m_SupportedMessageParameters(label), m_GeneralMessage(nullptr),
      m_CanHandleGeneralMessage(nullptr)
{
}

// The copies take the given label, not the source's.
MessageForwarder::MessageForwarder(const MessageForwarder& other, MemLabelId label)
    : m_SupportedMessages(other.m_SupportedMessages, label),
      m_SupportedMessageParameters(other.m_SupportedMessageParameters, label), m_GeneralMessage(other.m_GeneralMessage),
      m_CanHandleGeneralMessage(other.m_CanHandleGeneralMessage)
{
}

void MessageForwarder::HandleMessage(void* receiver, int messageID, MessageData& data) const
{
    MessageCallback callback = GetMessageCallback(messageID);
    if (callback != nullptr)
        callback(receiver, messageID, data);
    else if (m_GeneralMessage != nullptr)
        m_GeneralMessage(receiver, messageID, data);
}

bool MessageForwarder::WillHandleMessage(void* receiver, const MessageIdentifier& message) const
{
    if (GetMessageCallback(message.messageID) != nullptr)
        return true;
    // The general callback counts only for script messages and only with a can-handle test;
    // without the test this answers false even though HandleMessage would call the general
    // callback.
    if (m_GeneralMessage != nullptr && (message.options & MessageIdentifier::kScriptMessage) != 0 &&
        m_CanHandleGeneralMessage != nullptr)
    {
        // There is no real parameter here, so the test receives an all-zero MessageData.
        MessageData empty;
        return m_CanHandleGeneralMessage(receiver, message.messageID, empty);
    }
    return false;
}

void MessageForwarder::RegisterMessageCallback(int messageID, MessageCallback callback,
                                               const Plenx::Type* parameterType)
{
    // ID 5 needs 6 entries; the new entries are null, so IDs without a registration read as having
    // no callback.
    const std::size_t needed = static_cast<std::size_t>(messageID) + 1;
    if (m_SupportedMessages.size() < needed)
    {
        m_SupportedMessages.resize_initialized(needed, nullptr);
        m_SupportedMessageParameters.resize_initialized(needed, nullptr);
    }
    // Registering the same ID again overwrites both the callback and its parameter type.
    m_SupportedMessages[messageID] = callback;
    m_SupportedMessageParameters[messageID] = parameterType;
}

void MessageForwarder::RegisterAllMessagesCallback(MessageCallback callback, CanHandleMessageCallback canHandle)
{
    m_GeneralMessage = callback;
    m_CanHandleGeneralMessage = canHandle;
}

void MessageForwarder::AddBaseMessages(const MessageForwarder& base)
{
    // Growing to the longer length keeps every own entry and leaves room for every base entry.
    const std::size_t length = std::max(m_SupportedMessages.size(), base.m_SupportedMessages.size());
    m_SupportedMessages.resize_initialized(length, nullptr);
    m_SupportedMessageParameters.resize_initialized(length, nullptr);
    for (std::size_t i = 0; i < base.m_SupportedMessages.size(); ++i)
    {
        // Own entries win; because ResolveCallbacks applies ancestors nearest first, the nearest
        // ancestor's callback is kept over farther ones.
        if (m_SupportedMessages[i] == nullptr)
        {
            m_SupportedMessages[i] = base.m_SupportedMessages[i];
            m_SupportedMessageParameters[i] = base.m_SupportedMessageParameters[i];
        }
    }
    // The general callback comes with its can-handle test: one cannot answer for the other.
    if (m_GeneralMessage == nullptr)
    {
        m_GeneralMessage = base.m_GeneralMessage;
        m_CanHandleGeneralMessage = base.m_CanHandleGeneralMessage;
    }
}

void MessageForwarder::Clear()
{
    m_SupportedMessages.clear();
    m_SupportedMessageParameters.clear();
    m_GeneralMessage = nullptr;
    m_CanHandleGeneralMessage = nullptr;
}
