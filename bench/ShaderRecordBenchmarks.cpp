// The shader records' hot paths, each beside the plain work it must stay close to: a hit in
// a stage program's variant cache, on 1 and 8 threads, beside a dense hash map find of the
// XXH32 of the same 32 bytes under a std::shared_mutex; the streamed read of a pass of 200
// variants with 20 names each (names restored) beside a hand-written loop of fixed-size
// reads over the same bytes; loading a GPU program blob of 64 parameters beside memcpy of
// the blob and a walk of its words.
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxDeviceNull.h"
#include "runtime/serialize/MemoryCacheReader.h"
#include "runtime/serialize/MemoryCacheWriter.h"
#include "runtime/serialize/StreamedBinaryRead.h"
#include "runtime/serialize/StreamedBinaryWrite.h"
#include "runtime/shaders/GpuProgramBlob.h"
#include "runtime/shaders/SerializedPass.h"
#include "runtime/shaders/shaderimpl/Program.h"
#include "runtime/shaders/shaderimpl/SubProgram.h"
#include "runtime/shaders/tests/GpuProgramBlobWriter.h"
#include "runtime/utilities/RuntimeLayer.h"
#include "runtime/utilities/XXHash.h"

#include <benchmark/benchmark.h>
#include <sparsehash/dense_hash_map>

