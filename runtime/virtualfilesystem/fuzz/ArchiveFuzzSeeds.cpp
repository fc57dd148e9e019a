/*
 * Builds the fuzzer's seed archives. A local lambda appends one layout per call to a shared list
 * and returns it so the caller can adjust it. Each layout gets a form-based version, a 3000-byte
 * pattern, the given block plan and the same three nodes. Each layout is then built with
 * BuildArchive, and its file bytes are returned in the order added.
 */
#include "runtime/virtualfilesystem/fuzz/ArchiveFuzzEntry.h"

#include "runtime/virtualfilesystem/tests/ArchiveTestWriter.h"

namespace archivefuzz
{
std::vector<std::vector<std::uint8_t>> MakeSeeds()
{
    using namespace archivetest;
    std::vector<ArchiveLayout> layouts;
    auto add = [&](std::vector<BlockPlan> blocks, Form form = Form::Current) -> ArchiveLayout& {
        ArchiveLayout& layout = layouts.emplace_back();
        layout.form = form;
        layout.version = form == Form::Current ? 6 : form == Form::Archive ? 5 : 3;
        // The size is read after emplace_back, so the first seed's pattern gets 1, the second 2,
        // and so on, keeping every payload distinct.
        layout.data = Pattern(3000, std::uint32_t(layouts.size()));
        layout.blocks = std::move(blocks);
        // The three nodes cover the payload end to end: 0 to 1000, then an empty node at 1000,
        // then 1000 to 3000.
        layout.nodes = {{"CAB-f/CAB-f", 0, 1000, 4}, {"CAB-f/d", 1000, 0, 1}, {"CAB-f/d/r.resS", 1000, 2000, 0}};
        return layout;
    };
    // Every non-empty block plan adds up to the 3000-byte payload, for example 1000 + 1000 + 1000
    // here or 1500 + 1500 below.
    add({{1000, 2, false}, {1000, 2, false}, {1000, 0, false}});
    add({{1500, 1, false}, {1500, 3, false}});
    add({{3000, 1, true}});
    add({{1000, 0, true}, {2000, 2, false}}).blocksInfoType = 2;
    add({{3000, 2, false}}).blocksInfoType = 1;
    add({{2000, 2, false}, {1000, 1, true}}).blocksInfoAtEnd = true;
    {
        ArchiveLayout& layout = add({{3000, 3, false}});
        layout.webSignature = true;
        layout.blocksInfoAtEnd = true;
        layout.blocksInfoType = 3;
    }
    add({{3000, 2, false}}).directoryInBlocksInfo = false;
    // The OlderWeb and Raw forms get no block plan at all.
    add({}, Form::OlderWeb);
    add({}, Form::Raw);
    add({{1000, 2, false}, {2000, 1, true}}, Form::Archive);
    std::vector<std::vector<std::uint8_t>> seeds;
    for (const ArchiveLayout& layout : layouts)
        seeds.push_back(BuildArchive(layout).file);
    return seeds;
}
} // namespace archivefuzz
