#pragma once
// The state objects a render-thread client hands out. The engine gets the client's own
// record at once; the render thread fills the record's inner object when it runs the
// creating command, which precedes every command that names the record in the stream. Each
// record begins with its description (the back ends' base record), so the record's address
// serves wherever a description is expected.
//
// The client keeps one record per distinct description. Descriptions are compared over all
// their bytes, so the key copy of a description with padding (the raster state's three bytes
// after its last flag) is zeroed first and filled field by field: two equal descriptions made
// in different places then always meet the same record.

#include "runtime/gfxdevice/GfxDeviceStates.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

struct ClientDeviceBlendState : DeviceBlendState
{
    const DeviceBlendState* inner = nullptr;
};
struct ClientDeviceDepthState : DeviceDepthState
{
    const DeviceDepthState* inner = nullptr;
};
struct ClientDeviceStencilState : DeviceStencilState
{
    const DeviceStencilState* inner = nullptr;
};
struct ClientDeviceRasterState : DeviceRasterState
{
    const DeviceRasterState* inner = nullptr;
};

// A description's key: its bytes, padding zeroed. Kept as bytes, since copying a structure
// need not copy its padding. Arrays compare byte by byte: a strict total order over the
// description, equal exactly when every byte is.
template <class TState>
using StateKey = std::array<std::uint8_t, sizeof(TState)>;

template <class TState>
StateKey<TState> MakeStateKey(const TState& state)
{
    static_assert(std::is_trivially_copyable_v<TState>);
    StateKey<TState> key;
    std::memcpy(key.data(), &state, sizeof(TState));
    return key;
}
template <>
inline StateKey<GfxRasterState> MakeStateKey<GfxRasterState>(const GfxRasterState& state)
{
    StateKey<GfxRasterState> key{};
    std::memcpy(key.data() + offsetof(GfxRasterState, cullMode), &state.cullMode, sizeof(state.cullMode));
    std::memcpy(key.data() + offsetof(GfxRasterState, depthBias), &state.depthBias, sizeof(state.depthBias));
    std::memcpy(key.data() + offsetof(GfxRasterState, slopeScaledDepthBias), &state.slopeScaledDepthBias,
                sizeof(state.slopeScaledDepthBias));
    std::memcpy(key.data() + offsetof(GfxRasterState, depthClip), &state.depthClip, sizeof(state.depthClip));
    return key;
}

// The description a key holds.
template <class TState>
void DescriptionFromKey(const StateKey<TState>& key, TState& out)
{
    std::memcpy(static_cast<void*>(&out), key.data(), sizeof(TState));
}
