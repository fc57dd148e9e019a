#pragma once
// Stand-in for what the settings managers ask of the graphics device interface: whether a
// graphics device exists. None does until the device interface lands; tests stand one in.
// Replaced when the graphics device interface lands; the callers keep the name.

bool IsGfxDevice();
void SetGfxDeviceStandIn(bool exists);
