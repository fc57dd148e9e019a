#pragma once
// Fakes of the engine's classes that the libraries above the object model register, for
// tests that do not link those libraries (or do not register their classes): each fake has
// the class's registered name, persistent type ID, base, flags and attributes, so the type
// registry, its runtime type indices and the objects' stored forms are the player's, and
// nothing of the class's behaviour. Code of the object model and the layers above it finds
// them by name (TypeByName.h), as it finds the real classes; tests find them the same way
// (EngineType, ProduceEngineObject).
//
// The object model's test list (RegisterObjectModelClassesForTests) asks for them: after a
// test has registered its classes, every class of the list that no test registered gets
// its fake (RegisterRequestedFakeEngineClasses, called by ObjectModelTest). A fake derives
// in C++ from the object model's class at the root of its base chain; the behaviours derive
// from the fake Behaviour below, or from the game code's real one when the test registered
// it (the game code's test list installs that through SetFakeBehaviourMaker). A fake whose
// registered base chain reaches a real class of the test before its C++ root (a fake cubemap
// over a real 2D texture) keeps its registration but cannot be produced.

#include "runtime/allocator/Allocation.h"
#include "runtime/baseclasses/Attributes.h"
#include "runtime/baseclasses/ClassRegistration.h"
#include "runtime/baseclasses/Component.h"
#include "runtime/baseclasses/GameManager.h"
#include "runtime/baseclasses/NamedObject.h"
#include "runtime/baseclasses/Object.h"
#include "runtime/baseclasses/TextAsset.h"
#include "runtime/baseclasses/TypeManager.h"
#include "runtime/serialize/GenerateTypeTreeTransfer.h"
#include "runtime/serialize/RemapPPtrTransfer.h"
#include "runtime/serialize/SafeBinaryRead.h"
#include "runtime/serialize/StreamedBinaryRead.h"
#include "runtime/serialize/StreamedBinaryWrite.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace plenxtest
{
// The game code's behaviour as the object model's tests see it: a component that can be
// switched on and off ("m_Enabled", stored as the real one stores it), with the two update
// operations the behaviours override; it joins no update manager.
class FakeBehaviour : public Plenx::Component
{
    PLX_DECLARE_OBJECT(FakeBehaviour, Plenx::Component)
    FakeBehaviour(MemLabelId label, ObjectCreationMode mode) : Plenx::Component(label, mode) {}

    bool HasEnabled() const override { return true; }
    bool GetEnabled() const override { return m_Enabled != 0; }
    void SetEnabled(bool enabled) override { m_Enabled = enabled ? 1 : 0; }
    virtual void AddToManager() {}
    virtual void RemoveFromManager() {}

    using Super::VirtualRedirectTransfer;
    void VirtualRedirectTransfer(StreamedBinaryWrite<false>& transfer) override { Transfer(transfer); }
    void VirtualRedirectTransfer(StreamedBinaryRead<false>& transfer) override { Transfer(transfer); }
    void VirtualRedirectTransfer(RemapPPtrTransfer& transfer) override { Transfer(transfer); }
    void VirtualRedirectTransfer(GenerateTypeTreeTransfer& transfer) override { transfer.TransferBase(*this); }
    void VirtualRedirectTransfer(SafeBinaryRead& transfer) override { transfer.TransferBase(*this); }

    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        transfer.Transfer(m_Enabled, "m_Enabled", kHiddenFieldMeta | kIntegerAsBooleanMeta);
        transfer.Align();
    }

    std::uint8_t m_Enabled = 1;
};

