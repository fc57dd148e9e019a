#include "runtime/utilities/BuildIdentity.h"

// The build defines these for this file only; the fall-backs serve builds from a source
// tree without its history.
#ifndef PLENX_VERSION_STRING
#define PLENX_VERSION_STRING "5.7.0f1"
#endif
#ifndef PLENX_SOURCE_REVISION
#define PLENX_SOURCE_REVISION "0"
#endif
#ifndef PLENX_SOURCE_BRANCH
#define PLENX_SOURCE_BRANCH "unknown"
#endif
#ifndef PLENX_BUILD_TIME
#define PLENX_BUILD_TIME 0
#endif
#ifndef PLENX_NUMERIC_REVISION
#define PLENX_NUMERIC_REVISION 0
#endif

const char* GetPlenxVersionString()
{
    return PLENX_VERSION_STRING;
}

const char* GetPlenxBuildFullVersion()
{
    return PLENX_VERSION_STRING " (" PLENX_SOURCE_REVISION ")";
}

const char* GetPlenxBuildFullVersionNoSpaces()
{
    return PLENX_VERSION_STRING "_" PLENX_SOURCE_REVISION;
}

const char* GetPlenxBuildBranchName()
{
    return PLENX_SOURCE_BRANCH;
}

std::uint64_t GetPlenxBuildTimeSinceEpoch()
{
    return PLENX_BUILD_TIME;
}

std::uint32_t GetPlenxBuildNumericRevision()
{
    return PLENX_NUMERIC_REVISION;
}
