#pragma once
// The load of one scene. The loading thread reads what the scene needs (its preload list,
// its shared-assets file, then the scene file itself); the main thread first integrates the
// heavy assets one by one within the frame budget, then, in one frame, unloads the previous
// scenes when the load replaces them, awakens the scene's objects in the awake queue's
// fixed order and hands the scene to the scene manager.

#include "runtime/baseclasses/AwakeFromLoadQueue.h"
#include "runtime/containers/String.h"
#include "runtime/preloadmanager/LoadOperation.h"
#include "runtime/scenemanager/RuntimeSceneManager.h"

class MessageIdentifier;
class PlenxScene;

// "OnLevelWasLoaded", sent to every game object when a single load completes, with the
// scene's build index.
extern MessageIdentifier kLevelWasLoaded;

struct SceneLoadTiming
{
    int buildIndex;
    float loadingThreadMs;
    float mainThreadIntegrationMs;
    float timeSlicedIntegrationMs;
    float totalMs;
};

class LoadSceneOperation : public LoadOperation
{
public:
    // Holds one reference to the scene.
    LoadSceneOperation(MemLabelId label, PlenxScene& scene, const core::string& sceneFilePath,
                       RuntimeSceneManager::LoadingMode mode, bool mustCompleteNextFrame);
    ~LoadSceneOperation() override;

    bool GetAllowSceneActivation() const override { return m_AllowSceneActivation.load(std::memory_order_relaxed); }
    void SetAllowSceneActivation(bool allow) override
    {
        m_AllowSceneActivation.store(allow, std::memory_order_relaxed);
    }
    void SetFinalTiming(float performMs, float mainThreadIntegrationMs, float timeSlicedIntegrationMs,
                        float totalMs) override;
    void Perform() override;
    bool IntegrateTimeSliced(int budgetMs) override;
    void IntegrateMainThread() override;
    bool MustCompleteNextFrame() const override { return m_MustCompleteNextFrame; }
    core::string GetDebugName() const override { return m_SceneFilePath; }

    PlenxScene& GetScene() const { return *m_Scene; }
    RuntimeSceneManager::LoadingMode GetLoadingMode() const { return m_LoadingMode; }

    // Types whose objects are awakened one by one rather than with the scene.
    static bool IsAwakenedWithTheScene(const Plenx::Type* type);

private:
    void CollectPreloadList(dynamic_array<int>& preload);
    void CompleteAwakeSequence();

    PlenxScene* m_Scene;
    core::string m_SceneFilePath;
    AwakeFromLoadQueue m_AwakeQueue;
    RuntimeSceneManager::LoadingMode m_LoadingMode;
    std::atomic<bool> m_AllowSceneActivation{true};
    bool m_MustCompleteNextFrame;
};