// One fake: its C++ class derives from CppBase; its type record is the one it was made for.
template <class CppBase> class FakeEngineObject final : public CppBase
{
public:
    typedef CppBase Super;
    FakeEngineObject(MemLabelId label, ObjectCreationMode mode, const Plenx::Type* type)
        : CppBase(label, mode), m_Type(type)
    {
    }
    const Plenx::Type* GetTypeVirtualInternal() const override { return m_Type; }
    // The behaviours of subsystems not built yet join no update manager.
    void AddToManager() override {}
    void RemoveFromManager() override {}

private:
    const Plenx::Type* m_Type;
};
template <class CppBase> class FakeEngineObjectNoManagers final : public CppBase
{
public:
    typedef CppBase Super;
    FakeEngineObjectNoManagers(MemLabelId label, ObjectCreationMode mode, const Plenx::Type* type)
        : CppBase(label, mode), m_Type(type)
    {
    }
    const Plenx::Type* GetTypeVirtualInternal() const override { return m_Type; }

private:
    const Plenx::Type* m_Type;
};

template <class T> Object* ProduceFakeObject(MemLabelId label, ObjectCreationMode mode, const Plenx::Type* type)
{
    constexpr std::size_t kAlign = alignof(T) > 16 ? alignof(T) : 16;
    void* block = malloc_internal(sizeof(T), kAlign, label, kAllocateOptionNone, __FILE__, __LINE__);
    return block != nullptr ? new (block) T(label, mode, type) : nullptr;
}

// What a fake derives from in C++: the object model's class at the root of its base chain.
enum class FakeRoot
{
    kObject,
    kNamedObject,
    kComponent,
    kGlobalGameManager,
    kLevelGameManager,
    kTextAsset,
    kBehaviour,
};

enum class FakeAttributes
{
    kNone,
    kHasNoReferences,
    kHandlesCachedScriptedObjInstantiation,
};

struct FakeEngineClass
{
    const char* name;
    const char* base;
    std::int32_t persistentTypeID;
    unsigned flags;
    FakeAttributes attributes;
    FakeRoot root;
};

