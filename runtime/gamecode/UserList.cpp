/*
 * Keeps the two sides of each link in step. Every removal goes through RemoveIndex, which
 * swap-removes an entry and rewrites the moved link's back record through GetEntryInOther, so both
 * sides keep agreeing on indices. A node's Clear, a node being re-added, a list's Clear and a
 * partner list's removals all end there. SendMessage walks the entries backwards and clamps its
 * cursor, since receivers may shrink the list mid-walk.
 */
#include "runtime/gamecode/UserList.h"

#include "runtime/baseclasses/GameObject.h"
#include "runtime/baseclasses/MessageData.h"
#include "runtime/logging/LogAssert.h"

void UserListNode::Clear()
{
    // Not in a list: nothing to undo.
    if (m_Record.partner == nullptr)
        return;
    // The list drops this link and repairs whichever link it moves into the freed slot; the record
    // is reset only afterwards.
    GetList()->RemoveIndex(m_Record.indexInPartner);
    m_Record.partner = nullptr;
    m_Record.indexInPartner = -1;
}

UserListEntry& UserList::GetEntryInOther(int index)
{
    const UserListEntry& entry = m_Entries[index];
    // -1 marks a node partner, whose own record is the back link.
    if (entry.indexInPartner == -1)
        return static_cast<UserListNode*>(entry.partner)->m_Record;
    return static_cast<UserList*>(entry.partner)->m_Entries[entry.indexInPartner];
}

Object* UserList::GetPartnerOwner(int index) const
{
    const UserListEntry& entry = m_Entries[index];
    if (entry.indexInPartner == -1)
        return static_cast<const UserListNode*>(entry.partner)->GetOwner();
    return static_cast<const UserList*>(entry.partner)->GetOwner();
}

void UserList::RemoveIndex(int index)
{
    const int last = size() - 1;
    if (index < 0 || index > last)
    {
        AssertString("UserList::RemoveIndex: index out of range");
        return;
    }
    if (index != last)
    {
        // Example: with 4 links, removing link 1 copies link 3 into slot 1, then tells link 3's
        // partner that its back link now sits at 1.
        m_Entries[index] = m_Entries[last];
        GetEntryInOther(index).indexInPartner = index;
    }
    m_Entries.pop_back();
}

void UserList::AddUser(UserListNode& node)
{
    // Leaving the old list first, even when it is this one, keeps the node in at most one list;
    // the new index is taken after that removal may have shrunk this list.
    node.Clear();
    m_Entries.push_back(UserListEntry{&node, -1});
    node.m_Record.partner = this;
    node.m_Record.indexInPartner = size() - 1;
}

void UserList::AddUser(UserList& other)
{
    // here and there are the slots each push is about to fill, so each side records the other's
    // index before pushing.
    const int here = size();
    // A list linked to itself keeps both ends of the pair, one after the other.
    const int there = &other == this ? here + 1 : other.size();
    m_Entries.push_back(UserListEntry{&other, there});
    other.m_Entries.push_back(UserListEntry{this, here});
}

void UserList::Clear()
{
    // Taking links from the end keeps every remaining index valid, including when a
    // partner list repairs its back records into this list, or is this list.
    while (!m_Entries.empty())
    {
        // Copied by value, because pop_back ends the entry before the partner is touched.
        const UserListEntry entry = m_Entries.back();
        m_Entries.pop_back();
        if (entry.indexInPartner == -1)
        {
            // The node's record is reset directly; its Clear would try to remove the link from
            // this list again.
            UserListNode* node = static_cast<UserListNode*>(entry.partner);
            node->m_Record.partner = nullptr;
            node->m_Record.indexInPartner = -1;
        }
        else
            static_cast<UserList*>(entry.partner)->RemoveIndex(entry.indexInPartner);
    }
    m_Entries.clear();
}

void UserList::SendMessage(const MessageIdentifier& message)
{
    MessageData data;
    SendMessage(message, data);
}

void UserList::SendMessage(const MessageIdentifier& message, MessageData& data)
{
    for (int i = size() - 1; i >= 0;)
    {
        Object* owner = GetPartnerOwner(i);
        // Partners without an owner are skipped.
        if (owner != nullptr)
            SendMessageDirect(*owner, message, data);
        // A receiver may have removed any number of links, this one included.
        const int next = i - 1;
        const int lastValid = size() - 1;
        // Example: at i = 4 with 5 links, a receiver that removes three leaves 2, so the walk goes
        // to 1 rather than 3; an emptied list gives -1 and ends the loop.
        i = next < lastValid ? next : lastValid;
    }
}
