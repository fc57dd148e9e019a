// The other player of the two-process cache tests, sharing a cache root with the test:
//   cache_peer lock <root> <item folder> <ready file>   loads the item (holds its lock),
//       writes the ready file, and releases it when its standard input ends;
//   cache_peer evict <root> <maximum bytes> <needed bytes>   indexes the root and evicts
//       for the needed bytes; exits 0 when they are available, 1 otherwise;
//   cache_peer cleartemp   resets the caching manager (HOME from the environment), which
//       sweeps the temporary-download folder.
#include "runtime/assetbundles/Cache.h"
#include "runtime/assetbundles/CachingManager.h"
#include "runtime/utilities/RuntimeLayer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace
{
int Lock(const char* root, const char* item, const char* readyFile)
{
    Cache* cache = PLX_NEW(Cache, kMemCachingManager)(kMemCachingManager);
    cache->SetPath(core::string(root));
    cache->AddLoadedAssetBundle(core::string(item));
    if (FILE* ready = std::fopen(readyFile, "w"))
        std::fclose(ready);
    char buffer[64];
    while (::read(0, buffer, sizeof(buffer)) > 0)
    {
    }
    const bool released = cache->RemoveloadedAssetBundle(core::string(item));
    cache->Release();
    return released ? 0 : 2;
}

int Evict(const char* root, long long maximum, long long needed)
{
    Cache* cache = PLX_NEW(Cache, kMemCachingManager)(kMemCachingManager);
    cache->SetPath(core::string(root));
    cache->ReadCacheIndex(true);
    while (!cache->IsReady())
        ::usleep(1000);
    cache->SetMaximumDiskSpaceAvailable(maximum);
    const bool freed = cache->FreeSpace(static_cast<std::size_t>(needed));
    cache->Release();
    return freed ? 0 : 1;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 3;
    RuntimeInitialize();
    int result = 3;
    if (std::strcmp(argv[1], "lock") == 0 && argc == 5)
        result = Lock(argv[2], argv[3], argv[4]);
    else if (std::strcmp(argv[1], "evict") == 0 && argc == 5)
        result = Evict(argv[2], std::atoll(argv[3]), std::atoll(argv[4]));
    else if (std::strcmp(argv[1], "cleartemp") == 0)
    {
        GetCachingManager();
        result = 0;
    }
    RuntimeCleanup();
    return result;
}
