// Writes the serialized-file fuzzer's seed corpus with the project's writer: files of
// every accepted format version in both byte orders, with and without type trees.
//   serializedfile_fuzz_seeds <folder>
#include "runtime/baseclasses/MessageHandler.h"
#include "runtime/baseclasses/RegisterAllClasses.h"
#include "runtime/baseclasses/RegisteredClassesStandIn.h"
#include "runtime/baseclasses/TypeManager.h"
#include "runtime/input/TimeManager.h"
#include "runtime/misc/PlayerLifecycleStandIn.h"
#include "runtime/serialize/PersistentManager.h"
#include "tools/serializedfilewriter/SerializedFileWriter.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    RuntimeInitialize();
    RegisterAllClasses();
    TypeManager::Get().InitializeAllTypes();
    MessageHandler::Get().Initialize(TypeOf<Object>());
    TypeManager::Get().CallInitializeTypes();
    InitPathNamePersistentManager();
    int count = 0;
    for (int version : {0, 2, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17})
        for (int form = 0; form < 3; ++form)
        {
            if (form == 2 && version < 13)
                continue;
            char name[64];
            std::snprintf(name, sizeof(name), "%s/seed-v%02d-%d.bin", argv[1], version, form);
            SerializedFileWriter::Options options;
            options.version = version;
            options.bigEndian = form == 1;
            options.typeTrees = form != 2;
            SerializedFileWriter writer(options);
            const core::string path(name);
            // Managers and assets of a small data folder, one referring to another file.
            writer.AddObject(*SerializedFileWriter::CreateObject<TimeManager>(path, 8), 8);
            writer.AddObject(*SerializedFileWriter::CreateObject<Material>(path, 20), 20);
            if (!writer.WriteToFile(path))
                return 1;
            ++count;
        }
    std::printf("%d seeds written\n", count);
    return 0;
}
