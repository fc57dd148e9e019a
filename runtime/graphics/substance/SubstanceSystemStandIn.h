#pragma once
// Stand-in for the procedural-material system until it lands: the registered classes of
// procedural materials, their textures and the archives they come from, each the least the
// type registry needs; what the preload manager and the scene load use of it (an installed
// system that may be generating textures; none exists unless a test installs one), and what
// the player loop's procedural-texture step and the asset hot reload after a bundle patch
// call (its update and the wait for its thread, and whether a procedural material has an
// image input). Each service does no work: it counts its calls and answers what tests set.
// Replaced by the procedural-material subsystem; the calls stay. Main thread.

#include "runtime/graphics/TexturesStandIn.h"
#include "runtime/preloadmanager/ISubstanceSystem.h"
#include "runtime/shaders/Material.h"

class Object;

class SubstanceArchive : public NamedObject
{
    PLX_DECLARE_OBJECT(SubstanceArchive, NamedObject)
    SubstanceArchive(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}
};

class ProceduralMaterial : public Material
{
    PLX_DECLARE_OBJECT(ProceduralMaterial, Material)
    ProceduralMaterial(MemLabelId label, ObjectCreationMode mode) : Material(label, mode) {}
};

class ProceduralTexture : public Texture
{
    PLX_DECLARE_OBJECT(ProceduralTexture, Texture)
    ProceduralTexture(MemLabelId label, ObjectCreationMode mode) : Texture(label, mode) {}
    int GetDataWidth() const override { return 0; }
    int GetDataHeight() const override { return 0; }
    TextureDimension GetDimension() const override { return kTexDim2D; }
    void UnloadFromGfxDevice(bool) override {}
    void UploadToGfxDevice() override {}
    bool ExtractImageImpl(ImageReference*, int, bool, int) const override { return false; }
};

class SubstanceSystem : public ISubstanceSystem
{
public:
    bool IsProcessing() const override { return processing; }
    void Update(bool stopping) override
    {
        ++updates;
        lastUpdateWasStopping = stopping;
    }

    bool processing = false;
    int updates = 0;
    bool lastUpdateWasStopping = false;
};

// Installs the system for the preload manager (null removes it).
void SetSubstanceSystemStandIn(SubstanceSystem* system);

// The procedural-texture services of the frame and of the hot reload.
bool HasSubstanceSystem();
void UpdateSubstance();
void WaitForSubstance();
// Whether a procedural material has an image input that is not empty.
bool ProceduralMaterialHasNonVoidImageInput(const Object& material);

// What tests set and read of those services.
struct SubstanceServicesStandIn
{
    bool hasSubstanceSystem = false;
    bool proceduralImageInputs = false;
    int substanceUpdates = 0;
    int substanceWaits = 0;
};
SubstanceServicesStandIn& GetSubstanceServicesStandIn();
