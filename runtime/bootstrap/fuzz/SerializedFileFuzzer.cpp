// libFuzzer target: serialized files opened from untrusted bytes and their objects read.
#include "runtime/bootstrap/fuzz/FuzzObjectModel.h"
#include "runtime/bootstrap/fuzz/SerializedFileFuzzEntry.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"
#include "runtime/utilities/fuzz/FuzzerProcess.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzerprocess::Prepare();
    fuzzobjectmodel::Start();
    // Unlike the data-folder target, one persistent manager serves every input of the process,
    // started after the object model.
    InitPathNamePersistentManager();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Every input is written over the same scratch file before it is read.
    static const core::string s_Path = fuzzerprocess::ScratchPath("serializedfile-fuzz");
    serializedfilefuzz::ReadOneFile(data, size, s_Path);
    return 0;
}
