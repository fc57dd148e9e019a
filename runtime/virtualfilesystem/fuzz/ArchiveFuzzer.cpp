// libFuzzer target: untrusted bytes through the archive header, block-table and directory
// readers, the storage reader and the archive file system.
#include "runtime/misc/PlayerLifecycleStandIn.h"
#include "runtime/testing/SeedCorpus.h"
#include "runtime/virtualfilesystem/fuzz/ArchiveFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool s_Started = [] {
        RuntimeInitialize();
        plenxtest::SilenceLogForFuzzing();
        return true;
    }();
    (void)s_Started;
    return archivefuzz::RunOneInput(data, size);
}