// The classes of the object model's test list that lie above it, bases before the classes
// that derive from them (the Behaviour itself is the fake above).
inline constexpr FakeEngineClass kFakeEngineClasses[] = {
    {"Camera", "Behaviour", 20, kClassIsSealed, FakeAttributes::kNone, FakeRoot::kBehaviour},
    {"Material", "NamedObject", 21, kClassNoFlags, FakeAttributes::kNone, FakeRoot::kNamedObject},
    {"Renderer", "Component", 25, kClassIsAbstract, FakeAttributes::kNone, FakeRoot::kComponent},
    {"MeshRenderer", "Renderer", 23, kClassIsSealed, FakeAttributes::kNone, FakeRoot::kComponent},
    {"Texture", "NamedObject", 27, kClassIsAbstract, FakeAttributes::kHasNoReferences, FakeRoot::kNamedObject},
    {"Texture2D", "Texture", 28, kClassNoFlags, FakeAttributes::kHasNoReferences, FakeRoot::kNamedObject},
    {"GraphicsSettings", "GlobalGameManager", 30, kClassNoFlags, FakeAttributes::kNone, FakeRoot::kGlobalGameManager},
    {"MeshFilter", "Component", 33, kClassNoFlags, FakeAttributes::kNone, FakeRoot::kComponent},
    {"OcclusionPortal", "Component", 41, kClassNoFlags, FakeAttributes::kNone, FakeRoot::kComponent},
    {"Mesh", "NamedObject", 43, kClassNoFlags, FakeAttributes::kHasNoReferences, FakeRoot::kNamedObject},
    {"Skybox", "Behaviour", 45, kClassNoFlags, FakeAttributes::kNone, FakeRoot::kBehaviour},
    {"QualitySettings", "GlobalGameManager", 47, kClassNoFlags, FakeAttributes::kNone, FakeRoot::kGlobalGameManager},
    {"Shader", "NamedObject", 48, kClassNoFlags, FakeAttributes::kNone, FakeRoot::kNamedObject},
    {"RenderTexture", "Texture", 84, kClassNoFlags, FakeAttributes::kHasNoReferences, FakeRoot::kNamedObject},
    {"CustomRenderTexture", "RenderTexture", 86, kClassNoFlags, FakeAttributes::kHasNoReferences,
     FakeRoot::kNamedObject},
    {"Cubemap", "Texture2D", 89, kClassNoFlags, FakeAttributes::kHasNoReferences, FakeRoot::kNamedObject},
    {"GUILayer", "Behaviour", 92, kClassNoFlags, FakeAttributes::kNone, FakeRoot::kBehaviour},
    {"ScriptMapper", "GlobalGameManager", 94, kClassNoFlags, FakeAttributes::kNone, FakeRoot::kGlobalGameManager},
    {"TrailRenderer", "Renderer", 96, kClassNoFlags, FakeAttributes::kNone, FakeRoot::kComponent},
    {"RenderSettings", "LevelGameManager", 104, kClassNoFlags, FakeAttributes::kNone, FakeRoot::kLevelGameManager},
    {"Light", "Behaviour", 108, kClassIsSealed, FakeAttributes::kNone, FakeRoot::kBehaviour},
    {"CGProgram", "TextAsset", 109, kClassNoFlags, FakeAttributes::kNone, FakeRoot::kTextAsset},
    {"MonoBehaviour", "Behaviour", 114, kClassIsSealed, FakeAttributes::kHandlesCachedScriptedObjInstantiation,
     FakeRoot::kBehaviour},
    {"MonoScript", "TextAsset", 115, kClassNoFlags, FakeAttributes::kHasNoReferences, FakeRoot::kTextAsset},
    {"MonoManager", "GlobalGameManager", 116, kClassNoFlags, FakeAttributes::kNone, FakeRoot::kGlobalGameManager},
    {"Texture3D", "Texture", 117, kClassNoFlags, FakeAttributes::kHasNoReferences, FakeRoot::kNamedObject},
    {"Projector", "Behaviour", 119, kClassNoFlags, FakeAttributes::kNone, FakeRoot::kBehaviour},
    {"LineRenderer", "Renderer", 120, kClassNoFlags, FakeAttributes::kNone, FakeRoot::kComponent},
    {"Flare", "NamedObject", 121, kClassNoFlags, FakeAttributes::kNone, FakeRoot::kNamedObject},
    {"Halo", "Behaviour", 122, kClassNoFlags, FakeAttributes::kNone, FakeRoot::kBehaviour},
    {"LensFlare", "Behaviour", 123, kClassNoFlags, FakeAttributes::kNone, FakeRoot::kBehaviour},
    {"FlareLayer", "Behaviour", 124, kClassNoFlags, FakeAttributes::kNone, FakeRoot::kBehaviour},
    {"HaloLayer", "Behaviour", 125, kClassNoFlags, FakeAttributes::kNone, FakeRoot::kBehaviour},
    {"GUIElement", "Behaviour", 133, kClassIsAbstract, FakeAttributes::kNone, FakeRoot::kBehaviour},
    {"GUITexture", "GUIElement", 131, kClassNoFlags, FakeAttributes::kNone, FakeRoot::kBehaviour},
    {"SkinnedMeshRenderer", "Renderer", 137, kClassNoFlags, FakeAttributes::kNone, FakeRoot::kComponent},
    {"NetworkView", "Behaviour", 148, kClassNoFlags, FakeAttributes::kNone, FakeRoot::kBehaviour},
    {"NetworkManager", "GlobalGameManager", 149, kClassNoFlags, FakeAttributes::kHasNoReferences,
     FakeRoot::kGlobalGameManager},
    {"MasterServerInterface", "GlobalGameManager", 155, kClassNoFlags, FakeAttributes::kNone,
     FakeRoot::kGlobalGameManager},
    {"LightmapSettings", "LevelGameManager", 157, kClassNoFlags, FakeAttributes::kNone, FakeRoot::kLevelGameManager},
    {"SparseTexture", "Texture", 171, kClassNoFlags, FakeAttributes::kHasNoReferences, FakeRoot::kNamedObject},
    {"SubstanceArchive", "NamedObject", 184, kClassNoFlags, FakeAttributes::kNone, FakeRoot::kNamedObject},
    {"ProceduralMaterial", "Material", 185, kClassNoFlags, FakeAttributes::kNone, FakeRoot::kNamedObject},
    {"ProceduralTexture", "Texture", 186, kClassNoFlags, FakeAttributes::kNone, FakeRoot::kNamedObject},
    {"Texture2DArray", "Texture", 187, kClassNoFlags, FakeAttributes::kHasNoReferences, FakeRoot::kNamedObject},
    {"CubemapArray", "Texture", 188, kClassNoFlags, FakeAttributes::kHasNoReferences, FakeRoot::kNamedObject},
    {"OcclusionArea", "Component", 192, kClassNoFlags, FakeAttributes::kNone, FakeRoot::kComponent},
    {"ShaderVariantCollection", "NamedObject", 200, kClassNoFlags, FakeAttributes::kNone, FakeRoot::kNamedObject},
    {"LODGroup", "Component", 205, kClassNoFlags, FakeAttributes::kNone, FakeRoot::kComponent},
    {"SortingGroup", "Behaviour", 210, kClassIsSealed, FakeAttributes::kNone, FakeRoot::kBehaviour},
    {"SpriteRenderer", "Renderer", 212, kClassIsSealed, FakeAttributes::kNone, FakeRoot::kComponent},
    {"Sprite", "NamedObject", 213, kClassNoFlags, FakeAttributes::kNone, FakeRoot::kNamedObject},
    {"ReflectionProbe", "Behaviour", 215, kClassIsSealed, FakeAttributes::kNone, FakeRoot::kBehaviour},
    {"LightProbeGroup", "Behaviour", 220, kClassNoFlags, FakeAttributes::kNone, FakeRoot::kBehaviour},
    {"BillboardAsset", "NamedObject", 226, kClassIsSealed, FakeAttributes::kNone, FakeRoot::kNamedObject},
    {"BillboardRenderer", "Renderer", 227, kClassIsSealed, FakeAttributes::kNone, FakeRoot::kComponent},
    {"LightProbes", "NamedObject", 258, kClassNoFlags, FakeAttributes::kNone, FakeRoot::kNamedObject},
    {"LightProbeProxyVolume", "Behaviour", 259, kClassIsSealed, FakeAttributes::kNone, FakeRoot::kBehaviour},
    {"OcclusionCullingData", "NamedObject", 363, kClassNoFlags, FakeAttributes::kNone, FakeRoot::kNamedObject},
    {"SpriteAtlas", "NamedObject", 687078895, kClassNoFlags, FakeAttributes::kNone, FakeRoot::kNamedObject},
    {"LowerResBlitTexture", "Texture", 1480428607, kClassNoFlags, FakeAttributes::kHasNoReferences,
     FakeRoot::kNamedObject},
    {"RenderPassAttachment", "Object", 1571458007, kClassNoFlags, FakeAttributes::kNone, FakeRoot::kObject},
};
inline constexpr std::size_t kFakeEngineClassCount = sizeof(kFakeEngineClasses) / sizeof(kFakeEngineClasses[0]);

