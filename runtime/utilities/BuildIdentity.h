#pragma once
// The identity of the running player's build: the engine version string and the source
// revision, fixed when the build is configured. Constant texts, any thread.

#include <cstdint>

// The engine version string ("5.7.0f1" form), as stored in the files the engine writes.
const char* GetPlenxVersionString();
// The engine version string, a space and the source revision in parentheses.
const char* GetPlenxBuildFullVersion();
// The engine version string and the source revision joined by an underscore.
const char* GetPlenxBuildFullVersionNoSpaces();
// The name of the source branch the player was built from.
const char* GetPlenxBuildBranchName();
// The build time in seconds since 1970.
std::uint64_t GetPlenxBuildTimeSinceEpoch();
// A numeric source revision (the number of commits of the built source).
std::uint32_t GetPlenxBuildNumericRevision();
