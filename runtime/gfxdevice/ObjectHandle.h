#pragma once
// A typed handle around an object the device owns (a render surface, a compute program, a
// constant buffer). The tag keeps handles of different kinds apart at compile time; the
// wrapped value is null when the handle names nothing.

template <typename TTag, typename TObject>
struct ObjectHandle
{
    TObject object = TObject();

    constexpr ObjectHandle() = default;
    constexpr explicit ObjectHandle(TObject o) : object(o) {}

    constexpr bool IsValid() const { return object != TObject(); }
    constexpr void Reset() { object = TObject(); }
    constexpr bool operator==(const ObjectHandle& o) const { return object == o.object; }
    constexpr bool operator!=(const ObjectHandle& o) const { return object != o.object; }
};

struct RenderSurface_Tag;
struct ComputeProgram_Tag;
struct ConstantBuffer_Tag;
class RenderSurfaceBase;

typedef ObjectHandle<RenderSurface_Tag, RenderSurfaceBase*> RenderSurfaceHandle;
typedef ObjectHandle<ComputeProgram_Tag, void*> ComputeProgramHandle;
typedef ObjectHandle<ConstantBuffer_Tag, void*> ConstantBufferHandle;
