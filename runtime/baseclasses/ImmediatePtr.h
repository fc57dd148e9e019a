#pragma once
// A reference between the objects of one game object hierarchy (a component's game
// object, a transform's parent and children). It holds the plain pointer: the target is
// resolved once, when the reference is read, and never looked up again. Its stored form is
// that of a PPtr (file identifier and path identifier).

template <typename T> class ImmediatePtr
{
public:
    ImmediatePtr() : m_Ptr(nullptr) {}
    ImmediatePtr(T* ptr) : m_Ptr(ptr) {}

    ImmediatePtr& operator=(T* ptr)
    {
        m_Ptr = ptr;
        return *this;
    }
    T* operator->() const { return m_Ptr; }
    T& operator*() const { return *m_Ptr; }
    operator T*() const { return m_Ptr; }
    T* GetPtr() const { return m_Ptr; }
    bool IsNull() const { return m_Ptr == nullptr; }

private:
    T* m_Ptr;
};
