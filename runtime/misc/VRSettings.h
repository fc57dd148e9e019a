#pragma once
// The per-device options of the head-mounted displays the engine knows, part of the player
// settings. Only the two Oculus options act in this player (on the Oculus device); the
// others are read and kept so that the data stays in step. Defaults are set by the owning
// settings' Reset. No record holds an object reference.

#include <cstdint>

struct VRSettings
{
    struct DeviceNone
    {
        static const char* GetTypeString() { return "DeviceNone"; }
        template <class TransferFunction> void Transfer(TransferFunction&) {}
    };

    struct Cardboard
    {
        std::int32_t depthFormat;
        bool enableTransitionView;

        static const char* GetTypeString() { return "Google"; }
        template <class TransferFunction> void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(depthFormat, "depthFormat");
            transfer.Align();
            transfer.Transfer(enableTransitionView, "enableTransitionView");
        }
    };

    struct Daydream
    {
        std::int32_t depthFormat;
        bool useSustainedPerformanceMode;
        bool enableVideoLayer;
        bool useProtectedVideoMemory;
        std::int32_t minimumSupportedHeadTracking;
        std::int32_t maximumSupportedHeadTracking;

        static const char* GetTypeString() { return "Google"; }
        template <class TransferFunction> void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(depthFormat, "depthFormat");
            transfer.Transfer(useSustainedPerformanceMode, "useSustainedPerformanceMode");
            transfer.Transfer(enableVideoLayer, "enableVideoLayer");
            transfer.Transfer(useProtectedVideoMemory, "useProtectedVideoMemory");
            transfer.Align();
            transfer.Transfer(minimumSupportedHeadTracking, "minimumSupportedHeadTracking");
            transfer.Transfer(maximumSupportedHeadTracking, "maximumSupportedHeadTracking");
        }
    };

    struct HoloLens
    {
        std::int32_t depthFormat;
        bool depthBufferSharingEnabled;

        static const char* GetTypeString() { return "HoloLens"; }
        template <class TransferFunction> void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(depthFormat, "depthFormat");
            transfer.Transfer(depthBufferSharingEnabled, "depthBufferSharingEnabled");
        }
    };

    struct Oculus
    {
        bool sharedDepthBuffer;
        bool dashSupport;

        static const char* GetTypeString() { return "Oculus"; }
        template <class TransferFunction> void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(sharedDepthBuffer, "sharedDepthBuffer");
            transfer.Transfer(dashSupport, "dashSupport");
            transfer.Align();
        }
    };

    DeviceNone none;
    Cardboard cardboard;
    Daydream daydream;
    HoloLens hololens;
    Oculus oculus;

    static const char* GetTypeString() { return "VRSettings"; }

    // Every option 0 or false but the Daydream's maximum head tracking 1, the HoloLens depth
    // format 1 and the Oculus dash support.
    void Reset()
    {
        cardboard = Cardboard{0, false};
        daydream = Daydream{0, false, false, false, 0, 1};
        hololens = HoloLens{1, false};
        oculus = Oculus{false, true};
    }

    // Each device record is padded after it.
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(none, "none");
        transfer.Align();
        transfer.Transfer(cardboard, "cardboard");
        transfer.Align();
        transfer.Transfer(daydream, "daydream");
        transfer.Align();
        transfer.Transfer(hololens, "hololens");
        transfer.Align();
        transfer.Transfer(oculus, "oculus");
        transfer.Align();
    }
};
