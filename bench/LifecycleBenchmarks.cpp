// Instantiating and destroying a game object hierarchy of 1,000 nodes whose components
// refer to other objects of the hierarchy (so every copy's references are remapped), in
// objects per second, beside producing and destroying the same number of objects one by
// one without hierarchy, data copy or remapping.

#include "runtime/baseclasses/GameObject.h"
#include "runtime/baseclasses/MessageHandler.h"
#include "runtime/bootstrap/RegisterAllClasses.h"
#include "runtime/baseclasses/TypeManager.h"
#include "runtime/gamecode/BatchDelete.h"
#include "runtime/gamecode/CloneObject.h"
#include "runtime/gamecode/GameObjectDestruction.h"
#include "runtime/utilities/RuntimeLayer.h"
#include "runtime/baseclasses/PPtr.h"
#include "runtime/transform/Transform.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

// A component with references to two other objects of its hierarchy and some plain data.
class CrossReference : public Plenx::Component
{
    PLX_DECLARE_OBJECT(CrossReference, Plenx::Component)
    PLX_DECLARE_SERIALIZE()
    CrossReference(MemLabelId label, ObjectCreationMode mode) : Plenx::Component(label, mode) {}

    PPtr<Object> m_Sibling;
    PPtr<Object> m_Owner;
    float m_Weights[4] = {};
};

template <class TransferFunction> void CrossReference::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Sibling, "m_Sibling");
    transfer.Transfer(m_Owner, "m_Owner");
    for (float& weight : m_Weights)
        transfer.Transfer(weight, "weight");
}

PLX_IMPLEMENT_SERIALIZE(CrossReference)
PLX_IMPLEMENT_CLASS(CrossReference, 9400, kClassNoFlags)

namespace
{
constexpr int kNodes = 1000;
// Each node: the game object, its transform and one cross-reference component.
constexpr std::int64_t kObjectsPerHierarchy = 3 * kNodes;

GameObject* MakeNode(std::vector<CrossReference*>& links)
{
    GameObject* go = Object::Produce<GameObject>();
    go->Reset();
    go->SetName("Node");
    go->AddComponentInternal(Object::Produce<Transform>());
    CrossReference* link = Object::Produce<CrossReference>();
    go->AddComponentInternal(link);
    go->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    go->Activate();
    links.push_back(link);
    return go;
}

// A random tree of 1,000 nodes, each node's component referring to another node's
// component and to the root.
GameObject* BuildSource()
{
    std::mt19937 random(2024);
    std::vector<CrossReference*> links;
    std::vector<GameObject*> nodes;
    nodes.push_back(MakeNode(links));
    for (int i = 1; i < kNodes; ++i)
    {
        GameObject* go = MakeNode(links);
        GameObject* parent = nodes[random() % nodes.size()];
        go->QueryTransform()->SetParent(parent->QueryTransform(), Transform::kKeepLocalPose);
        nodes.push_back(go);
    }
    for (CrossReference* link : links)
    {
        link->m_Sibling = links[random() % links.size()];
        link->m_Owner = nodes[0];
    }
    return nodes[0];
}

void InstantiateHierarchy(benchmark::State& state)
{
    GameObject* source = BuildSource();
    for (auto _ : state)
    {
        Object* copy = CloneObject(*source);
        benchmark::DoNotOptimize(copy);
        state.PauseTiming();
        DestroyObjectHighLevel(copy);
        state.ResumeTiming();
    }
    DestroyObjectHighLevel(source);
    state.SetItemsProcessed(state.iterations() * kObjectsPerHierarchy);
}

void DestroyHierarchy(benchmark::State& state)
{
    GameObject* source = BuildSource();
    for (auto _ : state)
    {
        state.PauseTiming();
        Object* copy = CloneObject(*source);
        state.ResumeTiming();
        DestroyObjectHighLevel(copy);
    }
    DestroyObjectHighLevel(source);
    state.SetItemsProcessed(state.iterations() * kObjectsPerHierarchy);
}

// The reference: as many loose objects produced, then destroyed one at a time.
void ProduceAndDestroySingly(benchmark::State& state)
{
    std::vector<Object*> objects(static_cast<std::size_t>(kObjectsPerHierarchy));
    for (auto _ : state)
    {
        for (Object*& object : objects)
            object = Object::Produce<CrossReference>();
        for (Object* object : objects)
            DestroySingleObject(object);
    }
    state.SetItemsProcessed(state.iterations() * kObjectsPerHierarchy);
}
} // namespace

int main(int argc, char** argv)
{
    RuntimeInitialize();
    RegisterAllClasses();
    RegisterClass<CrossReference>();
    TypeManager::Get().InitializeAllTypes();
    MessageHandler::Get().Initialize(TypeOf<Object>());
    TypeManager::Get().CallInitializeTypes();
    TypeManager::Get().CallPostInitializeTypes();
    MessageHandler::Get().ResolveCallbacks();
    InitializeBatchDelete();

    // Wall time: the destructors of destroyed objects run on the batch-delete thread.
    benchmark::RegisterBenchmark("Lifecycle/InstantiateHierarchy/1000", InstantiateHierarchy)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Lifecycle/DestroyHierarchy/1000", DestroyHierarchy)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Lifecycle/ProduceAndDestroySingly/3000", ProduceAndDestroySingly)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    CleanupBatchDelete();
    MessageHandler::Get().Cleanup();
    TypeManager::Get().CleanupAllTypes();
    RuntimeCleanup();
    return 0;
}
