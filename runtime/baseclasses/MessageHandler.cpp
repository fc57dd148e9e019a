/*
 * Builds and serves the process-wide message dispatch tables through a permanent static reached by
 * Get. Initialize stores the root type and numbers the messages, which must come first because
 * registration drops messages whose ID is still negative. Classes then register into the forwarder
 * at their runtime type index; ResolveCallbacks merges the ancestors' callbacks and sets one
 * support bit per message and type, laid out message-major. Cleanup empties the tables.
 */
#include "runtime/baseclasses/MessageHandler.h"

#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

#include <algorithm>

namespace
{
RuntimeStatic<MessageHandler, true> s_MessageHandler(kMemPermanent);

// Longest error text logged for one parameter-type mismatch.
constexpr std::size_t kMaxMismatchMessageLength = 4095;
} // namespace

MessageHandler::MessageHandler(MemLabelId label)
    : m_RootType(nullptr), m_SupportedMessages(label), m_Forwarders(label), m_TypeCount(0), m_MessageCount(0)
{
}

MessageHandler& MessageHandler::Get()
{
    return *s_MessageHandler;
}

void MessageHandler::Initialize(const Plenx::Type* root)
{
    m_RootType = root;
    MessageIdentifier::CheckIntegrity();
}

void MessageHandler::GrowForwarders(const Plenx::Type* type)
{
    // Also covers the root's whole range: a root at index 0 with 300 descendants gives 300
    // forwarders, so later registrations seldom need to grow the array again.
    std::size_t needed = static_cast<std::size_t>(type->GetRuntimeTypeIndex()) + 1;
    if (m_RootType != nullptr)
        needed = std::max<std::size_t>(needed, static_cast<std::size_t>(m_RootType->GetRuntimeTypeIndex()) +
                                                   m_RootType->GetDescendantCount());
    if (m_Forwarders.size() < needed)
        m_Forwarders.resize_initialized(needed);
}

void MessageHandler::RegisterMessageCallback(const Plenx::Type* type, const MessageIdentifier& message,
                                             MessageCallback callback, const Plenx::Type* parameterType)
{
    AssertMsg(message.messageID >= 0, "A message callback is registered before the messages are numbered");
    // Checked again after the assert so that a message still unnumbered (-1), or a type without a
    // runtime index, is ignored instead of indexing out of range.
    if (message.messageID < 0 || type->GetRuntimeTypeIndex() == RTTI::kUndefinedRuntimeTypeIndex)
        return;
    GrowForwarders(type);
    m_Forwarders[type->GetRuntimeTypeIndex()].RegisterMessageCallback(message.messageID, callback, parameterType);
}

void MessageHandler::RegisterAllMessagesCallback(const Plenx::Type* type, MessageCallback callback,
                                                 CanHandleMessageCallback canHandle)
{
    if (type->GetRuntimeTypeIndex() == RTTI::kUndefinedRuntimeTypeIndex)
        return;
    GrowForwarders(type);
    m_Forwarders[type->GetRuntimeTypeIndex()].RegisterAllMessagesCallback(callback, canHandle);
}

void MessageHandler::ResolveCallbacks()
{
    const std::uint32_t typeCount = static_cast<std::uint32_t>(m_Forwarders.size());
    // Bounded by both counts, so only types that have a forwarder and a runtime record are merged.
    for (std::uint32_t i = 0; i < typeCount && i < RTTI::GetRuntimeTypeCount(); ++i)
    {
        const Plenx::Type* type = RTTI::GetRuntimeTypeAtIndex(i);
        // Walks from the direct base upward and merges every ancestor's own registrations, so the
        // result does not depend on whether an ancestor was merged earlier in this loop.
        for (const Plenx::Type* ancestor = type->GetBaseClass(); ancestor != nullptr;
             ancestor = ancestor->GetBaseClass())
        {
            const std::uint32_t ancestorIndex = ancestor->GetRuntimeTypeIndex();
            // An ancestor beyond the forwarder array registered nothing, so it is skipped.
            if (ancestorIndex < typeCount)
                m_Forwarders[i].AddBaseMessages(m_Forwarders[ancestorIndex]);
        }
    }

    const MessageIdentifier::RegisteredMessages& messages = MessageIdentifier::GetRegisteredMessages();
    m_MessageCount = static_cast<std::uint32_t>(messages.size());
    m_TypeCount = typeCount;
    // Shrinking to 0 first makes the next resize clear every bit rather than keep old ones.
    m_SupportedMessages.resize(0);
    // For example, 40 messages and 300 types give 12000 bits.
    m_SupportedMessages.resize(static_cast<std::size_t>(m_MessageCount) * m_TypeCount, false);

    for (std::uint32_t t = 0; t < m_TypeCount; ++t)
    {
        const MessageForwarder& forwarder = m_Forwarders[t];
        for (std::uint32_t m = 0; m < m_MessageCount; ++m)
        {
            const MessageIdentifier& message = *messages[m];
            // m serves as the message ID because CheckIntegrity set each ID to its position in the
            // registered list.
            const bool ownCallback = forwarder.GetMessageCallback(static_cast<int>(m)) != nullptr;
            // A general callback supports only script messages here, without asking its can-handle
            // test, unlike WillHandleMessage.
            bool supported = ownCallback || (forwarder.GetGeneralMessageCallback() != nullptr &&
                                             (message.options & MessageIdentifier::kScriptMessage) != 0);
            if (supported && ownCallback)
            {
                const Plenx::Type* expected = forwarder.GetMessageParameterType(static_cast<int>(m));
                // Parameter types are compared as type-record pointers; inherited own callbacks
                // are checked too, since they were merged above.
                if (expected != message.parameterType)
                {
                    core::string text = Format(
                        "The message: %s in the class with type index: %d uses a parameter type that is different "
                        "from the message's parameter type: %s != %s.",
                        message.name, static_cast<int>(t), expected != nullptr ? expected->GetName() : "null",
                        message.parameterType != nullptr ? message.parameterType->GetName() : "null");
                    if (text.size() > kMaxMismatchMessageLength)
                        text.resize(kMaxMismatchMessageLength);
                    ErrorString(text.c_str());
                    supported = false;
                }
            }
            if (supported)
                m_SupportedMessages.set(static_cast<std::size_t>(m) * m_TypeCount + t);
        }
    }
}

void MessageHandler::Cleanup()
{
    m_RootType = nullptr;
    m_SupportedMessages.resize(0);
    // The forwarder array keeps its size, so GetMessageForwarder still returns the now empty
    // forwarders.
    for (MessageForwarder& forwarder : m_Forwarders)
        forwarder.Clear();
    m_TypeCount = 0;
    m_MessageCount = 0;
}

bool MessageHandler::WillHandleMessage(void* receiver, std::uint32_t typeIndex, const MessageIdentifier& message) const
{
    const MessageForwarder* forwarder = GetMessageForwarder(typeIndex);
    return forwarder != nullptr && forwarder->WillHandleMessage(receiver, message);
}

const MessageIdentifier& MessageHandler::MessageIDToMessageIdentifier(int messageID)
{
    // The ID indexes the list directly, without a range check.
    return *MessageIdentifier::GetRegisteredMessages()[messageID];
}
