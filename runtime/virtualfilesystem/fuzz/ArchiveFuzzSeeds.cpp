#include "runtime/virtualfilesystem/fuzz/ArchiveFuzzEntry.h"

#include "runtime/virtualfilesystem/tests/ArchiveTestWriter.h"

namespace archivefuzz
{
std::vector<std::vector<std::uint8_t>> MakeSeeds()
{
    using namespace archivetest;
    std::vector<ArchiveSpec> specs;
    auto add = [&](std::vector<BlockPlan> blocks, Form form = Form::Current) -> ArchiveSpec& {
        ArchiveSpec& spec = specs.emplace_back();
        spec.form = form;
        spec.version = form == Form::Current ? 6 : form == Form::Archive ? 5 : 3;
        spec.data = Pattern(3000, std::uint32_t(specs.size()));
        spec.blocks = std::move(blocks);
        spec.nodes = {{"CAB-f/CAB-f", 0, 1000, 4}, {"CAB-f/d", 1000, 0, 1}, {"CAB-f/d/r.resS", 1000, 2000, 0}};
        return spec;
    };
    add({{1000, 2, false}, {1000, 2, false}, {1000, 0, false}});
    add({{1500, 1, false}, {1500, 3, false}});
    add({{3000, 1, true}});
    add({{1000, 0, true}, {2000, 2, false}}).blocksInfoType = 2;
    add({{3000, 2, false}}).blocksInfoType = 1;
    add({{2000, 2, false}, {1000, 1, true}}).blocksInfoAtEnd = true;
    {
        ArchiveSpec& spec = add({{3000, 3, false}});
        spec.webSignature = true;
        spec.blocksInfoAtEnd = true;
        spec.blocksInfoType = 3;
    }
    add({{3000, 2, false}}).directoryInBlocksInfo = false;
    add({}, Form::OlderWeb);
    add({}, Form::Raw);
    add({{1000, 2, false}, {2000, 1, true}}, Form::Archive);
    std::vector<std::vector<std::uint8_t>> seeds;
    for (const ArchiveSpec& spec : specs)
        seeds.push_back(BuildArchive(spec).file);
    return seeds;
}
} // namespace archivefuzz
