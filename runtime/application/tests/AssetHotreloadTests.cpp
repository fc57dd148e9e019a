// The asset hot reload after a bundle patch: the reloaded kinds are awoken again and the
// procedural materials' and the device's work is waited for.
#include "runtime/application/AssetHotreload.h"

#include "runtime/baseclasses/GameObject.h"
#include "runtime/baseclasses/tests/ObjectModelTestFixture.h"
#include "runtime/gfxdevice/tests/FrameCountingDevice.h"
#include "runtime/graphics/substance/SubstanceSystemStandIn.h"
#include "runtime/shaders/Material.h"

#include <gtest/gtest.h>

// A material that counts its awakenings.
class HotreloadedMaterial : public Material
{
    PLX_DECLARE_OBJECT(HotreloadedMaterial, Material)
    HotreloadedMaterial(MemLabelId label, ObjectCreationMode mode) : Material(label, mode) {}
    void AwakeFromLoad(AwakeFromLoadMode mode) override
    {
        Super::AwakeFromLoad(mode);
        ++awakenings;
    }
    int awakenings = 0;
};

PLX_IMPLEMENT_CLASS(HotreloadedMaterial, 9340, kClassNoFlags)

namespace
{
class AssetHotreloadTest : public plenxtest::ObjectModelTest
{
protected:
    void RegisterExtraClasses() override
    {
        RegisterClass<Material>();
        RegisterClass<HotreloadedMaterial>();
    }
};

TEST_F(AssetHotreloadTest, ReawakensTheReloadedKindsAndWaitsForTheirWork)
{
    GetSubstanceServicesStandIn() = SubstanceServicesStandIn();
    gfxtest::FrameCountingDevice device;
    HotreloadedMaterial* material = Object::Produce<HotreloadedMaterial>();
    GameObject* unrelated = Object::Produce<GameObject>();
    AssetHotreload(false);
    EXPECT_EQ(material->awakenings, 1);
    EXPECT_EQ(GetSubstanceServicesStandIn().substanceWaits, 1);
    EXPECT_EQ(device.finishRenderings, 1);
    DestroySingleObject(material);
    DestroySingleObject(unrelated);
}
} // namespace
