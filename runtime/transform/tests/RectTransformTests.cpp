/*
 * Tests the rectangle layout component: how anchors, pivot, anchored position and size delta give
 * the rectangle and the local position, how a resize lays out children and sends dimension-change
 * messages, how Transform-side moves and reparenting map back to anchored positions, how a sprite
 * sets size and pivot on smart reset, and how the five layout fields are stored after the
 * Transform's. The fixture builds each object with its transform plus a LayoutRecorder. The
 * recorder's registered callback appends the object's name to s_LayoutMessages, so tests can read
 * the order of notifications. TearDown destroys every object the fixture made and clears the
 * messages before the base teardown runs.
 */
#include "runtime/transform/RectTransform.h"
#include "runtime/baseclasses/GameObject.h"
#include "runtime/baseclasses/MessageHandler.h"
#include "runtime/transform/tests/TransformTestFixture.h"
#include "runtime/serialize/GenerateTypeTreeTransfer.h"
#include "runtime/serialize/MemoryCacheReader.h"
#include "runtime/serialize/MemoryCacheWriter.h"
#include "runtime/serialize/SafeBinaryRead.h"
#include "runtime/serialize/StreamedBinaryRead.h"
#include "runtime/serialize/StreamedBinaryWrite.h"
#include "runtime/serialize/TypeTree.h"
#include "runtime/transform/SpriteLayoutHooks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace
{
// Records the layout messages its game object receives.
class LayoutRecorder : public Plenx::Component
{
    PLX_DECLARE_OBJECT(LayoutRecorder, Plenx::Component)
    LayoutRecorder(MemLabelId label, ObjectCreationMode mode) : Plenx::Component(label, mode) {}
};

// Filled by RecordLayout in delivery order. Tests clear it just before the step they check, and
// TearDown empties it so no test sees another test's messages.
std::vector<std::string> s_LayoutMessages;

void RecordLayout(void* receiver, int, MessageData&)
{
    // The receiver is the recorder on the notified object. The tests expect the object names here,
    // such as "first" and "parent".
    s_LayoutMessages.push_back(static_cast<LayoutRecorder*>(receiver)->GetName());
}
} // namespace

PLX_IMPLEMENT_CLASS(LayoutRecorder, 100901, kClassNoFlags)

namespace
{
using UI::RectTransform;

class RectTransformTest : public plenxtest::TransformObjectModelTest
{
protected:
    void RegisterExtraClasses() override { RegisterClass<LayoutRecorder>(); }
    // Hooks LayoutRecorder into the dimension-change message, so every object made by MakeObject
    // reports to s_LayoutMessages.
    void RegisterMessageCallbacks() override
    {
        MessageHandler::Get().RegisterMessageCallback(TypeOf<LayoutRecorder>(), kOnRectTransformDimensionsChange,
                                                      RecordLayout, nullptr);
    }
    void TearDown() override
    {
        for (GameObject* go : m_Objects)
        {
            // Components are destroyed from the last index down, so destroying one never shifts
            // the index of one not yet visited. The game object goes only after all of its
            // components.
            for (int i = go->GetComponentCount(); i-- > 0;)
                DestroySingleObject(go->GetComponentPtrAtIndex(i));
            DestroySingleObject(go);
        }
        m_Objects.clear();
        s_LayoutMessages.clear();
        plenxtest::ObjectModelTest::TearDown();
    }

    GameObject* MakeObject(const char* name, Transform* transform, GameObject* parent)
    {
        GameObject* go = Object::Produce<GameObject>();
        go->SetName(name);
        go->AddComponentInternal(transform);
        go->AddComponentInternal(Object::Produce<LayoutRecorder>());
        go->Activate();
        m_Objects.push_back(go);
        if (parent != nullptr)
        {
            // kKeepLocalPose keeps the freshly produced transform's local values, so the new
            // object is laid out in the parent from its defaults.
            EXPECT_TRUE(transform->SetParent(parent->QueryTransform(), Transform::kKeepLocalPose));
        }
        return go;
    }
    RectTransform& Rect(const char* name, GameObject* parent = nullptr)
    {
        RectTransform* rect = Object::Produce<RectTransform>();
        MakeObject(name, rect, parent);
        return *rect;
    }
    GameObject* Plain(const char* name)
    {
        return MakeObject(name, Object::Produce<Transform>(), nullptr);
    }
    static GameObject* GO(Transform& t) { return t.GetGameObjectPtr(); }

