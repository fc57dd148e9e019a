#pragma once
// Stand-in for the renderer components of other subsystems until they land: the
// skinned-mesh, trail, line and billboard renderers, each the least the type registry needs
// on top of the renderer base, with local bounds that their owner sets (tests; a mesh's
// bounds, a line's points once they land) and a bounds update of their type that places
// those bounds at the transform. They derive from the renderer, which lies here with the
// cameras, so they live here too rather than with the graphics assets below. Re-creating
// the device resources of every loaded skinned-mesh renderer (there are none to drop yet) is
// the renderers' too. Replaced when those subsystems land; the callers keep these names. Main
// thread only.

#include "runtime/camera/Renderer.h"

#define PLX_STAND_IN_RENDERER(TYPE, RENDERER_TYPE)                                                                     \
    class TYPE : public Renderer                                                                                       \
    {                                                                                                                  \
        PLX_DECLARE_OBJECT(TYPE, Renderer)                                                                             \
        TYPE(MemLabelId label, ObjectCreationMode mode) : Renderer(RENDERER_TYPE, label, mode) {}                      \
        static constexpr RendererType kType = RENDERER_TYPE;                                                           \
        /* Register and forget the bounds update of the type. */                                                       \
        static void InitializeClass();                                                                                 \
        static void CleanupClass();                                                                                    \
        /* The local bounds the bounds update places at the transform. */                                              \
        void SetLocalAABB(const AABB& aabb)                                                                            \
        {                                                                                                              \
            m_LocalBounds = aabb;                                                                                      \
            BoundsChanged();                                                                                           \
        }                                                                                                              \
        const AABB& GetLocalBounds() const { return m_LocalBounds; }                                                   \
        virtual void UnloadFromGfxDevice() {}                                                                          \
        virtual void ReloadToGfxDevice() {}                                                                            \
                                                                                                                       \
    private:                                                                                                           \
        AABB m_LocalBounds;                                                                                            \
    };
PLX_STAND_IN_RENDERER(SkinnedMeshRenderer, kRendererSkinnedMesh)
PLX_STAND_IN_RENDERER(TrailRenderer, kRendererTrail)
PLX_STAND_IN_RENDERER(LineRenderer, kRendererLine)
PLX_STAND_IN_RENDERER(BillboardRenderer, kRendererBillboard)
#undef PLX_STAND_IN_RENDERER

// Every loaded skinned mesh renderer drops its device resources, then every one found again
// makes them anew.
void RecreateSkinnedMeshResources();
