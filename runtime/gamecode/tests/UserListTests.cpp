/*
 * Tests UserList and UserListNode: two-sided links, their back records, swap-with-last removal,
 * clearing from either side, and message delivery. The fixture produces five holders, each owning
 * one list and one node. HolderReceives records each delivery and then runs the holder's optional
 * action, which lets a receiver change the list during a send. ExpectConsistent checks that each
 * link's partner entry points back at the same list and index.
 */
#include "runtime/gamecode/UserList.h"

#include "runtime/baseclasses/MessageHandler.h"
#include "runtime/baseclasses/NamedObject.h"
#include "runtime/gamecode/tests/GameCodeTestFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

// An object with one list and one node, whose message handler records the order of
// delivery and may run an action of the test.
class UserListHolder : public NamedObject
{
    PLX_DECLARE_OBJECT(UserListHolder, NamedObject)
    UserListHolder(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode), m_List(this), m_Node(this) {}

    UserList m_List;
    UserListNode m_Node;
    std::function<void()> m_OnMessage;

    // Shared by all holders; it is cleared in SetUp and before each case.
    static inline std::vector<UserListHolder*> s_Received;
};
PLX_IMPLEMENT_CLASS(UserListHolder, 9310, kClassNoFlags)

namespace
{
MessageIdentifier kUserListTestMessage("OnUserListTestMessage", MessageIdentifier::kNoOptions);

void HolderReceives(void* receiver, int, MessageData&)
{
    UserListHolder* holder = static_cast<UserListHolder*>(receiver);
    UserListHolder::s_Received.push_back(holder);
    // The holder is recorded before its action runs, so it counts as received even if the action
    // unlinks it.
    if (holder->m_OnMessage)
        holder->m_OnMessage();
}

// Every link of the list is mirrored by its back record.
void ExpectConsistent(UserList& list)
{
    for (int i = 0; i < list.size(); ++i)
    {
        // GetEntryInOther(i) reads the partner's record of link i.
        const UserListEntry& back = list.GetEntryInOther(i);
        EXPECT_EQ(back.partner, &list) << "link " << i;
        EXPECT_EQ(back.indexInPartner, i) << "link " << i;
    }
}

class UserLists : public plenxtest::GameCodeObjectModelTest
{
protected:
    void RegisterExtraClasses() override { RegisterClass<UserListHolder>(); }
    void RegisterMessageCallbacks() override
    {
        MessageHandler::Get().RegisterMessageCallback(TypeOf<UserListHolder>(), kUserListTestMessage, HolderReceives,
                                                      nullptr);
    }
    void SetUp() override
    {
        plenxtest::ObjectModelTest::SetUp();
        UserListHolder::s_Received.clear();
        for (UserListHolder*& holder : m_Holders)
            holder = Object::Produce<UserListHolder>();
    }
    void TearDown() override
    {
        for (UserListHolder* holder : m_Holders)
            DestroySingleObject(holder);
        plenxtest::ObjectModelTest::TearDown();
    }

