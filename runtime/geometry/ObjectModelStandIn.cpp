/*
 * Type records, the inverse transform and component lookup: each type record is a function-local
 * static built on first use, and lookup walks the component list comparing records by index range.
 */
#include "runtime/geometry/ObjectModelStandIn.h"

const RuntimeTypeRecord& Component::GetTypeRecord()
{
    // Spans indices 0 to 3, so every listed type derives from Component.
    static const RuntimeTypeRecord s_Record{"Component", kComponentTypeIndex, kStandInTypeCount - kComponentTypeIndex};
    return s_Record;
}

const RuntimeTypeRecord& Transform::GetTypeRecord()
{
    static const RuntimeTypeRecord s_Record{"Transform", kTransformTypeIndex, 1};
    return s_Record;
}

Matrix4x4f Transform::GetWorldToLocalMatrix() const
{
    Matrix4x4f inverse;
    InvertMatrix4x4_Full(m_LocalToWorld.m_Data, inverse.m_Data);
    return inverse;
}

void GameObject::AddComponent(Component& component)
{
    component.m_GameObject = this;
    // There is no duplicate check, so adding a component twice lists it twice.
    m_Components.push_back(&component);
}

Component* GameObject::QueryComponentByType(const RuntimeTypeRecord* type) const
{
    for (Component* component : m_Components)
    {
        // Unsigned subtraction makes an index below the base wrap to a huge value, so one
        // comparison checks both ends of the range.
        if (component->GetType().IsDerivedFrom(*type))
            return component;
    }
    return nullptr;
}
