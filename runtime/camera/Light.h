#pragma once
// Light: the scene component that lights renderers. Its settings live in a counted
// SharedLightData record that culling and render jobs reference; every change goes through
// UnshareLightData first, so a record a job holds never changes. While the light is enabled
// on an active game object it is in the light manager's list, with a halo entry when it draws
// a halo and a flare entry when it has a flare. Main thread only.

#include "runtime/camera/LightingStandIn.h"
#include "runtime/camera/SharedLightData.h"
#include "runtime/containers/ListNode.h"
#include "runtime/gamecode/Behaviour.h"

class Light : public Behaviour
{
    PLX_DECLARE_OBJECT(Light, Behaviour)
    PLX_DECLARE_SERIALIZE()
    Light(MemLabelId label, ObjectCreationMode mode);
    ~Light() override;

    static void InitializeClass();
    static void CleanupClass();

    void MainThreadCleanup() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void CheckConsistency() override;
    void Reset() override;
    void AddToManager() override;
    void RemoveFromManager() override;

    // The copy-on-write step: a record shared with anybody else is replaced by a copy.
    void UnshareLightData();
    // The record as jobs take it (add a reference to keep it).
    SharedLightData& GetLightData() const { return *m_LightData; }
    // Unshared, for writers that follow the rules below.
    SharedLightData& GetWritableLightData()
    {
        UnshareLightData();
        return *m_LightData;
    }

    void Precalc();
    void SetupHalo();
    void SetupFlare();
    void EnsureLightDataTransformsUpToDate();
    void UpdateLightDataTransforms();

    // ---- Settings ----
    LightType GetLightType() const { return m_LightData->m_Type; }
    void SetLightType(LightType type);
    const ColorRGBAf& GetColor() const { return m_LightData->m_Color; }
    void SetColor(const ColorRGBAf& color);
    float GetIntensity() const { return m_LightData->m_Intensity; }
    // A negative value becomes 0.
    void SetIntensity(float intensity);
    float GetRange() const { return m_LightData->m_Range; }
    // A negative value becomes 0.
    void SetRange(float range);
    float GetSpotAngle() const { return m_LightData->m_SpotAngle; }
    void SetSpotAngle(float angle);
    float GetCookieSize() const { return m_LightData->m_CookieSize; }
    void SetCookieSize(float size);
    ShadowType GetShadowType() const { return m_LightData->m_Shadows.m_Type; }
    void SetShadowType(ShadowType type);
    // Stored as given (scripts; the shadow code keeps the derived shift in range).
    void SetShadowResolution(int resolution);
    void SetShadowCustomResolution(int resolution);
    void SetColorTemperature(float kelvin);
    void SetUseColorTemperature(bool use);
    void SetDrawHalo(bool draw);
    Texture* GetCookie() const;
    void SetCookie(Texture* texture);
    Flare* GetFlare() const;
    void SetFlare(Flare* flare);
    bool SetFalloffTable(const float* values, int count);

    int GetHaloHandle() const { return m_HaloHandle; }
    int GetFlareHandle() const { return m_FlareHandle; }
    ListNode<Light>& GetLightListNode() { return m_LightListNode; }
    bool IsInLightManager() const { return m_LightListNode.IsInList(); }

private:
    void ThreadedCleanup();
    bool IsEnabledAndActive() const;
    template <class TransferFunction> void TransferLightData(TransferFunction& transfer);

    SharedLightData* m_LightData;
    PPtr<Flare> m_Flare;
    int m_HaloHandle;
    int m_FlareHandle;
    ListNode<Light> m_LightListNode;
};

// Light::Precalc for every light object (the graphics settings call it when a lighting switch
// changes and after they are read).
void UpdateAllLights();
