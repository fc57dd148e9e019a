// libFuzzer target: a data folder of untrusted files loaded through the persistent manager.
#include "runtime/bootstrap/fuzz/DataFolderFuzzEntry.h"
#include "runtime/bootstrap/fuzz/FuzzObjectModel.h"
#include "runtime/file/FileUtilities.h"
#include "runtime/utilities/fuzz/FuzzerProcess.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Runs once per process: the object model is started here but no persistent manager, since
    // LoadOneFolder creates one per input.
    fuzzerprocess::Prepare();
    fuzzobjectmodel::Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The scratch folder is made on the first input and reused by every later one.
    static const core::string s_Folder = []
    {
        const core::string folder = fuzzerprocess::ScratchPath("datafolder-fuzz");
        (void)CreateDirectoryRecursive(folder);
        return folder;
    }();
    datafolderfuzz::LoadOneFolder(data, size, s_Folder);
    return 0;
}