// Makes a fake behaviour over the registered Behaviour (the fake one, or the game code's).
typedef Object* (*FakeBehaviourMaker)(MemLabelId label, ObjectCreationMode mode, const Plenx::Type* type);

namespace detail
{
// The record of the fake at index I.
template <std::size_t I> struct FakeTag;

struct FakeState
{
    bool requested = false;
    FakeBehaviourMaker behaviourMaker = nullptr;
    // The Behaviour record the maker's objects derive from in C++.
    const Plenx::Type* behaviourMakerType = nullptr;
    // Per fake, whether this registration made it, and whether its registered base chain
    // down to its C++ root holds fakes only (then it can be produced, unless abstract).
    bool registered[kFakeEngineClassCount] = {};
    bool chainOfFakes[kFakeEngineClassCount] = {};
};
inline FakeState& GetFakeState()
{
    static FakeState s_State;
    return s_State;
}

inline Object* MakeFakeBehaviour(MemLabelId label, ObjectCreationMode mode, const Plenx::Type* type)
{
    return ProduceFakeObject<FakeEngineObject<FakeBehaviour>>(label, mode, type);
}

template <std::size_t I> Object* ProduceFake(MemLabelId label, ObjectCreationMode mode)
{
    const FakeEngineClass& info = kFakeEngineClasses[I];
    const Plenx::Type* type = TypeOf<FakeTag<I>>();
    if ((info.flags & kClassIsAbstract) != 0 || !GetFakeState().chainOfFakes[I])
        return nullptr;
    switch (info.root)
    {
    case FakeRoot::kObject:
        return ProduceFakeObject<FakeEngineObjectNoManagers<Object>>(label, mode, type);
    case FakeRoot::kNamedObject:
        return ProduceFakeObject<FakeEngineObjectNoManagers<NamedObject>>(label, mode, type);
    case FakeRoot::kComponent:
        return ProduceFakeObject<FakeEngineObjectNoManagers<Plenx::Component>>(label, mode, type);
    case FakeRoot::kGlobalGameManager:
        return ProduceFakeObject<FakeEngineObjectNoManagers<GlobalGameManager>>(label, mode, type);
    case FakeRoot::kLevelGameManager:
        return ProduceFakeObject<FakeEngineObjectNoManagers<LevelGameManager>>(label, mode, type);
    case FakeRoot::kTextAsset:
        return ProduceFakeObject<FakeEngineObjectNoManagers<TextAsset>>(label, mode, type);
    case FakeRoot::kBehaviour:
        return GetFakeState().behaviourMaker(label, mode, type);
    }
    return nullptr;
}

// The C++ root's record of a fake; for the behaviours the registered Behaviour the maker's
// objects derive from.
inline const Plenx::Type* RootType(FakeRoot root)
{
    switch (root)
    {
    case FakeRoot::kObject:
        return TypeOf<Object>();
    case FakeRoot::kNamedObject:
        return TypeOf<NamedObject>();
    case FakeRoot::kComponent:
        return TypeOf<Plenx::Component>();
    case FakeRoot::kGlobalGameManager:
        return TypeOf<GlobalGameManager>();
    case FakeRoot::kLevelGameManager:
        return TypeOf<LevelGameManager>();
    case FakeRoot::kTextAsset:
        return TypeOf<TextAsset>();
    case FakeRoot::kBehaviour:
        return GetFakeState().behaviourMakerType;
    }
    return nullptr;
}

inline const ConstVariantRef* AttributesOf(FakeAttributes attributes, std::uint64_t& count)
{
    switch (attributes)
    {
    case FakeAttributes::kHasNoReferences:
        return ::detail::AttributeList<HasNoReferencesAttribute>::Get(count);
    case FakeAttributes::kHandlesCachedScriptedObjInstantiation:
        return ::detail::AttributeList<TypeHandlesCachedScriptedObjInstantiationAttribute>::Get(count);
    case FakeAttributes::kNone:
        break;
    }
    count = 0;
    return nullptr;
}

inline std::size_t FakeSize(FakeRoot root)
{
    switch (root)
    {
    case FakeRoot::kObject:
        return sizeof(FakeEngineObjectNoManagers<Object>);
    case FakeRoot::kNamedObject:
        return sizeof(FakeEngineObjectNoManagers<NamedObject>);
    case FakeRoot::kComponent:
        return sizeof(FakeEngineObjectNoManagers<Plenx::Component>);
    case FakeRoot::kGlobalGameManager:
        return sizeof(FakeEngineObjectNoManagers<GlobalGameManager>);
    case FakeRoot::kLevelGameManager:
        return sizeof(FakeEngineObjectNoManagers<LevelGameManager>);
    case FakeRoot::kTextAsset:
        return sizeof(FakeEngineObjectNoManagers<TextAsset>);
    case FakeRoot::kBehaviour:
        return sizeof(FakeEngineObject<FakeBehaviour>);
    }
    return 0;
}

template <std::size_t... I> const Plenx::Type* FakeRecord(std::size_t index, std::index_sequence<I...>)
{
    static const Plenx::Type* const s_Records[] = {TypeOf<FakeTag<I>>()...};
    return s_Records[index];
}
inline const Plenx::Type* FakeRecord(std::size_t index)
{
    return FakeRecord(index, std::make_index_sequence<kFakeEngineClassCount>());
}

// The fake at index I, unless a class of its name is registered already.
template <std::size_t I> void RegisterFakeIfAbsent()
{
    FakeState& state = GetFakeState();
    const FakeEngineClass& info = kFakeEngineClasses[I];
    state.registered[I] = false;
    state.chainOfFakes[I] = false;
    if (RTTI::FindTypeByName(info.name) != nullptr)
        return;
    const Plenx::Type* base = RTTI::FindTypeByName(info.base);
    bool chainOfFakes = base != nullptr && base == RootType(info.root);
    for (std::size_t j = 0; j < I && !chainOfFakes; ++j)
        if (base == FakeRecord(j))
        {
            chainOfFakes = state.registered[j] && state.chainOfFakes[j];
            break;
        }
    state.registered[I] = true;
    state.chainOfFakes[I] = chainOfFakes;

    TypeRegistrationDesc desc;
    desc.init.base = base;
    desc.init.factory = &ProduceFake<I>;
    desc.init.className = info.name;
    desc.init.classNamespace = "";
    desc.init.module = "Core";
    desc.init.persistentTypeID = info.persistentTypeID;
    desc.init.size = static_cast<std::int32_t>(FakeSize(info.root));
    desc.init.isAbstract = (info.flags & kClassIsAbstract) != 0;
    desc.init.isSealed = (info.flags & kClassIsSealed) != 0;
    desc.init.attributes = AttributesOf(info.attributes, desc.init.attributeCount);
    desc.type = &::detail::TypeContainer<FakeTag<I>>::rtti;
    GlobalRegisterType(desc);
}

template <std::size_t... I> void RegisterFakesIfAbsent(std::index_sequence<I...>)
{
    (RegisterFakeIfAbsent<I>(), ...);
}
} // namespace detail

