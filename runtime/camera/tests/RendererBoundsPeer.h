#pragma once
// The loaded renderers of one type and the numpy check of their world bounds (the level
// tests of the renderer scene and of mesh renderers): each renderer's transform, its parent's,
// its local bounds and the scene's world bounds go to level_bounds_peer.py, which recomputes
// the world boxes.

#include "runtime/baseclasses/GameObject.h"
#include "runtime/camera/RendererScene.h"
#include "runtime/camera/tests/CameraPeers.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/geometry/AABB.h"
#include "runtime/math/Quaternionf.h"
#include "runtime/transform/Transform.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iomanip>
#include <string>
#include <vector>

namespace plenxtest
{
// Every loaded renderer of the type, in the order the object registry lists them.
template <class RendererType> std::vector<RendererType*> LoadedRenderersOf()
{
    dynamic_array<Object*> objects(kMemTempAlloc);
    Object::FindObjectsOfType(TypeOf<RendererType>(), objects, true);
    std::vector<RendererType*> renderers;
    for (Object* object : objects)
        renderers.push_back(static_cast<RendererType*>(object));
    return renderers;
}

// localBounds(renderer) answers the renderer's local bounds; when names the frame in failures.
template <class RendererType, class LocalBounds>
void ExpectRendererBoundsAsNumpy(const std::vector<RendererType*>& renderers, const char* when, LocalBounds localBounds)
{
    peertest::TempFolder folder;
    std::ofstream out(folder.File("bounds.txt"));
    out << std::setprecision(9);
    auto writeTRS = [&out](const Transform& t)
    {
        const Vector3f p = t.GetLocalPosition();
        const Quaternionf q = t.GetLocalRotation();
        const Vector3f s = t.GetLocalScale();
        out << " " << p.x << " " << p.y << " " << p.z << " " << q.x << " " << q.y << " " << q.z << " " << q.w << " "
            << s.x << " " << s.y << " " << s.z;
    };
    for (RendererType* renderer : renderers)
    {
        const Transform& transform = *renderer->GetGameObject().QueryTransform();
        const Transform* parent = transform.GetParent();
        out << (parent != nullptr ? 1 : 0);
        writeTRS(parent != nullptr ? *parent : transform);
        writeTRS(transform);
        const AABB& local = localBounds(*renderer);
        const AABB& world = GetRendererScene()->GetBoundingBox(renderer->GetSceneHandle());
        out << " " << local.m_Center.x << " " << local.m_Center.y << " " << local.m_Center.z << " " << local.m_Extent.x
            << " " << local.m_Extent.y << " " << local.m_Extent.z << " |";
        out << " " << world.m_Center.x << " " << world.m_Center.y << " " << world.m_Center.z << " " << world.m_Extent.x
            << " " << world.m_Extent.y << " " << world.m_Extent.z << "\n";
    }
    out.close();
    std::string output;
    EXPECT_EQ(RunCameraPeer("level_bounds_peer.py", {folder.File("bounds.txt")}, output), 0) << when << "\n" << output;
    EXPECT_NE(output.find("checked " + std::to_string(renderers.size()) + " failed 0"), std::string::npos)
        << when << "\n"
        << output;
}
} // namespace plenxtest
