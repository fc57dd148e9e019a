#pragma once
// What a settings manager made for writing carries before its fields are set, where the
// class's own defaults describe no real build: the build settings
// record the version of the engine that writes them (a new object holds the oldest
// version, which the player refuses to read). Other managers keep their class defaults.
// Main thread.

class Object;

void ApplySettingsRecordDefaults(Object& manager);
