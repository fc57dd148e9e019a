#pragma once
// Stand-in for the device's GL state record, which is not built yet: the one flag that the
// buffer operations raise when the element-array binding changes. Null until a device
// installs its record; replaced by the record, callers keep these names.

struct DeviceStateGLES
{
    bool worldMatrixDirty = false;
};

extern DeviceStateGLES* g_DeviceStateGLES;
