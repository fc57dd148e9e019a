// The operations no command family writes yet: each reaches the real device on the calling
// thread, which takes the device from the render thread for the call and gives it back.
#include "runtime/gfxdevice/threaded/GfxDeviceClient.h"

#include "runtime/gfxdevice/RenderSurfaceBase.h"
#include "runtime/gfxdevice/GfxTextureSamplingParams.h"
#include "runtime/preloadmanager/IAsyncUploadManager.h"

#define GFX_CLIENT_FORWARD_OPERATION(Return, Name, Parameters, Arguments, Qualifier) \
    Return GfxDeviceClient::Name Parameters Qualifier                                \
    {                                                                                \
        ForwardScope scope(const_cast<GfxDeviceClient&>(*this), #Name);              \
        if (!scope.allowed)                                                          \
            return DefaultResult<Return>();                                          \
        return m_RealDevice->Name Arguments;                                         \
    }
#include "runtime/gfxdevice/threaded/GfxDeviceClientOperations.h"
#undef GFX_CLIENT_FORWARD_OPERATION
