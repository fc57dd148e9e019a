/*
 * Checks the bounding helpers CalculateWorldAABB, CalculateLocalAABB and
 * CalculateAABBCornerVertices on game objects whose bounds all come from the object's renderer.
 * The fixture registers the renderer types and builds objects with a transform set from position,
 * rotation and scale plus an optional renderer, recording each one in m_Objects. TearDown destroys
 * their components first and then the objects. The single test walks from an object without a
 * renderer through a trail renderer, a statically batched one and a skinned one.
 */
#include "runtime/camera/BoundingUtils.h"

#include "runtime/baseclasses/GameObject.h"
#include "runtime/camera/RenderersStandIn.h"
#include "runtime/transform/Transform.h"
#include "runtime/math/Quaternionf.h"
#include "runtime/transform/tests/TransformTestFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
void ExpectNear(const Vector3f& a, const Vector3f& b, float tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

class GameObjectBounds : public plenxtest::TransformObjectModelTest
{
protected:
    void RegisterExtraClasses() override
    {
        RegisterClass<Renderer>();
        RegisterClass<TrailRenderer>();
        RegisterClass<SkinnedMeshRenderer>();
    }
    void TearDown() override
    {
        // Components go from the highest index down, so destroying one never shifts an index still
        // to be visited; the object itself goes last.
        for (GameObject* go : m_Objects)
        {
            for (int i = go->GetComponentCount(); i-- > 0;)
                DestroySingleObject(go->GetComponentPtrAtIndex(i));
            DestroySingleObject(go);
        }
        plenxtest::ObjectModelTest::TearDown();
    }
    // A game object with a transform at the pose and the given renderer (none for null).
    GameObject* Make(const Matrix4x4f& pose, const Vector3f& position, const Quaternionf& rotation,
                     const Vector3f& scale, Renderer* renderer)
    {
        GameObject* go = Object::Produce<GameObject>();
        m_Objects.push_back(go);
        go->AddComponentInternal(Object::Produce<Transform>());
        go->QueryTransform()->SetLocalTRS(position, rotation, scale);
        // The transform's matrix must match pose to within 1e-5 in every entry, so that
        // expectations built from pose also describe the object.
        EXPECT_LT(MaxAbsDifference(go->QueryTransform()->GetLocalToWorldMatrix(), pose), 1e-5f);
        if (renderer != nullptr)
            go->AddComponentInternal(renderer);
        return go;
    }
    static float MaxAbsDifference(const Matrix4x4f& a, const Matrix4x4f& b)
    {
        float d = 0.0f;
        // Keeps the largest absolute difference over all sixteen entries.
        for (int i = 0; i < 16; ++i)
            d = std::max(d, std::fabs(a.m_Data[i] - b.m_Data[i]));
        return d;
    }
    std::vector<GameObject*> m_Objects;
};

TEST_F(GameObjectBounds, ComeFromTheRenderer)
{
    GameObject* empty = Object::Produce<GameObject>();
    m_Objects.push_back(empty);
    // Filled with nonzero values so the check below shows that the failed call writes AABB::zero
    // into it.
    AABB result(Vector3f(1, 1, 1), Vector3f(1, 1, 1));
    EXPECT_EQ(CalculateWorldAABB(*empty), AABB::zero);
    EXPECT_FALSE(CalculateLocalAABB(*empty, result));
    EXPECT_EQ(result, AABB::zero);
    Vector3f corners[8];
    EXPECT_FALSE(CalculateAABBCornerVertices(*empty, corners));

    const Vector3f position(10, 0, 0);
    const Quaternionf rotation = AxisAngleToQuaternion(Vector3f::yAxis, kPI * 0.5f);
    const Vector3f scale(2, 2, 2);
    Matrix4x4f world;
    world.SetTRS(position, rotation, scale);
    TrailRenderer* renderer = Object::Produce<TrailRenderer>();
    GameObject* object = Make(world, position, rotation, scale, renderer);

    // A box with zero extent counts as no bounds, and all three helpers report failure for it.
    renderer->SetLocalAABB(AABB(Vector3f(1, 0, 0), Vector3f::zero));
    EXPECT_EQ(CalculateWorldAABB(*object), AABB::zero);
    EXPECT_FALSE(CalculateWorldAABB(*object, result));
    EXPECT_FALSE(CalculateLocalAABB(*object, result));

    const AABB local(Vector3f(1, 0, 0), Vector3f(1, 2, 3));
    renderer->SetLocalAABB(local);
    EXPECT_TRUE(CalculateWorldAABB(*object, result));
    // Worked through world, the center (1,0,0) scales to (2,0,0), the 90-degree turn about y takes
    // it to (0,0,-2), and the offset gives (10,0,-2). The extent (1,2,3) scales to (2,4,6), and
    // the turn swaps x and z to give (6,4,2).
    ExpectNear(result.m_Center, Vector3f(10, 0, -2), 1e-5f);
    ExpectNear(result.m_Extent, Vector3f(6, 4, 2), 1e-5f);
    EXPECT_TRUE(CalculateLocalAABB(*object, result));
    ExpectNear(result.m_Center, local.m_Center, 1e-5f);
    ExpectNear(result.m_Extent, local.m_Extent, 1e-5f);
    EXPECT_TRUE(CalculateAABBCornerVertices(*object, corners));
    // Corner 7 is center plus extent in local space, (2,2,3), carried through the world matrix.
    ExpectNear(corners[7], world.MultiplyPoint3(Vector3f(2, 2, 3)), 1e-5f);

    // A statically batched renderer draws with its batch root (identity without one): its
    // local bounds come back in that space.
    renderer->SetMaterialCount(1);
    renderer->SetStaticBatchInfo(0, 1);
    EXPECT_TRUE(CalculateLocalAABB(*object, result));
    ExpectNear(result.m_Center, local.m_Center, 1e-5f);
    // The hidden identity transform the batched renderer fell back to goes with the test.
    Transform* identity = Renderer::GetIdentityTransform();
    GameObject* identityObject = identity->GetGameObjectPtr();
    DestroySingleObject(identity);
    DestroySingleObject(identityObject);

    SkinnedMeshRenderer* skinned = Object::Produce<SkinnedMeshRenderer>();
    GameObject* character = Make(world, position, rotation, scale, skinned);
    skinned->SetLocalAABB(local);
    // For the skinned renderer, corner 0 matches the min of the renderer's own world AABB.
    EXPECT_TRUE(CalculateAABBCornerVertices(*character, corners));
    AABB worldBox;
    skinned->GetWorldAABB(worldBox);
    ExpectNear(corners[0], worldBox.GetMin(), 1e-5f);
}
} // namespace
