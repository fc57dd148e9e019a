/*
 * Collects every MessageIdentifier into one global list and numbers them. Each constructor
 * registers a runtime-initialize callback that appends the identifier to the list, while the list
 * itself is created and destroyed by a pair registered with order -1. A destructor unregisters its
 * callback and removes the identifier. CheckIntegrity, run from MessageHandler::Initialize,
 * reports definitions of one name that disagree, then sorts and assigns each message its position
 * as its ID, counting the masked ones.
 */
#include "runtime/baseclasses/MessageIdentifier.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/containers/HashMap.h"
#include "runtime/containers/QSortInternal.h"
#include "runtime/containers/String.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

#include <cstring>

namespace
{
MessageIdentifier::RegisteredMessages* s_RegisteredMessages = nullptr;
// Masked messages sort to the front, so they hold IDs 0 up to this count minus one.
int s_OptimizedMessageCount = 0;

void CreateRegisteredMessages(void*)
{
    s_RegisteredMessages = PLX_NEW(MessageIdentifier::RegisteredMessages, kMemDynamicArray)(kMemDynamicArray);
    s_OptimizedMessageCount = 0;
}

void DestroyRegisteredMessages(void*)
{
    plx_delete(s_RegisteredMessages, kMemDynamicArray);
    // Reset to null so identifiers destroyed afterwards skip the removal from the list.
    s_RegisteredMessages = nullptr;
}

RegisterRuntimeInitializeAndCleanup s_RegisteredMessagesCallbacks(CreateRegisteredMessages, DestroyRegisteredMessages,
                                                                  -1);

void AddToRegisteredMessages(void* identifier)
{
    s_RegisteredMessages->push_back(static_cast<MessageIdentifier*>(identifier));
}

bool SameText(const char* a, const char* b)
{
    // Two null names are equal; a null and a non-null name differ.
    if (a == nullptr || b == nullptr)
        return a == b;
    return std::strcmp(a, b) == 0;
}

struct NameHash
{
    // Names are hashed by content, so equal names at different addresses fall into one entry.
    std::uint32_t operator()(const char* name) const { return core::HashString(name, std::strlen(name)); }
};
struct NameEqual
{
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) == 0; }
};

void LogConflict(const char* prefix, const char* name, const char* suffix)
{
    core::string message(prefix, kMemTempAlloc);
    message += name;
    message += suffix;
    ErrorString(message.c_str());
}
} // namespace

MessageIdentifier::MessageIdentifier(const char* name_, std::uint32_t options_, const Plenx::Type* parameterType_,
                                     const char* scriptParameterTypeName_)
    : name(name_), scriptParameterTypeName(scriptParameterTypeName_), parameterType(parameterType_), options(options_),
      messageID(-1)
{
    // The token is kept for unregistering; this identifier is passed as the callback's argument.
    m_RegistrationToken = RegisterRuntimeInitializeAndCleanup::Register(AddToRegisteredMessages, nullptr, 0, this);
}

MessageIdentifier::~MessageIdentifier()
{
    // Unregistering first keeps a pending append from adding an identifier that is being
    // destroyed.
    RegisterRuntimeInitializeAndCleanup::Unregister(m_RegistrationToken);
    if (s_RegisteredMessages != nullptr)
    {
        RegisteredMessages& messages = *s_RegisteredMessages;
        for (std::size_t i = 0; i < messages.size(); ++i)
        {
            if (messages[i] == this)
            {
                // Only the first match is removed; later entries shift down one position.
                messages.erase(messages.begin() + i);
                break;
            }
        }
    }
}

MessageIdentifier::RegisteredMessages& MessageIdentifier::GetRegisteredMessages()
{
    return *s_RegisteredMessages;
}

int MessageIdentifier::GetOptimizedMessageCount()
{
    return s_OptimizedMessageCount;
}

void MessageIdentifier::CheckIntegrity()
{
    RegisteredMessages& messages = *s_RegisteredMessages;

    core::hash_map<const char*, MessageIdentifier*, NameHash, NameEqual> firstByName(kMemTempAlloc);
    for (MessageIdentifier* message : messages)
    {
        // insert keeps the first definition under a name and returns that one for every later
        // duplicate.
        std::pair<decltype(firstByName)::iterator, bool> seen = firstByName.insert(message->name, message);
        if (seen.second)
            continue;
        const MessageIdentifier* first = seen.first->second;
        static const char* const kDefinitionPrefix = "There are conflicting definitions of the message: ";
        static const char* const kDefinitionSuffix =
            ". The parameter of one message has to be the same across all definitions of that message.";
        if (first->parameterType != message->parameterType)
            LogConflict(kDefinitionPrefix, message->name, kDefinitionSuffix);
        // Each disagreement logs separately, so differing in both parameter type and script type
        // name logs two errors.
        if (!SameText(first->scriptParameterTypeName, message->scriptParameterTypeName))
            LogConflict(kDefinitionPrefix, message->name, kDefinitionSuffix);
        if (first->options != message->options)
            LogConflict("There are conflicting options of the message: ", message->name, "");
    }

    // Duplicates stay in the list and each gets an ID of its own.
    qsort_internal::QSort(messages.begin(), messages.end(), static_cast<std::ptrdiff_t>(messages.size()),
                          [](const MessageIdentifier* a, const MessageIdentifier* b)
                          {
                              // Masked messages come before unmasked ones, and names sort by
                              // strcmp within each group: masked "B" precedes unmasked "A".
                              const bool aMasked = (a->options & kMaskedMessage) != 0;
                              const bool bMasked = (b->options & kMaskedMessage) != 0;
                              if (aMasked != bMasked)
                                  return aMasked;
                              return std::strcmp(a->name, b->name) < 0;
                          });

    int masked = 0;
    for (std::size_t i = 0; i < messages.size(); ++i)
    {
        // The ID equals the sorted position, which MessageHandler relies on to index its arrays.
        messages[i]->messageID = static_cast<std::int32_t>(i);
        if (messages[i]->options & kMaskedMessage)
            ++masked;
    }
    s_OptimizedMessageCount = masked;
}
