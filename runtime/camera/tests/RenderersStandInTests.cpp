// The renderers' stand-in: re-creating the device resources of skinned mesh renderers.
#include "runtime/camera/RenderersStandIn.h"

#include "runtime/baseclasses/tests/ObjectModelTestFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
// The test points this at a local vector for the test's duration and resets it to null afterwards;
// the renderers write into it.
std::vector<int>* g_RendererLog = nullptr;
} // namespace

// A skinned mesh renderer that writes its resource changes into the test's log.
class LoggingSkinnedRenderer : public SkinnedMeshRenderer
{
    PLX_DECLARE_OBJECT(LoggingSkinnedRenderer, SkinnedMeshRenderer)
public:
    LoggingSkinnedRenderer(MemLabelId label, ObjectCreationMode mode) : SkinnedMeshRenderer(label, mode) {}
    // An unload logs the negated instance ID and a reload logs the positive one, so the log shows
    // both the order and the kind of each change.
    void UnloadFromGfxDevice() override { g_RendererLog->push_back(-GetInstanceID()); }
    void ReloadToGfxDevice() override { g_RendererLog->push_back(GetInstanceID()); }
};
PLX_IMPLEMENT_CLASS(LoggingSkinnedRenderer, 9980, kClassNoFlags)

namespace
{
class SkinnedRendererTest : public plenxtest::ObjectModelTest
{
protected:
    void RegisterExtraClasses() override
    {
        RegisterClass<Renderer>();
        RegisterClass<SkinnedMeshRenderer>();
        RegisterClass<LoggingSkinnedRenderer>();
    }
};

TEST_F(SkinnedRendererTest, SkinnedMeshResourcesAreAllDroppedBeforeAnyIsMadeAgain)
{
    std::vector<int> log;
    g_RendererLog = &log;
    LoggingSkinnedRenderer* a = Object::Produce<LoggingSkinnedRenderer>();
    LoggingSkinnedRenderer* b = Object::Produce<LoggingSkinnedRenderer>();
    RecreateSkinnedMeshResources();
    // The expected log has both unloads (-first, -second) before either reload, each pair in
    // ascending instance ID order.
    const int first = std::min(a->GetInstanceID(), b->GetInstanceID());
    const int second = std::max(a->GetInstanceID(), b->GetInstanceID());
    EXPECT_EQ(log, (std::vector<int>{-first, -second, first, second}));
    // Both renderers are destroyed while the log is still set.
    DestroySingleObject(a);
    DestroySingleObject(b);
    g_RendererLog = nullptr;
}
} // namespace
