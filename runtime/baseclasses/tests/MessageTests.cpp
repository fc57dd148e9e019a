/*
 * Checks how message identifiers are numbered and how the message handler maps callbacks to
 * classes. Each fixture builds its own identifiers in its constructor. In the registration hook,
 * which the object-model fixture calls before building indices, each fixture replaces the global
 * list of registered messages with its own, so the numbering sees only those. Messages numbers the
 * 63 declared messages. MessageCallbacks adds callbacks for the transforms, the script class and a
 * camera, routed through free functions that write to g_Received. ConflictingMessages declares one
 * name three ways and expects the conflicts to be logged.
 */
#include "runtime/baseclasses/MessageHandler.h"
#include "runtime/baseclasses/tests/ObjectModelTestFixture.h"
#include "runtime/transform/RectTransform.h"
#include "runtime/transform/Transform.h"
#include "runtime/testing/LogCapture.h"

#include <memory>
#include <string>
#include <vector>

namespace
{
using Options = MessageIdentifier::Options;

// The messages of the whole program as the subsystems that send them declare them. The
// test declares them itself (most of the other subsystems are not linked here); the
// numbering depends only on names and options.
struct DeclaredMessage
{
    const char* name;
    std::uint32_t options;
};
// The table's order is the ID order the numbering must produce. The nine entries first are the
// optimized ones counted below, and the other 54 follow in byte order of their names. So the two
// names starting with a lowercase 'k' come after every name starting with 'O'.
const DeclaredMessage kProgramMessages[] = {
    {"OnAnimatorMove", 13},
    {"OnCollisionEnter", 9},
    {"OnCollisionEnter2D", 9},
    {"OnCollisionExit", 9},
    {"OnCollisionExit2D", 9},
    {"OnCollisionStay", 9},
    {"OnCollisionStay2D", 9},
    {"OnDidVelocityChange", 12},
    {"OnTriggerStay", 9},
    {"OnAnimatorMoveBuiltin", 0},
    {"OnApplicationFocus", 1},
    {"OnApplicationPause", 1},
    {"OnApplicationQuit", 1},
    {"OnBecameInvisible", 1},
    {"OnBecameVisible", 1},
    {"OnBeforeTransformParentChanged", 1},
    {"OnCanvasGroupChanged", 1},
    {"OnCanvasHierarchyChanged", 1},
    {"OnCompositeColliderAdded", 0},
    {"OnCompositeColliderRemoved", 0},
    {"OnConnectedToServer", 1},
    {"OnControllerColliderHit", 1},
    {"OnCullSceneChanged", 0},
    {"OnDidAddComponent", 0},
    {"OnDidModifyAnimatorController", 0},
    {"OnDidModifyMesh", 0},
    {"OnDidModifyMeshBounds", 0},
    {"OnDidModifyMeshDelete", 0},
    {"OnDidModifyMotion", 0},
    {"OnDidRemoveComponent", 0},
    {"OnDisconnectedFromMasterServer", 1},
    {"OnDisconnectedFromServer", 1},
    {"OnFailedToConnectToMasterServer", 1},
    {"OnGridDimensionsChanged", 0},
    {"OnJointBreak", 1},
    {"OnJointBreak2D", 1},
    {"OnLayersChanged", 0},
    {"OnMasterServerEvent", 1},
    {"OnMeshFilterChanged", 0},
    {"OnParticleCollision", 1},
    {"OnParticleSystemStopped", 1},
    {"OnParticleTrigger", 1},
    {"OnPlayerConnected", 1},
    {"OnPlayerDisconnected", 1},
    {"OnPostRender", 5},
    {"OnPreCull", 5},
    {"OnPreRender", 5},
    {"OnRectTransformDimensionsChange", 1},
    {"OnRectTransformRemoved", 1},
    {"OnServerInitialized", 1},
    {"OnSetPolygon2D", 0},
    {"OnSpriteTilingPropertyChange", 0},
    {"OnTerrainChanged", 1},
    {"OnTilemapChanged", 0},
    {"OnTransformChildrenChanged", 1},
    {"OnTransformParentChanged", 1},
    {"OnTriggerEnter", 1},
    {"OnTriggerEnter2D", 1},
    {"OnTriggerExit", 1},
    {"OnTriggerExit2D", 1},
    {"OnTriggerStay2D", 1},
    {"kOnTilemapTileChanged", 0},
    {"kOnTilemapTilePreChange", 0},
};

// The messages that the linked subsystems declare (the game object's and the transform's)
// leave the registered list before it is numbered, and the test's own stay in the order
// it declared them (identifiers of equal start-up order register in no guaranteed order),
// so that a test numbers exactly the messages it declares.
void KeepOnlyTheTestsMessages(const std::vector<MessageIdentifier*>& own)
{
    // The list is global: clearing it drops every identifier the linked subsystems registered at
    // start-up. Pushing the given ones keeps their order, and the numbering then receives that
    // order as is.
    MessageIdentifier::RegisteredMessages& registered = MessageIdentifier::GetRegisteredMessages();
    registered.clear();
    for (MessageIdentifier* message : own)
        registered.push_back(message);
}

class Messages : public plenxtest::ObjectModelTest
{
protected:
    // The object-model fixture calls this before it builds the indices and initialises the message
    // handler. The list must therefore be replaced here for the numbering to see only these
    // messages.
    void RegisterExtraClasses() override
    {
        // The transform classes, whose messages the callbacks of these tests handle.
        RegisterClass<Transform>();
        RegisterClass<UI::RectTransform>();
        std::vector<MessageIdentifier*> own;
        for (const auto& message : m_Messages)
            own.push_back(message.get());
        KeepOnlyTheTestsMessages(own);
    }

