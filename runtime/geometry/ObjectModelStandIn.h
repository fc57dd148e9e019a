#pragma once
// Stand-in for the object model until it lands: only what the geometry code reads of it.
// A game object is a list of components; a component type is a runtime type record whose
// derived types occupy the index range [typeIndex, typeIndex + descendantCount). The
// game object does not own its components. Main thread only, like the real thing.

#include "runtime/containers/DynamicArray.h"
#include "runtime/math/Matrix4x4f.h"

#include <cstdint>

// Runtime type indices of the stand-in types, in depth-first order of the hierarchy
// Component > (Transform, Renderer > SkinnedMeshRenderer).
enum StandInTypeIndex : std::uint32_t
{
    kComponentTypeIndex = 0,
    kTransformTypeIndex = 1,
    kRendererTypeIndex = 2,
    kSkinnedMeshRendererTypeIndex = 3,
    kStandInTypeCount = 4,
};

struct RuntimeTypeRecord
{
    const char* name;
    std::uint32_t typeIndex;
    std::uint32_t descendantCount; // this type and every type derived from it

    bool IsDerivedFrom(const RuntimeTypeRecord& base) const
    {
        return typeIndex - base.typeIndex < base.descendantCount;
    }
};

class GameObject;

class Component
{
public:
    virtual ~Component() = default;

    const RuntimeTypeRecord& GetType() const { return *m_Type; }
    GameObject* GetGameObjectPtr() const { return m_GameObject; }

    static const RuntimeTypeRecord& GetTypeRecord();

protected:
    explicit Component(const RuntimeTypeRecord& type) : m_Type(&type), m_GameObject(nullptr) {}

private:
    friend class GameObject;
    const RuntimeTypeRecord* m_Type;
    GameObject* m_GameObject;
};

class Transform : public Component
{
public:
    Transform() : Component(GetTypeRecord()) { m_LocalToWorld.SetIdentity(); }

    Matrix4x4f GetLocalToWorldMatrix() const { return m_LocalToWorld; }
    // The inverse of the local-to-world matrix.
    Matrix4x4f GetWorldToLocalMatrix() const;
    void SetLocalToWorldMatrix(const Matrix4x4f& matrix) { m_LocalToWorld = matrix; }

    static const RuntimeTypeRecord& GetTypeRecord();

private:
    Matrix4x4f m_LocalToWorld;
};

class GameObject
{
public:
    GameObject() : m_Components(kMemDefault) {}
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;

    // Appends the component (not owned) and makes this its game object.
    void AddComponent(Component& component);
    // The first component, in component order, whose type derives from the given type; null
    // when there is none.
    Component* QueryComponentByType(const RuntimeTypeRecord* type) const;

    template <typename T>
    T* QueryComponent() const
    {
        return static_cast<T*>(QueryComponentByType(&T::GetTypeRecord()));
    }

private:
    dynamic_array<Component*> m_Components;
};
