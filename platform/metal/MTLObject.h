#pragma once
// Metal objects are reference counted, as the system's are: a holder that keeps an object
// "strong" retains it and releases it when it lets go, and the object goes with its last
// reference. Engine records that are copied byte by byte (render surfaces) keep raw
// pointers and retain and release by hand; everything else holds an MTLRef. Counts are
// atomic: completion handlers and the display link release objects on their own threads.

#include <atomic>
#include <cstdint>
#include <type_traits>
#include <utility>

class MTLObject
{
public:
    MTLObject() = default;
    MTLObject(const MTLObject&) = delete;
    MTLObject& operator=(const MTLObject&) = delete;

    void Retain() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    std::int32_t GetRetainCount() const { return m_RefCount.load(std::memory_order_relaxed); }

protected:
    virtual ~MTLObject() = default;

private:
    std::atomic<std::int32_t> m_RefCount{1};
};

// A strong reference. Adopt takes over the reference a "new" call handed out; Retained adds one.
template <typename T>
class MTLRef
{
public:
    MTLRef() = default;
    MTLRef(std::nullptr_t) {}
    MTLRef(const MTLRef& other) : m_Object(other.m_Object)
    {
        if (m_Object != nullptr)
            m_Object->Retain();
    }
    MTLRef(MTLRef&& other) noexcept : m_Object(std::exchange(other.m_Object, nullptr)) {}
    ~MTLRef() { Reset(); }
    MTLRef& operator=(MTLRef other) noexcept
    {
        std::swap(m_Object, other.m_Object);
        return *this;
    }

    static MTLRef Adopt(T* object)
    {
        MTLRef ref;
        ref.m_Object = object;
        return ref;
    }
    static MTLRef Retained(T* object)
    {
        if (object != nullptr)
            object->Retain();
        return Adopt(object);
    }

    void Reset()
    {
        if (T* object = std::exchange(m_Object, nullptr))
            object->Release();
    }
    T* Get() const { return m_Object; }
    T* operator->() const { return m_Object; }
    T& operator*() const { return *m_Object; }
    explicit operator bool() const { return m_Object != nullptr; }
    bool operator==(const MTLRef& other) const { return m_Object == other.m_Object; }
    bool operator!=(const MTLRef& other) const { return m_Object != other.m_Object; }

private:
    T* m_Object = nullptr;
};

// Makes a raw strong field hold value: value is retained, what the field held released.
template <typename T>
void MTLAssignStrong(T*& field, std::type_identity_t<T>* value)
{
    if (value != nullptr)
        value->Retain();
    if (field != nullptr)
        field->Release();
    field = value;
}