    UserListHolder* m_Holders[5] = {};
};

TEST_F(UserLists, ClearingEitherSideOfLinkedListsEmptiesBoth)
{
    for (const bool clearFirst : {true, false})
    {
        UserList& a = m_Holders[0]->m_List;
        UserList& b = m_Holders[1]->m_List;
        UserList& c = m_Holders[2]->m_List;
        a.AddUser(b);
        a.AddUser(c);
        b.AddUser(c);
        // a now holds b, c, b (size 3), and b holds a, c, a (size 3).
        a.AddUser(b); // a second pair of the same two lists
        ASSERT_EQ(a.size(), 3);
        ASSERT_EQ(b.size(), 3);
        ExpectConsistent(a);
        ExpectConsistent(b);
        ExpectConsistent(c);

        (clearFirst ? a : b).Clear();
        UserList& cleared = clearFirst ? a : b;
        UserList& other = clearFirst ? b : a;
        EXPECT_EQ(cleared.size(), 0);
        // A capacity of 0 shows that Clear releases the storage, not just the entries.
        EXPECT_EQ(cleared.capacity(), 0u);
        EXPECT_EQ(other.size(), 1) << "only the link with c is left";
        EXPECT_EQ(other.GetPartnerOwner(0), m_Holders[2]);
        ExpectConsistent(other);
        ExpectConsistent(c);
        // Everything is cleared so the next iteration starts from empty lists.
        a.Clear();
        b.Clear();
        c.Clear();
    }
}

TEST_F(UserLists, NodeMovesToItsNewListAndTheOldListStaysConsistent)
{
    UserList& a = m_Holders[0]->m_List;
    UserList& b = m_Holders[1]->m_List;
    a.AddUser(m_Holders[2]->m_Node);
    a.AddUser(m_Holders[3]->m_Node);
    a.AddUser(b);
    a.AddUser(m_Holders[4]->m_Node);

    // Before this, a is [h2, h3, b, h4]. Moving h2's node to b removes it from a's slot 0, and the
    // last link, h4, fills that slot, giving [h4, h3, b]. In b, the node follows the link to a, so
    // it lands at index 1.
    b.AddUser(m_Holders[2]->m_Node);
    EXPECT_EQ(m_Holders[2]->m_Node.GetList(), &b);
    EXPECT_EQ(m_Holders[2]->m_Node.GetIndex(), 1);
    EXPECT_EQ(a.size(), 3);
    EXPECT_EQ(a.GetPartnerOwner(0), m_Holders[4]) << "the last link moved into the freed slot";
    ExpectConsistent(a);
    ExpectConsistent(b);

    // Adding a node to the list it is in moves it to the end.
    a.AddUser(m_Holders[4]->m_Node);
    EXPECT_EQ(a.size(), 3);
    EXPECT_EQ(m_Holders[4]->m_Node.GetIndex(), 2);
    ExpectConsistent(a);

    // Removing h3 at index 1 moves h4 into that slot, giving [b, h4].
    m_Holders[3]->m_Node.Clear();
    EXPECT_FALSE(m_Holders[3]->m_Node.IsInList());
    EXPECT_EQ(m_Holders[3]->m_Node.GetIndex(), -1);
    EXPECT_EQ(a.size(), 2);
    ExpectConsistent(a);

    // Clearing b drops its link to a, leaving a with h4, and unlinks h2's node.
    b.Clear();
    EXPECT_FALSE(m_Holders[2]->m_Node.IsInList());
    EXPECT_EQ(a.size(), 1);
    a.Clear();
    EXPECT_FALSE(m_Holders[4]->m_Node.IsInList());
}

TEST_F(UserLists, RemovingALinkMovesTheLastIntoItsSlot)
{
    UserList& a = m_Holders[0]->m_List;
    a.AddUser(m_Holders[1]->m_List);
    a.AddUser(m_Holders[2]->m_Node);
    a.AddUser(m_Holders[3]->m_List);

    // The caller unlinks the partner side itself.
    m_Holders[2]->m_Node.Clear();
    EXPECT_EQ(a.size(), 2);
    EXPECT_EQ(a.GetPartnerOwner(1), m_Holders[3]);
    EXPECT_EQ(m_Holders[3]->m_List[0].indexInPartner, 1) << "the moved link's partner points at its new slot";
    ExpectConsistent(a);

    // RemoveIndex removes only its own side, so both sides are removed by hand. Index 1 is a's
    // last link, so nothing moves.
    m_Holders[3]->m_List.RemoveIndex(0);
    a.RemoveIndex(1);
    EXPECT_EQ(a.size(), 1);
    EXPECT_EQ(a.GetPartnerOwner(0), m_Holders[1]) << "removing the last link moves nothing";
    ExpectConsistent(a);
    a.Clear();
}

TEST_F(UserLists, ListLinkedToItselfClearsCleanly)
{
    UserList& a = m_Holders[0]->m_List;
    a.AddUser(m_Holders[1]->m_Node);
    a.AddUser(a);
    ExpectConsistent(a);
    a.Clear();
    EXPECT_EQ(a.size(), 0);
    EXPECT_FALSE(m_Holders[1]->m_Node.IsInList());
}

TEST_F(UserLists, MessagesReachPartnersInReverseOrderOfLinking)
{
    UserList& sender = m_Holders[0]->m_List;
    sender.AddUser(m_Holders[1]->m_Node);
    sender.AddUser(m_Holders[2]->m_List);
    sender.AddUser(m_Holders[3]->m_Node);
    // The walk goes from the last link to the first: h3, h2, h1.
    sender.SendMessage(kUserListTestMessage);
    EXPECT_EQ(UserListHolder::s_Received, (std::vector<UserListHolder*>{m_Holders[3], m_Holders[2], m_Holders[1]}));
    sender.Clear();
}

TEST_F(UserLists, ReceiversThatRemoveLinksEndOrShortenTheWalk)
{
    UserList& sender = m_Holders[0]->m_List;
    struct Case
    {
        const char* what;
        std::function<void()> action;
        std::vector<UserListHolder*> expected;
    };
    // Each case starts with the sender holding [h1, h3, h4], so holder 4 receives first and runs
    // the action.
    const Case cases[] = {
        {"the receiver clears the sending list", [&] { sender.Clear(); }, {m_Holders[4]}},
        // After the first receiver the list holds one link; the walk must go on at index 0
        // and not read the freed slot 1 (which still names holder 3).
        {"the receiver removes itself and the link before it",
         [&] {
             m_Holders[4]->m_Node.Clear();
             m_Holders[3]->m_Node.Clear();
         },
         {m_Holders[4], m_Holders[1]}},
        {"the receiver links more partners", [&] { sender.AddUser(m_Holders[2]->m_Node); },
         {m_Holders[4], m_Holders[3], m_Holders[1]}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        UserListHolder::s_Received.clear();
        sender.AddUser(m_Holders[1]->m_Node);
        sender.AddUser(m_Holders[3]->m_Node);
        sender.AddUser(m_Holders[4]->m_Node);
        // Only holder 4, the first receiver, has an action. It is cleared right after the send so
        // it cannot affect later cases.
        m_Holders[4]->m_OnMessage = c.action;
        sender.SendMessage(kUserListTestMessage);
        m_Holders[4]->m_OnMessage = nullptr;
        EXPECT_EQ(UserListHolder::s_Received, c.expected);
        ExpectConsistent(sender);
        // Clearing here lets each case rebuild the same three links.
        sender.Clear();
    }
}
} // namespace
