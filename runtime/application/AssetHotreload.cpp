/*
 * Re-awakens every loaded object of a fixed list of types, then waits for substance work and the
 * device's rendering before re-awakening terrain colliders that still have no physics shape. Types
 * are looked up by name, and any name the registry does not know is skipped. Instance IDs are
 * gathered first and resolved one at a time, so an object destroyed partway through the pass is
 * simply passed over.
 */
#include "runtime/application/AssetHotreload.h"

#include "modules/terrainphysics/TerrainPhysicsStandIn.h"
#include "runtime/baseclasses/Object.h"
#include "runtime/baseclasses/RTTI.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/graphics/substance/SubstanceSystemStandIn.h"

void AssetHotreload(bool)
{
    // By name: the module classes among them are not linked against the registry.
    static const char* const kReloadedTypes[] = {"Renderer", "Material",       "LightmapSettings",
                                                 "GUITexture", "ParticleSystem", "Font"};
    dynamic_array<int> ids(kMemTempAlloc);
    for (const char* name : kReloadedTypes)
        if (const Plenx::Type* type = RTTI::FindTypeByName(name))
            Object::FindInstanceIDsOfType(type, ids);

    const Plenx::Type* proceduralMaterial = RTTI::FindTypeByName("ProceduralMaterial");
    // Awakening one object may destroy another: each is looked up again when its turn comes.
    for (int id : ids)
    {
        Object* object = Object::IDToPointer(id);
        if (object == nullptr)
            continue;
        // Procedural materials with no non-void image input are left alone; when the registry has
        // no ProceduralMaterial type, this check is skipped and every object is awakened.
        if (proceduralMaterial != nullptr && object->GetType()->IsDerivedFrom(proceduralMaterial) &&
            !ProceduralMaterialHasNonVoidImageInput(*object))
            continue;
        object->AwakeFromLoad(kDefaultAwakeFromLoad);
    }

    // The colliders are visited only after substance work and the device's rendering have
    // finished.
    WaitForSubstance();
    GetGfxDevice().FinishRendering();

    if (const Plenx::Type* terrainCollider = RTTI::FindTypeByName("TerrainCollider"))
    {
        dynamic_array<int> colliders(kMemTempAlloc);
        Object::FindInstanceIDsOfType(terrainCollider, colliders);
        for (int id : colliders)
            if (Object* collider = Object::IDToPointer(id))
                if (!TerrainColliderHasPhysicsShape(*collider))
                    collider->AwakeFromLoad(kDefaultAwakeFromLoad);
    }
}
