// Writes the archive fuzzer's seed corpus with the tests' archive writer:
//   archive_fuzz_seeds <folder>
#include "runtime/testing/SeedCorpus.h"
#include "runtime/virtualfilesystem/fuzz/ArchiveFuzzEntry.h"

int main(int argc, char** argv)
{
    return plenxtest::WriteSeedCorpus(argc, argv, archivefuzz::MakeSeeds());
}
