// libFuzzer target: untrusted bytes through the archive header, block-table and directory
// readers, the storage reader and the archive file system.
#include "runtime/utilities/RuntimeLayer.h"
#include "runtime/utilities/fuzz/FuzzerProcess.h"
#include "runtime/virtualfilesystem/fuzz/ArchiveFuzzEntry.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzerprocess::Prepare();
    RuntimeInitialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return archivefuzz::RunOneInput(data, size);
}
