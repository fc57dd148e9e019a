#pragma once
// ListNode: the link of the intrusive doubly linked List. A node is a member of the
// object it points to; a node that is in no list has null previous and next pointers.
// A node unlinks itself when it is destroyed, so an object that dies while listed leaves
// no dangling link behind (its list must still be alive then).

template <typename T>
class ListNode
{
public:
    using value_type = T;

    explicit ListNode(T* data = nullptr) : m_Prev(nullptr), m_Next(nullptr), m_Data(data) {}
    ListNode(const ListNode&) = delete;
    ListNode& operator=(const ListNode&) = delete;
    ~ListNode() { RemoveFromList(); }

    bool IsInList() const { return m_Prev != nullptr; }
    // Joins the neighbours and clears the links; an unlinked node is left alone.
    void RemoveFromList()
    {
        if (!IsInList())
            return;
        m_Prev->m_Next = m_Next;
        m_Next->m_Prev = m_Prev;
        m_Prev = nullptr;
        m_Next = nullptr;
    }
    // Moves this node in front of position, out of whatever list holds it; inserting a
    // node before itself does nothing.
    void InsertInList(ListNode* position)
    {
        if (position == this)
            return;
        RemoveFromList();
        m_Prev = position->m_Prev;
        m_Next = position;
        m_Prev->m_Next = this;
        position->m_Prev = this;
    }

    T* GetData() const { return m_Data; }
    void SetData(T* data) { m_Data = data; }
    ListNode* GetPrev() const { return m_Prev; }
    ListNode* GetNext() const { return m_Next; }

private:
    template <typename>
    friend class List;

    ListNode* m_Prev;
    ListNode* m_Next;
    T* m_Data;
};
