#pragma once
// Mutual links between objects that must notify each other without owning each other
// and without serialized references (an asset and the components that use it). A
// UserList is one object's side of a set of links; a UserListNode is an object's single
// membership in another object's list. Every link is stored on both sides, so either side
// removes it in constant time, and a list can send a message to the owners of all its
// partners. Main thread only.
//
// The back record of a link (what the partner stores about it) has one shape for both
// kinds of partner, (pointer to the list, index in it): a node's own record, or the
// partner list's entry. One swap-removal with repair serves every removal.

#include "runtime/containers/DynamicArray.h"

#include <cstddef>
#include <cstdint>

class Object;
class MessageIdentifier;
struct MessageData;
class UserList;

// One link of a list, and the back record of a node.
struct UserListEntry
{
    // In a list: the partner (a UserList, or a UserListNode when indexInPartner is -1).
    // In a node: the list the node is in, null when none.
    void* partner;
    // In a list: the index of the back link in the partner list, -1 for a node partner.
    // In a node: the node's index in its list, -1 when none.
    std::int32_t indexInPartner;
};

class UserListNode
{
public:
    explicit UserListNode(Object* owner) : m_Owner(owner), m_Record{nullptr, -1} {}
    // Leaves the list it is in.
    ~UserListNode() { Clear(); }
    UserListNode(const UserListNode&) = delete;
    UserListNode& operator=(const UserListNode&) = delete;

    // Removes the node's link from its list, when it is in one.
    void Clear();

    Object* GetOwner() const { return m_Owner; }
    bool IsInList() const { return m_Record.partner != nullptr; }
    UserList* GetList() const { return static_cast<UserList*>(m_Record.partner); }
    int GetIndex() const { return m_Record.indexInPartner; }

private:
    friend class UserList;

    Object* m_Owner;
    UserListEntry m_Record;
};

class UserList
{
public:
    explicit UserList(Object* owner, MemLabelId label = kMemDynamicArray) : m_Owner(owner), m_Entries(label) {}
    // Removes every link from both sides.
    ~UserList() { Clear(); }
    UserList(const UserList&) = delete;
    UserList& operator=(const UserList&) = delete;

    // Moves the node here: it first leaves the list it is in (this one too).
    void AddUser(UserListNode& node);
    // Links this list and the other both ways. Linking twice makes two link pairs.
    void AddUser(UserList& other);
    // Removes link i by moving the last link into its slot and repairing the moved link's
    // back record; the removed link's partner is not touched.
    void RemoveIndex(int index);
    // Unlinks every partner (nodes leave, partner lists drop their back link) and frees
    // the entries.
    void Clear();
    void Reserve(std::size_t count) { m_Entries.reserve(count); }

    // Delivers the message to the owner of every partner, from the last link to the first.
    // Receivers may remove links (this list's too) while it runs: removed links are not
    // visited and the walk never reads past the end.
    void SendMessage(const MessageIdentifier& message);
    void SendMessage(const MessageIdentifier& message, MessageData& data);

    // The back record of link i: the partner node's record, or the partner list's entry.
    UserListEntry& GetEntryInOther(int index);

    Object* GetOwner() const { return m_Owner; }
    int size() const { return static_cast<int>(m_Entries.size()); }
    bool empty() const { return m_Entries.empty(); }
    std::size_t capacity() const { return m_Entries.capacity(); }
    const UserListEntry& operator[](int index) const { return m_Entries[index]; }
    // The object that holds link i's partner.
    Object* GetPartnerOwner(int index) const;

private:
    Object* m_Owner;
    dynamic_array<UserListEntry> m_Entries;
};
