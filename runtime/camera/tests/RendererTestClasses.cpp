/*
 * Implements the fixture's test classes: an asset that serialises its local bounds, and a renderer
 * that references one such asset and writes that asset's bounds into the scene whenever the update
 * manager runs its dispatch for the mesh renderer type. The renderer subscribes to its asset's
 * events when it is given an asset (SetAsset) or loaded (AwakeFromLoad), and unsubscribes when it
 * changes asset or is destroyed. A destroyed-object event clears the reference and marks the
 * bounds changed, so the next update writes empty bounds. InitializeClass must run before updates
 * for the dispatch to exist, and CleanupClass removes it.
 */
#include "runtime/camera/tests/RendererTestFixture.h"

PLX_IMPLEMENT_CLASS(TestBoundsAsset, 9970, kClassNoFlags)
PLX_IMPLEMENT_CLASS(TestRenderer, 9971, kClassNoFlags)
PLX_IMPLEMENT_CLASS(UnregisteredTypeRenderer, 9972, kClassNoFlags)

template <class TransferFunction> void TestBoundsAsset::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // The bounds are serialised under the name m_LocalAABB, not under the field's own name.
    transfer.Transfer(m_Bounds, "m_LocalAABB");
}
PLX_IMPLEMENT_SERIALIZE(TestBoundsAsset)

namespace
{
// The test type's bounds update: its asset's bounds at the transform, empty without one.
void TestRendererDispatch(void* userData, unsigned, const TransformAccessReadOnly* accesses, const std::uint64_t*,
                          unsigned count)
{
    // userData carries the BoundsJobData that UpdateRendererTransformInfo needs for each renderer.
    const BoundsJobData& data = *static_cast<const BoundsJobData*>(userData);
    // Each changed transform may carry several renderers; only those of TestRenderer's type are
    // updated here.
    for (unsigned i = 0; i < count; ++i)
        ForEachRendererOfTransform(accesses[i], TestRenderer::kType,
                                   [&](Renderer& renderer)
                                   {
                                       const TestBoundsAsset* asset =
                                           static_cast<TestRenderer&>(renderer).GetAssetDontLoad();
                                       UpdateRendererTransformInfo(renderer, accesses[i], data,
                                                                   asset != nullptr ? asset->m_Bounds : AABB::zero);
                                   });
}
} // namespace

template <class TransferFunction> void TestRenderer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Asset, "m_Asset");
}
PLX_IMPLEMENT_SERIALIZE(TestRenderer)

TestRenderer::~TestRenderer()
{
    // The subscription is removed so that the asset never calls back into a renderer that has been
    // destroyed.
    if (TestBoundsAsset* asset = const_cast<TestBoundsAsset*>(GetAssetDontLoad()))
        asset->RemoveEvent(AssetDestroyed, this);
}

void TestRenderer::InitializeClass()
{
    GetRendererUpdateManager().RegisterDispatchUpdate(kType, TestRendererDispatch);
}

void TestRenderer::CleanupClass()
{
    GetRendererUpdateManager().UnregisterDispatchUpdate(kType);
}

void TestRenderer::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // The HasEvent check keeps a renderer that was given its asset through SetAsset from
    // subscribing twice.
    if (TestBoundsAsset* asset = const_cast<TestBoundsAsset*>(GetAssetDontLoad()))
        if (!asset->HasEvent(AssetDestroyed, this))
            asset->AddEvent(AssetDestroyed, this);
}

void TestRenderer::SetAsset(TestBoundsAsset* asset)
{
    // The old asset is unsubscribed first, so only the current asset can clear m_Asset.
    if (TestBoundsAsset* old = const_cast<TestBoundsAsset*>(GetAssetDontLoad()))
        old->RemoveEvent(AssetDestroyed, this);
    m_Asset = PPtr<TestBoundsAsset>(asset);
    if (asset != nullptr)
        asset->AddEvent(AssetDestroyed, this);
    // Bounds can change without any transform change, so the renderer is marked changed directly,
    // and the next update recomputes its bounds.
    BoundsChanged();
}

void TestRenderer::AssetDestroyed(void* userData, Object*, int eventKind)
{
    // Only the destroyed-object event matters; any other event kind leaves the asset in place.
    if (eventKind != kObjectDestroyedEvent)
        return;
    TestRenderer* renderer = static_cast<TestRenderer*>(userData);
    renderer->m_Asset = PPtr<TestBoundsAsset>();
    renderer->BoundsChanged();
}
