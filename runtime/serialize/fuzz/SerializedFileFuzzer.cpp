// libFuzzer target: serialized files opened from untrusted bytes and their objects read.
#include "runtime/serialize/fuzz/SerializedFileFuzzEntry.h"

#include "runtime/baseclasses/MessageHandler.h"
#include "runtime/baseclasses/RegisterAllClasses.h"
#include "runtime/baseclasses/TypeManager.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/misc/PlayerLifecycleStandIn.h"
#include "runtime/serialize/PersistentManager.h"

#include <unistd.h>

namespace
{
// Runs the start-up sequence and returns a scratch path that ends in the process ID, so fuzzing
// processes running side by side never share a file.
core::string StartOnce()
{
    RuntimeInitialize();
    RegisterAllClasses();
    TypeManager::Get().InitializeAllTypes();
    MessageHandler::Get().Initialize(TypeOf<Object>());
    TypeManager::Get().CallInitializeTypes();
    TypeManager::Get().CallPostInitializeTypes();
    MessageHandler::Get().ResolveCallbacks();
    InitPathNamePersistentManager();
    return core::string("/tmp/plenx-serializedfile-fuzz-") + core::string(std::to_string(::getpid()).c_str());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A function-local static, so StartOnce runs for the first input only and every later input
    // reuses the same path.
    static const core::string s_Path = StartOnce();
    serializedfilefuzz::ReadOneFile(data, size, s_Path);
    return 0;
}