#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace
{
using Quellform::Program;
using Quellform::SubProgram;

// Builds a keyword set with each listed index enabled, used both to tag subprograms and to form
// the wanted set.
ShaderKeywordSet Keys(std::initializer_list<int> keywords)
{
    ShaderKeywordSet set;
    for (int k : keywords)
        set.Enable(k);
    return set;
}

// ---- A variant-cache hit ----

Program& SharedProgram()
{
    // Built once on the first call under the language's thread-safe static initialization, so the
    // 8-thread run shares one program that lives until the process ends.
    static Program* s_Program = [] {
        Program* program = new Program(kMemShader, 16, kShaderFragment);
        program->SetGpuProgramID(1);
        // The i-th subprogram gets keywords 10+i and 70+i and a 16-byte blob filled with i; i = 5
        // gives {15, 75}, the set the benchmark asks for.
        for (int i = 0; i < 16; ++i)
        {
            dynamic_array<std::uint8_t> blob(16, std::uint8_t(i));
            program->AddSubProgram(new SubProgram("Bench", ShaderGpuProgramType(0), blob, nullptr, Keys({10 + i, 70 + i})));
        }
        Quellform::ShaderSnippetResult result;
        // The wanted set is looked up once inside the one-time initializer, so no timed call is
        // its first lookup.
        program->GetMatchingSubProgram(nullptr, nullptr, Keys({15, 75}), 0, nullptr, result);
        return program;
    }();
    return *s_Program;
}

void ProgramGetMatchingSubProgramHit(benchmark::State& state)
{
    Program& program = SharedProgram();
    const ShaderKeywordSet wanted = Keys({15, 75});
    Quellform::ShaderSnippetResult result;
    for (auto _ : state)
        benchmark::DoNotOptimize(program.GetMatchingSubProgram(nullptr, nullptr, wanted, 0, nullptr, result));
}

// Thirty-two bytes of keyword words plus their precomputed hash; equality compares the words only.
struct Key32
{
    std::uint64_t words[4];
    std::uint32_t hash;
    bool operator==(const Key32& o) const { return std::memcmp(words, o.words, sizeof(words)) == 0; }
};
// Returns the stored hash, so hashing is paid in MakeKey, which the timed loop calls each
// iteration, and not inside the map.
struct Key32Hash
{
    std::size_t operator()(const Key32& key) const { return key.hash; }
};
Key32 MakeKey(const ShaderKeywordSet& set)
{
    // Copies 32 bytes from the set's words and hashes them with XXH32 under a fixed seed.
    Key32 key;
    std::memcpy(key.words, set.GetWords(), sizeof(key.words));
    key.hash = XXH32(key.words, sizeof(key.words), 0x8F37154Bu);
    return key;
}
struct SharedMutexDenseMap
{
    std::shared_mutex mutex;
    google::dense_hash_map<Key32, const void*, Key32Hash> map;
    SharedMutexDenseMap()
    {
        // dense_hash_map needs set_empty_key before any insert, and that key must never be
        // inserted; the set with every keyword enabled serves, as each stored key has only two
        // keywords.
        ShaderKeywordSet all;
        for (int i = 0; i < kMaxShaderKeywords; ++i)
            all.Enable(i);
        map.set_empty_key(MakeKey(all));
        for (int i = 0; i < 16; ++i)
            map[MakeKey(Keys({10 + i, 70 + i}))] = this;
    }
};

void SharedMutexDenseHashMapFindWithXXH32(benchmark::State& state)
{
    static SharedMutexDenseMap s_Table;
    const ShaderKeywordSet wanted = Keys({15, 75});
    for (auto _ : state)
    {
        const Key32 key = MakeKey(wanted);
        std::shared_lock<std::shared_mutex> lock(s_Table.mutex);
        // find is dereferenced without an end check, which holds because {15, 75} was inserted at
        // i = 5.
        benchmark::DoNotOptimize(s_Table.map.find(key)->second);
    }
}

// ---- Reading a pass of 200 variants with 20 names each ----

const std::vector<std::uint8_t>& PassBytes(std::size_t* stateSize = nullptr)
{
    // Set as a side effect of the s_Bytes initializer below, so the first call fills it before it
    // is read.
    static std::size_t s_StateSize = 0;
    // Only the fragment bit is in the mask; 200 fragment variants of 20 vector parameters at
    // offsets n*16, named _Param((v+n) % 60), so just 60 names recur across variants; v = 199, n =
    // 19 gives _Param38.
    static const std::vector<std::uint8_t> s_Bytes = [] {
        Quellform::SerializedPass pass;
        pass.m_ProgramMask = 1u << kShaderFragment;
        for (int v = 0; v < 200; ++v)
        {
            Quellform::SerializedSubProgram sub;
            for (int n = 0; n < 20; ++n)
                sub.AddVectorParam(("_Param" + std::to_string((v + n) % 60)).c_str(), n * 16, 0, kShaderParamFloat, 4);
            pass.m_Programs[kShaderFragment].m_SubPrograms.push_back(sub);
        }
        dynamic_array<std::uint8_t> buffer;
        {
            // Each write has its own block so its cacher and writer end before the buffer is used.
            MemoryCacheWriter cacher(buffer);
            StreamedBinaryWrite<false> writer;
            writer.Init(kNoTransferInstructionFlags).InitWrite(cacher);
            writer.Transfer(pass, "Base");
            (void)writer.GetCachedWriter().CompleteWriting();
        }
        // The state alone is written again to learn its byte count, which the hand-written reader
        // skips inside the full stream; this holds only while both writes encode the state alike.
        dynamic_array<std::uint8_t> stateBuffer;
        {
            MemoryCacheWriter cacher(stateBuffer);
            StreamedBinaryWrite<false> writer;
            writer.Init(kNoTransferInstructionFlags).InitWrite(cacher);
            writer.Transfer(pass.m_State, "m_State");
            (void)writer.GetCachedWriter().CompleteWriting();
        }
        s_StateSize = stateBuffer.size();
        return std::vector<std::uint8_t>(buffer.begin(), buffer.end());
    }();
    if (stateSize != nullptr)
        *stateSize = s_StateSize;
    return s_Bytes;
}

void SerializedPassStreamedRead(benchmark::State& state)
{
    const std::vector<std::uint8_t>& bytes = PassBytes();
    // Copied once into the reader's buffer type; each iteration builds a new pass and reader over
    // all of it, so the allocations of the restored variants are timed too.
    dynamic_array<std::uint8_t> buffer(bytes.begin(), bytes.end());
    for (auto _ : state)
    {
        Quellform::SerializedPass pass;
        MemoryCacheReader cacher(buffer);
        StreamedBinaryRead<false> reader;
        reader.Init(kNoTransferInstructionFlags).InitRead(cacher, 0, buffer.size());
        reader.Transfer(pass, "Base");
        reader.GetCachedReader().End();
        benchmark::DoNotOptimize(pass.m_Programs[kShaderFragment].m_SubPrograms.size());
    }
    // Both readers count the full stream once per iteration, so their rates compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// The reference: the same bytes parsed by fixed-size reads into plain records, names
// restored from the table by index.
struct PlainValue
{
    std::string name;
    std::int32_t nameIndex, index, arraySize;
    std::int8_t type, dim;
};
struct PlainVariant
{
    std::vector<PlainValue> vectors, matrices;
    std::uint32_t blobIndex = 0;
    std::vector<std::uint16_t> keywords;
};
struct Cursor
{
    const std::uint8_t* at;
    template <class T> T Read()
    {
        T value;
        std::memcpy(&value, at, sizeof(T));
        at += sizeof(T);
        return value;
    }
    // Rounds the offset from base up to a multiple of 4: 13 gives (4 - 1) % 4 = 3, moving to 16;
    // 12 gives 0 and stays.
    void Align(const std::uint8_t* base) { at += (4 - (at - base) % 4) % 4; }
};

void HandWrittenFixedSizeReads(benchmark::State& state)
{
    std::size_t stateSize = 0;
    const std::vector<std::uint8_t>& bytes = PassBytes(&stateSize);
    const std::uint8_t* base = bytes.data();
    // Stays true only if every iteration parsed as expected; the error is reported once after the
    // loop.
    bool parsed = true;
    for (auto _ : state)
    {
        Cursor c{base};
        std::vector<std::string> names;
        // The name table comes first: a count, then per entry a length, the characters, padding to
        // 4 and the entry's index.
        const std::uint32_t tableCount = c.Read<std::uint32_t>();
        names.resize(tableCount);
        for (std::uint32_t i = 0; i < tableCount; ++i)
        {
            const std::uint32_t length = c.Read<std::uint32_t>();
            std::string text(reinterpret_cast<const char*>(c.at), length);
            c.at += length;
            c.Align(base);
            const std::int32_t index = c.Read<std::int32_t>();
            // An out-of-range index is dropped so it cannot write past names; a slot no entry
            // fills stays empty.
            if (index >= 0 && static_cast<std::uint32_t>(index) < tableCount)
                names[static_cast<std::size_t>(index)] = std::move(text);
        }
        c.at += 4 + stateSize; // type and state
        c.Read<std::uint32_t>(); // program mask
        std::vector<PlainVariant> variants;
        // Five stage lists are read in turn; only the fragment one was filled when the bytes were
        // built.
        for (int stage = 0; stage < 5; ++stage)
        {
            const std::uint32_t count = c.Read<std::uint32_t>();
            for (std::uint32_t v = 0; v < count; ++v)
            {
                PlainVariant variant;
                // Per variant: the blob index, a counted run of 2-byte items that is skipped,
                // padding, a discarded int32, then the counted uint16 keywords and padding again.
                variant.blobIndex = c.Read<std::uint32_t>();
                c.at += 2 * c.Read<std::uint32_t>();
                c.Align(base);
                c.Read<std::int32_t>();
                const std::uint32_t keywordCount = c.Read<std::uint32_t>();
                for (std::uint32_t k = 0; k < keywordCount; ++k)
                    variant.keywords.push_back(c.Read<std::uint16_t>());
                c.Align(base);
                c.at += 4; // tier, type, align
                // Vectors then matrices, each a count and 16-byte records: three int32, two int8
                // and two skipped bytes; an out-of-range name index leaves the name empty.
                for (std::vector<PlainValue>* list : {&variant.vectors, &variant.matrices})
                {
                    const std::uint32_t n = c.Read<std::uint32_t>();
                    list->reserve(n);
                    for (std::uint32_t i = 0; i < n; ++i)
                    {
                        PlainValue value;
                        value.nameIndex = c.Read<std::int32_t>();
                        value.index = c.Read<std::int32_t>();
                        value.arraySize = c.Read<std::int32_t>();
                        value.type = c.Read<std::int8_t>();
                        value.dim = c.Read<std::int8_t>();
                        c.at += 2;
                        if (value.nameIndex >= 0 && static_cast<std::uint32_t>(value.nameIndex) < tableCount)
                            value.name = names[static_cast<std::size_t>(value.nameIndex)];
                        list->push_back(std::move(value));
                    }
                }
                // The other lists are empty here: textures, buffers, constant buffers, their
                // bindings, random-write parameters and samplers, then the requirements.
                c.at += 6 * 4 + 4;
                variants.push_back(std::move(variant));
            }
        }
        benchmark::DoNotOptimize(variants.data());
        // Checked inside the timed loop: 200 variants, the last vector of the last one named
        // _Param38 since (199 + 19) % 60 = 38, and the cursor not past the end.
        parsed = parsed && variants.size() == 200 && variants[199].vectors[19].name == "_Param38" &&
                 static_cast<std::size_t>(c.at - base) <= bytes.size();
    }
    if (!parsed)
        state.SkipWithError("the reference did not parse the pass");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// ---- Loading a GPU program blob of 64 parameters ----

std::vector<std::uint8_t> Blob64()
{
    // After the header, a 256-character text and two zero words come the "$Globals" words, 64
    // parameters _Value0 to _Value63 whose last argument is i * 16, from 0 to 1008, and two final
    // zero words.
    blobtest::BlobWriter w;
    w.Header(201708219u, 5, 0).Text(std::string(256, 'c')).Word(0).Word(0);
    w.Word(1).Text("$Globals").Word(1024).Word(64);
    for (int i = 0; i < 64; ++i)
        w.Parameter("_Value" + std::to_string(i), 0, 1, 4, false, 0, static_cast<std::uint32_t>(i * 16));
    w.Word(0).Word(0);
    return w.bytes;
}

void LoadGpuProgramFromData64(benchmark::State& state)
{
    // Built once outside the timing; each iteration loads from offset 0 and the unique_ptr
    // destroys the result, so load and teardown are both timed.
    const std::vector<std::uint8_t> blob = Blob64();
    for (auto _ : state)
    {
        unsigned offset = 0;
        std::unique_ptr<Quellform::SerializedSubProgram> sub(
            LoadGpuProgramFromData(blob.data(), blob.data() + blob.size(), offset));
        benchmark::DoNotOptimize(sub.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * blob.size()));
}

void MemcpyAndWordWalk64(benchmark::State& state)
{
    const std::vector<std::uint8_t> blob = Blob64();
    std::vector<std::uint8_t> copy(blob.size());
    for (auto _ : state)
    {
        std::memcpy(copy.data(), blob.data(), blob.size());
        std::uint32_t sum = 0;
        // Only whole 4-byte words are summed: for 10 bytes, words at 0 and 4 are read and bytes 8
        // and 9 skipped; the sum keeps the loads alive.
        for (std::size_t i = 0; i + 4 <= copy.size(); i += 4)
        {
            std::uint32_t word;
            std::memcpy(&word, copy.data() + i, 4);
            sum += word;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * blob.size()));
}
} // namespace

// Each Threads call adds a run, one with 1 thread and one with 8; UseRealTime reports wall-clock
// time instead of CPU time.
BENCHMARK(ProgramGetMatchingSubProgramHit)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(SharedMutexDenseHashMapFindWithXXH32)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(SerializedPassStreamedRead);
BENCHMARK(HandWrittenFixedSizeReads);
BENCHMARK(LoadGpuProgramFromData64);
BENCHMARK(MemcpyAndWordWalk64);

// A custom main so the runtime and a null graphics device are in place before the library parses
// arguments and runs any benchmark.
int main(int argc, char** argv)
{
    RuntimeInitialize();
    GfxDeviceNull* device = new GfxDeviceNull(kMemGfxDevice);
    SetGfxDevice(device);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