    // Declared in an order unlike the numbering: reversed.
    Messages()
    {
        const std::size_t count = sizeof(kProgramMessages) / sizeof(kProgramMessages[0]);
        // i-- > 0 walks from count - 1 down to 0, so the last table entry is declared first; the
        // numbering must still come out in table order.
        for (std::size_t i = count; i-- > 0;)
            m_Messages.push_back(
                std::make_unique<MessageIdentifier>(kProgramMessages[i].name, kProgramMessages[i].options));
    }

    // Linear search by name. An unknown name records a test failure and returns the first
    // identifier, so the caller still gets a reference; the constructor always fills the list with
    // 63 entries.
    MessageIdentifier& Message(const char* name)
    {
        for (const auto& message : m_Messages)
            if (std::string(message->name) == name)
                return *message;
        ADD_FAILURE() << name;
        return *m_Messages[0];
    }

    // Owns the identifiers for the fixture's lifetime; the registered list holds raw pointers into
    // it.
    std::vector<std::unique_ptr<MessageIdentifier>> m_Messages;
};

TEST_F(Messages, AreNumberedMaskedFirstThenByNameInByteOrder)
{
    const std::size_t count = sizeof(kProgramMessages) / sizeof(kProgramMessages[0]);
    ASSERT_EQ(count, 63u);
    ASSERT_EQ(MessageIdentifier::GetRegisteredMessages().size(), count);
    // Only the nine entries at the head of the table count as optimized.
    EXPECT_EQ(MessageIdentifier::GetOptimizedMessageCount(), 9);
    // The table lists the messages in ID order.
    for (std::size_t id = 0; id < count; ++id)
    {
        // ID n must belong to table entry n. This is checked both ways: through the identifier's
        // messageID and through the handler's lookup from ID to identifier.
        EXPECT_EQ(Message(kProgramMessages[id].name).messageID, static_cast<int>(id)) << kProgramMessages[id].name;
        EXPECT_STREQ(MessageHandler::MessageIDToMessageIdentifier(static_cast<int>(id)).name,
                     kProgramMessages[id].name);
    }
    // Spot checks at the borders: the last optimized message, the first message ordered by name,
    // and the last message of all.
    EXPECT_EQ(Message("OnTriggerStay").messageID, 8);
    EXPECT_EQ(Message("OnAnimatorMoveBuiltin").messageID, 9);
    EXPECT_EQ(Message("kOnTilemapTilePreChange").messageID, 62);
}

// ---- Callbacks, inheritance and the supported bit set ---------------------------------

struct Received
{
    // Names of the callbacks invoked, in call order.
    std::vector<std::string> calls;
};
// MessageCallbacks::SetUp sets this and its TearDown clears it; the free callbacks below have no
// other way to reach the fixture.
Received* g_Received = nullptr;

void TransformParentChanged(void* receiver, int, MessageData&)
{
    g_Received->calls.push_back("transform");
}
void RectParentChanged(void* receiver, int, MessageData&)
{
    g_Received->calls.push_back("rect");
}
void ScriptMessage(void* receiver, int messageID, MessageData&)
{
    // Records the numeric message ID, so a test can tell which script message was delivered.
    g_Received->calls.push_back("script " + std::to_string(messageID));
}
// The receiver points to an int holding the one message ID it accepts, and the data must be empty.
// The will-handle checks below steer the answer through that int.
bool ScriptCanHandle(void* receiver, int messageID, MessageData& data)
{
    return data.data == 0 && messageID == *static_cast<int*>(receiver);
}
void JointBreak(void* receiver, int, MessageData&) {}

class MessageCallbacks : public Messages
{
protected:
    // Transform gets callbacks for parent and children changes, and RectTransform overrides the
    // children one with its own. The script class gets one callback for all messages, with
    // ScriptCanHandle as its filter. Camera registers OnJointBreak with an int parameter against
    // the message's float, which must log an error.
    void RegisterMessageCallbacks() override
    {
        MessageHandler& handler = MessageHandler::Get();
        handler.RegisterMessageCallback(TypeOf<Transform>(), Message("OnTransformParentChanged"),
                                        TransformParentChanged, nullptr);
        handler.RegisterMessageCallback(TypeOf<Transform>(), Message("OnTransformChildrenChanged"),
                                        TransformParentChanged, nullptr);
        handler.RegisterMessageCallback(TypeOf<UI::RectTransform>(), Message("OnTransformChildrenChanged"),
                                        RectParentChanged, nullptr);
        handler.RegisterAllMessagesCallback(plenxtest::EngineType("MonoBehaviour"), ScriptMessage, ScriptCanHandle);
        // The expectation is set before the call that logs the error.
        EXPECT_LOG(kLogTypeError, "uses a parameter type that is different from the message's parameter type: "
                                  "int != float.");
        handler.RegisterMessageCallback(plenxtest::EngineType("Camera"), Message("OnJointBreak"), JointBreak,
                                        TypeOf<int>());
    }