    std::vector<GameObject*> m_Objects;
};

// EXPECT_FLOAT_EQ allows a few units in the last place, so layout results computed in floats can
// match the literal values.
void ExpectRect(const Rectf& r, float x, float y, float w, float h)
{
    EXPECT_FLOAT_EQ(r.x, x);
    EXPECT_FLOAT_EQ(r.y, y);
    EXPECT_FLOAT_EQ(r.width, w);
    EXPECT_FLOAT_EQ(r.height, h);
}
} // namespace

TEST_F(RectTransformTest, LayoutFollowsAnchorsPivotPositionAndSize)
{
    // A default root lays itself out around its pivot: (-50, -50, 100, 100).
    RectTransform& parent = Rect("parent");
    ExpectRect(parent.GetRect(), -50, -50, 100, 100);

    struct Case
    {
        Vector2f anchorMin, anchorMax, anchored, size, pivot;
        Rectf inParent;
        Vector2f local;
    };
    // Worked row four: anchors at the parent's min corner (-50, -50) plus anchored (10, 20) put
    // the pivot at (-40, -30). With size (30, 40) and pivot (0, 0) that gives rect (-40, -30, 30,
    // 40), and the local position is the pivot point. Row six stretches only y: x anchors at 50,
    // plus 5 gives 55 with width 10, and y spans -50..50, giving height 100 with the pivot at y 0.
    const Case cases[] = {
        {{0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {100, 100}, {0.5f, 0.5f}, {-50, -50, 100, 100}, {0, 0}},
        {{0, 0}, {1, 1}, {0, 0}, {0, 0}, {0.5f, 0.5f}, {-50, -50, 100, 100}, {0, 0}},
        {{0, 0}, {1, 1}, {0, 0}, {-20, -20}, {0.5f, 0.5f}, {-40, -40, 80, 80}, {0, 0}},
        {{0, 0}, {0, 0}, {10, 20}, {30, 40}, {0, 0}, {-40, -30, 30, 40}, {-40, -30}},
        {{0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {100, 100}, {1, 1}, {-100, -100, 100, 100}, {0, 0}},
        {{1, 0}, {1, 1}, {5, 0}, {10, 0}, {0, 0.5f}, {55, -50, 10, 100}, {55, 0}},
    };
    RectTransform& child = Rect("child", GO(parent));
    // z is set once to 7 and checked on every row: layout rewrites only x and y of the local
    // position.
    child.SetLocalPosition(Vector3f(0, 0, 7));
    for (const Case& c : cases)
    {
        child.SetAnchorMin(c.anchorMin);
        child.SetAnchorMax(c.anchorMax);
        child.SetPivot(c.pivot);
        child.SetSizeDelta(c.size);
        child.SetAnchoredPosition(c.anchored);
        // Labels a failure with the expected rect origin, since the rows have no names.
        SCOPED_TRACE(::testing::Message() << c.inParent.x << " " << c.inParent.y);
        ExpectRect(child.CalculateRectInParentSpace(), c.inParent.x, c.inParent.y, c.inParent.width,
                   c.inParent.height);
        // GetRect is the same rectangle seen from the pivot: it starts at minus the pivot fraction
        // of each size. For example, pivot (1, 1) with size 100 gives origin (-100, -100).
        ExpectRect(child.GetRect(), -c.pivot.x * c.inParent.width, -c.pivot.y * c.inParent.height, c.inParent.width,
                   c.inParent.height);
        EXPECT_EQ(child.GetLocalPosition(), Vector3f(c.local.x, c.local.y, 7));
    }

    // A plain transform parent acts as the empty rectangle.
    GameObject* plain = Plain("plain");
    RectTransform& under = Rect("under");
    under.SetAnchorMin(Vector2f(0, 0));
    under.SetAnchorMax(Vector2f(1, 1));
    under.SetSizeDelta(Vector2f(10, 10));
    ASSERT_TRUE(under.SetParent(plain->QueryTransform(), Transform::kKeepLocalPose));
    // Stretched over an empty parent, the width is only the size delta, 0 + 10 = 10. Centered on
    // the default pivot, that gives (-5, -5, 10, 10).
    ExpectRect(under.CalculateRectInParentSpace(), -5, -5, 10, 10);
}

TEST_F(RectTransformTest, SizeChangesReLayOutChildrenAndTellThemFirst)
{
    RectTransform& parent = Rect("parent");
    RectTransform& first = Rect("first", GO(parent));
    RectTransform& second = Rect("second", GO(parent));
    for (RectTransform* child : {&first, &second})
    {
        child->SetAnchorMin(Vector2f(0, 0));
        child->SetAnchorMax(Vector2f(1, 1));
        child->SetSizeDelta(Vector2f(0, 0));
    }
    // Drops the messages sent while the children were set up, so only the resize is checked.
    s_LayoutMessages.clear();
    parent.SetSizeDelta(Vector2f(200, 100));
    // Both children stretch over the parent, so the resize reaches them, and they are notified in
    // child order before the parent itself.
    EXPECT_EQ(s_LayoutMessages, (std::vector<std::string>{"first", "second", "parent"}));
    // A 200 x 100 rect with a centered pivot starts at (-100, -50).
    ExpectRect(second.GetRect(), -100, -50, 200, 100);

    // Moving keeps the size: no message; a value within 10 units in the last place of the
    // stored one changes nothing at all.
    s_LayoutMessages.clear();
    first.SetAnchoredPosition(Vector2f(3, 4));
    EXPECT_TRUE(s_LayoutMessages.empty());
    EXPECT_EQ(first.GetLocalPosition(), Vector3f(3, 4, 0));
    // Builds a float 10 units in the last place above 3.0f by adding to its bit pattern.
    float nearby = 3.0f;
    std::int32_t bits;
    std::memcpy(&bits, &nearby, sizeof(bits));
    bits += 10;
    std::memcpy(&nearby, &bits, sizeof(bits));
    first.SetLocalPosition(Vector3f(3, 4, 0));
    first.SetAnchoredPosition(Vector2f(nearby, 4));
    // The stored anchored position stays exactly 3, not the nearby value.
    EXPECT_EQ(first.GetAnchoredPosition(), Vector2f(3, 4));
    EXPECT_EQ(first.GetLocalPosition(), Vector3f(3, 4, 0));
}

TEST_F(RectTransformTest, MovesThroughTheTransformBecomeAnchoredPositions)
{
    RectTransform& parent = Rect("parent");
    RectTransform& child = Rect("child", GO(parent));
    child.SetAnchorMin(Vector2f(0, 0));
    child.SetAnchorMax(Vector2f(0, 0));
    child.SetPivot(Vector2f(0, 0));
    // With anchors and pivot at (0, 0), the anchor point is the parent's min corner (-50, -50). So
    // local (10, 20) becomes anchored (10 + 50, 20 + 50) = (60, 70), and z passes through
    // unchanged.
    child.SetLocalPosition(Vector3f(10, 20, 5));
    EXPECT_EQ(child.GetAnchoredPosition(), Vector2f(60, 70));
    EXPECT_EQ(child.GetLocalPosition(), Vector3f(10, 20, 5));
    // A move whose block nobody queued yet is found all the same.
    child.SetLocalPositionWithoutNotification(Vector3f(11, 20, 5));
    // The anchored position is recomputed from the new local x: 11 + 50 = 61.
    EXPECT_EQ(child.GetAnchoredPosition(), Vector2f(61, 70));

    // A parent moved through the Transform interface moves the child with it, not its
    // anchored position.
    parent.SetLocalPosition(Vector3f(1, 1, 0));
    // For the root, laid out in an empty rect at the origin, anchored and local positions
    // coincide.
    EXPECT_EQ(parent.GetAnchoredPosition(), Vector2f(1, 1));
    EXPECT_EQ(child.GetAnchoredPosition(), Vector2f(61, 70));

    // Reparented with the local pose kept, the child is laid out in the new parent's rect.
    RectTransform& wide = Rect("wide");
    wide.SetSizeDelta(Vector2f(300, 300));
    ASSERT_TRUE(child.SetParent(&wide, Transform::kKeepLocalPose));
    // The anchored (61, 70) is kept and re-anchored at wide's min corner (-150, -150). That gives
    // local (-89, -80), with z still 5.
    EXPECT_EQ(child.GetLocalPosition(), Vector3f(-89, -80, 5));
}

TEST_F(RectTransformTest, ReparentingWithTheWorldPoseKeepsPositionAndSize)
{
    GameObject* canvas = Plain("canvas");
    // Scale 2 on the plain parent means the world pose can only be kept by changing moved's local
    // scale.
    canvas->QueryTransform()->SetLocalScale(Vector3f(2, 2, 2));
    RectTransform& target = Rect("target", canvas);
    target.SetSizeDelta(Vector2f(400, 200));
    target.SetAnchoredPosition(Vector2f(30, 0));
    RectTransform& moved = Rect("moved");
    moved.SetAnchorMin(Vector2f(0, 0));
    moved.SetAnchorMax(Vector2f(1, 1));
    moved.SetPivot(Vector2f(0.25f, 0.5f));
    moved.SetLocalPosition(Vector3f(7, 3, 0));
    Vector3f positionBefore, positionAfter;
    Vector2f sizeBefore, sizeAfter;
    moved.GetWorldSpace(positionBefore, sizeBefore);

    // Unlike kKeepLocalPose, kKeepWorldPose has SetParent recompute the local values so the world
    // rectangle stays put.
    ASSERT_TRUE(moved.SetParent(&target, Transform::kKeepWorldPose));
    moved.GetWorldSpace(positionAfter, sizeAfter);
    EXPECT_NEAR(Magnitude(positionAfter - positionBefore), 0.0f, 1e-4f);
    // The size is the rectangle's own, in units of its (now halved) local space.
    EXPECT_NEAR(sizeAfter.x, sizeBefore.x, 1e-4f);
    EXPECT_NEAR(sizeAfter.y, sizeBefore.y, 1e-4f);
    // A local scale of 1 / 2 on every axis cancels the canvas scale of 2.
    EXPECT_EQ(moved.GetLocalScale(), Vector3f(0.5f, 0.5f, 0.5f));
}

// The 2D sprites' side of the sprite hooks: the game object's component of the sprite
// renderer's class, and the sprite the test gave it.
struct FakeSprites
{
    // Static so the plain function pointers in the hook table can reach them. The smart reset test
    // sets both back to null at its end.
    static inline const Plenx::Component* s_Renderer = nullptr;
    static inline const SpriteLayoutData* s_Sprite = nullptr;

    // Whatever component of the SpriteRenderer engine type the object holds is taken as its
    // renderer.
    static Plenx::Component* FindSpriteRenderer(const GameObject& gameObject)
    {
        return gameObject.QueryComponentByType(plenxtest::EngineType("SpriteRenderer"));
    }
    static bool GetSprite(const Plenx::Component& renderer, SpriteLayoutData& out)
    {
        // Only the renderer the test registered yields data, and only while a sprite is set. Every
        // other case reports no sprite.
        if (&renderer != s_Renderer || s_Sprite == nullptr)
            return false;
        out = *s_Sprite;
        return true;
    }
};
constexpr SpriteLayoutHooks kFakeSpriteHooks = {&FakeSprites::FindSpriteRenderer, &FakeSprites::GetSprite};

TEST_F(RectTransformTest, SmartResetTakesTheSpriteSize)
{
    // Installs the fake hooks process-wide. The test resets them to null at its end, so later
    // tests see no sprites.
    SetSpriteLayoutHooks(&kFakeSpriteHooks);
    RectTransform& sized = Rect("sprite");
    Plenx::Component* renderer = static_cast<Plenx::Component*>(plenxtest::ProduceEngineObject("SpriteRenderer"));
    GO(sized)->AddComponentInternal(renderer);
    FakeSprites::s_Renderer = renderer;
    SpriteLayoutData sprite;
    sprite.rectWidth = 256;
    sprite.rectHeight = 128;
    sprite.pixelsPerUnit = 100;
    sprite.boundsCenter = Vector3f(0.28f, 0.14f, 0);
    sprite.boundsExtent = Vector3f(1.28f, 0.64f, 0);
    FakeSprites::s_Sprite = &sprite;
    sized.SmartReset();
    // 256 x 128 pixels at 100 pixels per unit gives 2.56 x 1.28 units.
    EXPECT_FLOAT_EQ(sized.GetSizeDelta().x, 2.56f);
    EXPECT_FLOAT_EQ(sized.GetSizeDelta().y, 1.28f);
    // The expected pivot is minus the bounds min over the bounds size. For x: min = 0.28 - 1.28 =
    // -1.0, and 1.0 / 2.56 = 0.390625. For y: min = 0.14 - 0.64 = -0.5, and 0.5 / 1.28 = 0.390625.
    EXPECT_NEAR(sized.GetPivot().x, 0.390625f, 1e-6f);
    EXPECT_NEAR(sized.GetPivot().y, 0.390625f, 1e-6f);

    // Without a sprite the renderer's object is one unit square; without a renderer nothing
    // changes.
    FakeSprites::s_Sprite = nullptr;
    sized.SmartReset();
    EXPECT_EQ(sized.GetSizeDelta(), Vector2f(1, 1));
    RectTransform& bare = Rect("bare");
    bare.SmartReset();
    // (100, 100) is the size a fresh RectTransform already has, so SmartReset left it unchanged.
    EXPECT_EQ(bare.GetSizeDelta(), Vector2f(100, 100));
    FakeSprites::s_Renderer = nullptr;
    SetSpriteLayoutHooks(nullptr);
}

TEST_F(RectTransformTest, StoredFormAddsTheLayoutAfterTheTransform)
{
    RectTransform& source = Rect("source");
    source.SetAnchorMin(Vector2f(0.1f, 0.2f));
    source.SetAnchorMax(Vector2f(0.9f, 0.8f));
    source.SetAnchoredPosition(Vector2f(3, 4));
    source.SetSizeDelta(Vector2f(50, 60));
    source.SetPivot(Vector2f(0, 1));

    TypeTree tree;
    // Builds the type tree by running the transfer through a generator instead of a stream.
    GenerateTypeTreeTransfer generator(tree, kNoTransferInstructionFlags, &source, 0);
    source.VirtualRedirectTransfer(generator);
    EXPECT_STREQ(tree.Root().Type(), "RectTransform");
    std::vector<std::string> fields;
    for (TypeTreeIterator it = tree.Root().Children(); !it.IsNull(); it = it.Next())
        fields.push_back(std::string(it.Name()) + ":" + it.Type());
    // Eleven fields in all: the six Transform fields come first, then the five layout fields
    // checked below.
    ASSERT_EQ(fields.size(), 11u);
    EXPECT_EQ(std::vector<std::string>(fields.begin() + 6, fields.end()),
              (std::vector<std::string>{"m_AnchorMin:Vector2f", "m_AnchorMax:Vector2f", "m_AnchoredPosition:Vector2f",
                                        "m_SizeDelta:Vector2f", "m_Pivot:Vector2f"}));

    dynamic_array<std::uint8_t> buffer;
    {
        MemoryCacheWriter cacher(buffer);
        StreamedBinaryWrite<false> writer;
        writer.Init(kInMemoryCopy).InitWrite(cacher);
        source.VirtualRedirectTransfer(writer);
        // CompleteWriting flushes the cache into buffer, which both reads below depend on.
        ASSERT_TRUE(writer.GetCachedWriter().CompleteWriting());
    }
    RectTransform& copy = Rect("copy");
    {
        MemoryCacheReader cacher(buffer);
        StreamedBinaryRead<false> reader;
        // Reads the whole buffer from offset 0 with the same flags it was written with.
        reader.Init(kInMemoryCopy).InitRead(cacher, 0, buffer.size());
        copy.VirtualRedirectTransfer(reader);
        reader.GetCachedReader().End();
    }
    // Reading restores only the fields; the rect stays marked dirty until AwakeFromLoad lays it
    // out.
    EXPECT_TRUE(copy.IsRectDirty());
    copy.AwakeFromLoad(kDefaultAwakeFromLoad);
    EXPECT_EQ(copy.GetPivot(), Vector2f(0, 1));
    // Pivot (0, 1) with size 50 x 60 starts the rect at (-0 * 50, -1 * 60) = (0, -60).
    ExpectRect(copy.GetRect(), 0, -60, 50, 60);
    EXPECT_EQ(copy.GetLocalPosition(), source.GetLocalPosition());

    // Older files name the anchored position "m_Position".
    TypeTree oldTree;
    {
        // A second tree gets its anchored position field renamed below, so the same buffer can be
        // read as an older file would be.
        GenerateTypeTreeTransfer oldGenerator(oldTree, kInMemoryCopy, &source, 0);
        source.VirtualRedirectTransfer(oldGenerator);
    }
    TypeTreeIterator field = oldTree.Root().Children();
    while (!field.IsNull() && std::strcmp(field.Name(), "m_AnchoredPosition") != 0)
        field = field.Next();
    ASSERT_FALSE(field.IsNull());
    oldTree.AssignNameString(field, "m_Position");
    RectTransform& old = Rect("old");
    {
        MemoryCacheReader cacher(buffer);
        SafeBinaryRead reader;
        // SafeBinaryRead walks the renamed tree field by field, so the old name has to be mapped
        // back to the anchored position.
        reader.Init(oldTree.Root(), 0, static_cast<long long>(buffer.size()), kInMemoryCopy)
            .InitRead(cacher, 0, buffer.size());
        old.VirtualRedirectTransfer(reader);
        reader.GetCachedReader().End();
    }
    old.AwakeFromLoad(kDidLoadFromDisk);
    // The value stored under m_Position lands in the anchored position, and the later fields still
    // line up.
    EXPECT_EQ(old.GetAnchoredPosition(), Vector2f(3, 4));
    EXPECT_EQ(old.GetSizeDelta(), Vector2f(50, 60));
}
