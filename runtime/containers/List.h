#pragma once
// List: an intrusive doubly linked list of ListNode members. The root node closes the
// list into a ring (an empty list's root points to itself both ways; its next is the
// first node and its previous the last). The list keeps no count and owns no nodes.
// Destroying a list only clears its root; it neither unlinks nor frees the nodes, so
// empty it first when its nodes outlive it. Not thread-safe.

#include "runtime/containers/ListNode.h"

#include <cstddef>
#include <iterator>

template <typename TNode>
class List
{
public:
    using node_type = TNode;

    class iterator
    {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = TNode;
        using difference_type = std::ptrdiff_t;
        using pointer = TNode*;
        using reference = TNode&;

        iterator() = default;
        explicit iterator(TNode* node) : m_Node(node) {}
        TNode& operator*() const { return *m_Node; }
        TNode* operator->() const { return m_Node; }
        iterator& operator++()
        {
            m_Node = static_cast<TNode*>(m_Node->GetNext());
            return *this;
        }
        iterator operator++(int)
        {
            iterator it = *this;
            ++*this;
            return it;
        }
        iterator& operator--()
        {
            m_Node = static_cast<TNode*>(m_Node->GetPrev());
            return *this;
        }
        iterator operator--(int)
        {
            iterator it = *this;
            --*this;
            return it;
        }
        bool operator==(const iterator& o) const { return m_Node == o.m_Node; }

    private:
        TNode* m_Node = nullptr;
    };

    List()
    {
        Root().m_Prev = &Root();
        Root().m_Next = &Root();
    }
    List(const List&) = delete;
    List& operator=(const List&) = delete;
    ~List()
    {
        Root().m_Prev = nullptr;
        Root().m_Next = nullptr;
    }

    bool empty() const { return Root().m_Next == &Root(); }
    // Counts by walking the ring.
    std::size_t size_slow() const
    {
        std::size_t n = 0;
        for (const Link* p = Root().m_Next; p != &Root(); p = p->m_Next)
            ++n;
        return n;
    }

    void push_back(TNode& node) { node.InsertInList(&Root()); }
    void push_front(TNode& node) { node.InsertInList(Root().m_Next); }
    // Links node in front of position (end() appends).
    void insert(iterator position, TNode& node) { node.InsertInList(&*position); }
    void erase(TNode& node) { node.RemoveFromList(); }
    // Unlinks every node.
    void clear()
    {
        while (!empty())
            Root().m_Next->RemoveFromList();
    }

    TNode& front() { return static_cast<TNode&>(*Root().m_Next); }
    TNode& back() { return static_cast<TNode&>(*Root().m_Prev); }
    iterator begin() { return iterator(static_cast<TNode*>(Root().m_Next)); }
    iterator end() { return iterator(&m_Root); }

private:
    using Link = ListNode<typename TNode::value_type>;
    Link& Root() { return m_Root; }
    const Link& Root() const { return m_Root; }

    TNode m_Root;
};