inline void RegisterFakeBehaviourForTests()
{
    ::detail::RegisterObjectClass<FakeBehaviour, kClassIsAbstract>("Behaviour", "", 8);
}

// The fakes of every class of the list that no test registered (ObjectModelTest, after the
// test's registrations, when RequestFakeEngineClasses was called).
inline void RequestFakeEngineClasses()
{
    detail::GetFakeState().requested = true;
}
// Behaviours derive from the maker's class, whose record is behaviourType (the real
// Behaviour's, registered by the test); without a maker, from the fake Behaviour.
inline void SetFakeBehaviourMaker(FakeBehaviourMaker maker, const Plenx::Type* behaviourType)
{
    detail::GetFakeState().behaviourMaker = maker;
    detail::GetFakeState().behaviourMakerType = behaviourType;
}
inline void RegisterRequestedFakeEngineClasses()
{
    detail::FakeState& state = detail::GetFakeState();
    const bool requested = state.requested;
    state.requested = false;
    if (!requested)
    {
        state.behaviourMaker = nullptr;
        state.behaviourMakerType = nullptr;
        return;
    }
    // The fake Behaviour of an earlier test is unregistered with that test's classes: it is
    // registered again, or this test's behaviours would have no base.
    if (state.behaviourMaker == nullptr || state.behaviourMaker == &detail::MakeFakeBehaviour)
    {
        if (RTTI::FindTypeByName("Behaviour") == nullptr)
            RegisterFakeBehaviourForTests();
        state.behaviourMaker = &detail::MakeFakeBehaviour;
        state.behaviourMakerType = TypeOf<FakeBehaviour>();
    }
    detail::RegisterFakesIfAbsent(std::make_index_sequence<kFakeEngineClassCount>());
}

// The registered record of an engine class (its real class or its fake); null when none.
inline const Plenx::Type* EngineType(const char* name)
{
    return RTTI::FindTypeByName(name);
}
// A new object of the engine class, registered under the instance ID (0: a new one).
inline Object* ProduceEngineObject(const char* name, int instanceID = 0)
{
    return Object::Produce(TypeOf<Object>(), EngineType(name), instanceID, kMemBaseObject, kProduceOnMainThread);
}
} // namespace plenxtest
