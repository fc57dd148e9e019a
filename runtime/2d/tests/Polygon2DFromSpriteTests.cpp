// The polygon of a sprite: the sprite asset is the 2D sprites' stand-in.
#include "runtime/geometry/Polygon2D.h"

#include "runtime/2d/SpritesStandIn.h"
#include "runtime/baseclasses/tests/ObjectModelTestFixture.h"

#include <gtest/gtest.h>

namespace
{
class Polygon2DFromSprite : public plenxtest::ObjectModelTest
{
protected:
    // The fixture registers Sprite so that the test below can produce one with Object::Produce.
    void RegisterExtraClasses() override { RegisterClass<Sprite>(); }
};

TEST_F(Polygon2DFromSprite, TakesThePhysicsShapeOrTheOutline)
{
    Sprite& sprite = *Object::Produce<Sprite>();
    // One outline path holding (5, 5) and no physics shape, so GenerateFrom has to fall back to
    // the outline and ask the sprite for it once.
    sprite.m_Outline.resize_initialized(1);
    sprite.m_Outline[0].push_back(Vector2f(5, 5));
    Polygon2D polygon(kMemTest);
    polygon.Default();
    // The test expects the offset (1, 0) to be added to each point, so (5, 5) comes back as (6,
    // 5).
    polygon.GenerateFrom(sprite, Vector2f(1, 0), 0.25f, 7, true);
    EXPECT_EQ(sprite.m_OutlineRequests, 1);
    EXPECT_EQ(sprite.m_LastLevel, 0);
    EXPECT_EQ(sprite.m_LastAlphaTolerance, 7);
    ASSERT_EQ(polygon.GetPathCount(), 1u);
    EXPECT_EQ(polygon.GetPath(0)[0], Vector2f(6, 5));

    // With a physics shape present it is taken instead: the outline request count stays 1, and
    // both shape paths are copied, including the empty first one.
    sprite.m_PhysicsShape.resize_initialized(2);
    sprite.m_PhysicsShape[1].push_back(Vector2f(0.5f, 0.25f));
    polygon.GenerateFrom(sprite, Vector2f(0, 0), 0.25f, 7, true);
    EXPECT_EQ(sprite.m_OutlineRequests, 1);
    ASSERT_EQ(polygon.GetPathCount(), 2u);
    EXPECT_TRUE(polygon.GetPath(0).empty());
    EXPECT_EQ(polygon.GetPath(1)[0], Vector2f(0.5f, 0.25f));
    // The copied path carries the polygon's own label, kMemTest.
    EXPECT_EQ(polygon.GetPath(1).get_memory_label(), kMemTest);
    DestroySingleObject(&sprite);
}
} // namespace