    Messages& Base() { return *this; }
    Received m_Received;

    // The float type must be in place before Messages::SetUp, which registers and resolves the
    // callbacks and so compares the parameter types.
    void SetUp() override
    {
        // The float parameter of OnJointBreak, as its sender declares it.
        for (auto& message : m_Messages)
            if (std::string(message->name) == "OnJointBreak")
                message->parameterType = TypeOf<float>();
        // Points the free callbacks at this fixture's m_Received before any of them can run.
        g_Received = &m_Received;
        Messages::SetUp();
    }
    void TearDown() override
    {
        Messages::TearDown();
        g_Received = nullptr;
    }

    // True when the handler holds a callback for the message at the class's runtime type index,
    // whether registered on that class or inherited from an ancestor.
    static bool Supported(const Plenx::Type* type, const MessageIdentifier& message)
    {
        return MessageHandler::Get().HasMessageCallback(type->GetRuntimeTypeIndex(), message.messageID);
    }
};

TEST_F(MessageCallbacks, ClassesInheritTheNearestAncestorsCallbacks)
{
    const MessageIdentifier& parentChanged = Message("OnTransformParentChanged");
    const MessageIdentifier& childrenChanged = Message("OnTransformChildrenChanged");
    EXPECT_TRUE(Supported(TypeOf<Transform>(), parentChanged));
    // RectTransform inherits the parent-changed callback from Transform. Neither the base class
    // Component nor the unrelated Camera has one.
    EXPECT_TRUE(Supported(TypeOf<UI::RectTransform>(), parentChanged));
    EXPECT_FALSE(Supported(TypeOf<Plenx::Component>(), parentChanged));
    EXPECT_FALSE(Supported(plenxtest::EngineType("Camera"), parentChanged));

    // The rect transform's own callback wins over the inherited one.
    MessageHandler& handler = MessageHandler::Get();
    MessageData data;
    // Children changed reaches RectTransform's own callback ("rect") and parent changed reaches
    // the inherited one ("transform"). The receiver is null because neither callback reads it.
    handler.HandleMessage(nullptr, TypeOf<UI::RectTransform>()->GetRuntimeTypeIndex(), childrenChanged.messageID, data);
    handler.HandleMessage(nullptr, TypeOf<UI::RectTransform>()->GetRuntimeTypeIndex(), parentChanged.messageID, data);
    EXPECT_EQ(m_Received.calls, (std::vector<std::string>{"rect", "transform"}));
    // The handler keeps one slot per class derived from Object and one per registered message.
    EXPECT_EQ(handler.GetTypeCount(), TypeOf<Object>()->GetDescendantCount());
    EXPECT_EQ(handler.GetMessageCount(), 63u);
}

TEST_F(MessageCallbacks, TheGeneralScriptCallbackReceivesScriptMessagesOnly)
{
    const Plenx::Type* behaviour = plenxtest::EngineType("MonoBehaviour");
    // The script class is supported exactly for the messages whose options carry kScriptMessage,
    // so the general callback does not claim the others.
    for (const auto& message : m_Messages)
        EXPECT_EQ(Supported(behaviour, *message), (message->options & MessageIdentifier::kScriptMessage) != 0)
            << message->name;

    MessageData data;
    const MessageIdentifier& quit = Message("OnApplicationQuit");
    MessageHandler::Get().HandleMessage(nullptr, behaviour->GetRuntimeTypeIndex(), quit.messageID, data);
    EXPECT_EQ(m_Received.calls, (std::vector<std::string>{"script " + std::to_string(quit.messageID)}));

    // The will-handle rule asks the can-handle test, with empty data, only for script messages.
    int handles = quit.messageID;
    // handles holds the quit message's ID, so ScriptCanHandle accepts. Once it is set to -1 below,
    // the filter refuses.
    EXPECT_TRUE(MessageHandler::Get().WillHandleMessage(&handles, behaviour->GetRuntimeTypeIndex(), quit));
    handles = -1;
    EXPECT_FALSE(MessageHandler::Get().WillHandleMessage(&handles, behaviour->GetRuntimeTypeIndex(), quit));
    // OnDidAddComponent lacks kScriptMessage, so the script class does not handle it whatever the
    // receiver holds.
    EXPECT_FALSE(MessageHandler::Get().WillHandleMessage(&handles, behaviour->GetRuntimeTypeIndex(),
                                                         Message("OnDidAddComponent")));
    // Transform's plain callback answers true although handles is still -1, because the filter
    // belongs to the script callback only.
    EXPECT_TRUE(MessageHandler::Get().WillHandleMessage(&handles, TypeOf<Transform>()->GetRuntimeTypeIndex(),
                                                        Message("OnTransformParentChanged")));
}

TEST_F(MessageCallbacks, ACallbackExpectingAnotherParameterTypeIsNotSupported)
{
    // The refused callback leaves Camera unsupported, and the error names the class by its runtime
    // type index.
    EXPECT_FALSE(Supported(plenxtest::EngineType("Camera"), Message("OnJointBreak")));
    const std::string expected = "The message: OnJointBreak in the class with type index: " +
                                 std::to_string(plenxtest::EngineType("Camera")->GetRuntimeTypeIndex()) +
                                 " uses a parameter type that is different from the message's parameter type: "
                                 "int != float.";
    bool found = false;
    // Any captured log may match; their order is not checked.
    for (const plenxtest::CapturedLog& log : plenxtest::GetCapturedLogs())
        found |= log.message == expected;
    EXPECT_TRUE(found);
}

TEST_F(MessageCallbacks, CleanupEmptiesTheTables)
{
    MessageHandler::Get().Cleanup();
    EXPECT_FALSE(Supported(TypeOf<Transform>(), Message("OnTransformParentChanged")));
    // After Cleanup the handler still returns a forwarder for Transform, but that forwarder holds
    // no callback for the message.
    EXPECT_EQ(MessageHandler::Get()
                  .GetMessageForwarder(TypeOf<Transform>()->GetRuntimeTypeIndex())
                  ->GetMessageCallback(Message("OnTransformParentChanged").messageID),
              nullptr);
}

// ---- Conflicting declarations -------------------------------------------------------------

class ConflictingMessages : public plenxtest::ObjectModelTest
{
protected:
    // The same name three times: the second differs from the first in its options, the third in
    // its parameter type and script type name.
    ConflictingMessages()
        : m_First("OnLayersChanged", MessageIdentifier::kNoOptions),
          m_Second("OnLayersChanged", MessageIdentifier::kScriptMessage),
          m_ThirdWithParameter("OnLayersChanged", MessageIdentifier::kNoOptions, TypeOf<int>(), "NetworkPlayer")
    {
    }
    void SetUp() override
    {
        // All three errors are expected before the base set-up, which numbers the messages and
        // reports the conflicts.
        EXPECT_LOG(kLogTypeError, "There are conflicting options of the message: OnLayersChanged");
        // The third differs from the first in its parameter type and in its script type name.
        EXPECT_LOG(kLogTypeError, "There are conflicting definitions of the message: OnLayersChanged. The parameter of "
                                  "one message has to be the same across all definitions of that message.");
        EXPECT_LOG(kLogTypeError, "There are conflicting definitions of the message: OnLayersChanged");
        plenxtest::ObjectModelTest::SetUp();
    }
    void RegisterExtraClasses() override
    {
        // The three members become the only registered messages.
        KeepOnlyTheTestsMessages({&m_First, &m_Second, &m_ThirdWithParameter});
    }

    MessageIdentifier m_First;
    MessageIdentifier m_Second;
    MessageIdentifier m_ThirdWithParameter;
};

TEST_F(ConflictingMessages, AreReportedAndEachKeepsItsOwnID)
{
    EXPECT_EQ(MessageIdentifier::GetRegisteredMessages().size(), 3u);
    // Each identifier keeps a separate ID; sorting makes the check independent of which one got
    // which.
    std::vector<int> ids = {m_First.messageID, m_Second.messageID, m_ThirdWithParameter.messageID};
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int>{0, 1, 2}));
    // None of the three counts as optimized.
    EXPECT_EQ(MessageIdentifier::GetOptimizedMessageCount(), 0);
}
} // namespace
