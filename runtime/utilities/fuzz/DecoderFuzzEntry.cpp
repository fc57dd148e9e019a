/*
 * Routes one fuzzer input to one of the engine's decoders and parsers. DecodeOneInput reads the
 * first byte as the decoder choice and passes the rest on as raw bytes or as a std::string. The
 * codec paths take a leading 32-bit output size, and the streamed LZMA path also takes two piece
 * sizes and clamps the header's dictionary size. The text paths run round trips through the
 * parsers and formatters, and every result is discarded. MakeInput builds inputs in the same
 * layout.
 */
#include "runtime/utilities/fuzz/DecoderFuzzEntry.h"

#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Argv.h"
#include "runtime/utilities/Hash128.h"
#include "runtime/utilities/Lz4Decompressor.h"
#include "runtime/utilities/LzmaDecompressor.h"
#include "runtime/utilities/PathNameUtility.h"
#include "runtime/utilities/PlenxGUID.h"
#include "runtime/utilities/PlenxVersion.h"
#include "runtime/utilities/StringConversions.h"
#include "runtime/utilities/StringEncodings.h"
#include "runtime/utilities/UTF16String.h"
#include "runtime/utilities/UnicodeConversion.h"
#include "tools/serializedfilewriter/DataFolderManifest.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace decoderfuzz
{
namespace
{
// Reads four bytes in host byte order; memcpy keeps unaligned fuzzer data readable.
std::uint32_t ReadU32(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

constexpr std::uint32_t kMaximumDictionarySize = 1u << 16;

// The output size that leads a codec input, and the compressed bytes after it.
bool SplitCodecInput(const std::uint8_t*& data, std::size_t& size, std::size_t& outputSize)
{
    if (size < 4)
        return false;
    // The modulo keeps the size within 0 to kMaximumOutputSize, whatever the four bytes hold.
    outputSize = ReadU32(data) % (kMaximumOutputSize + 1);
    data += 4;
    size -= 4;
    return true;
}

// One-shot decoding into an output of the size the input asks for.
void DecodeOneShot(const Decompressor& decoder, const std::uint8_t* data, std::size_t size)
{
    std::size_t outputSize;
    if (!SplitCodecInput(data, size, outputSize))
        return;
    const std::unique_ptr<std::uint8_t[]> output(new std::uint8_t[outputSize]);
    std::size_t sourceSize = size;
    (void)decoder.DecompressMemory(data, sourceSize, output.get(), outputSize);
}

// Feeds the stream in pieces as an archive reader does, until the input is used up, the
// output is full, the decoder fails or a call makes no progress.
void DecodeLzmaStreamed(const std::uint8_t* data, std::size_t size)
{
    std::size_t outputSize;
    if (!SplitCodecInput(data, size, outputSize) || size < 2)
        return;
    // The piece sizes come from the two bytes after the output size: input pieces of 5 to 16325
    // bytes and output pieces of 1 to 65281 bytes, never 0.
    const std::size_t inputPiece = std::size_t(data[0]) * 64 + 5;
    const std::size_t outputPiece = std::size_t(data[1]) * 256 + 1;
    data += 2;
    size -= 2;
    // The decoder reserves the dictionary its header names, up to 4 GB, and the sanitizer
    // maps and poisons shadow memory in proportion on every input; larger sizes are fuzzed
    // as 64 KB, which outputs of up to kMaximumOutputSize wrap around.
    std::vector<std::uint8_t> stream(data, data + size);
    // Bytes 1 to 4 of the stream are the dictionary size the header names. A larger value is
    // rewritten in the copy, not in the fuzzer's buffer.
    if (stream.size() >= 5)
    {
        std::uint32_t dictionarySize = ReadU32(stream.data() + 1);
        if (dictionarySize > kMaximumDictionarySize)
        {
            dictionarySize = kMaximumDictionarySize;
            std::memcpy(stream.data() + 1, &dictionarySize, 4);
        }
    }
    data = stream.data();
    const LzmaDecompressor decoder;
    void* state = nullptr;
    if (!decoder.DecompressStreamInit(&state))
        return;
    const std::unique_ptr<std::uint8_t[]> output(new std::uint8_t[outputSize]);
    std::size_t consumed = 0;
    std::size_t produced = 0;
    // The loop takes the sizes left in sourceSize and destinationSize after each call as the bytes
    // consumed and produced. finalChunk tells the decoder when this piece reaches the end of the
    // input.
    while (produced < outputSize)
    {
        std::size_t sourceSize = std::min(inputPiece, size - consumed);
        std::size_t destinationSize = std::min(outputPiece, outputSize - produced);
        const bool finalChunk = consumed + sourceSize == size;
        if (!decoder.DecompressStream(state, data + consumed, sourceSize, output.get() + produced, destinationSize,
                                      finalChunk))
            break;
        // A call that neither takes nor gives a byte would repeat forever, for instance once the
        // input is used up.
        if (sourceSize == 0 && destinationSize == 0)
            break;
        consumed += sourceSize;
        produced += destinationSize;
    }
    // Deinit runs on every exit from the loop.
    decoder.DecompressStreamDeinit(state);
}

void ParseVersion(const std::string& text)
{
    // The comparison exercises version ordering as well as parsing.
    const PlenxVersion version(text.c_str());
    (void)(version < PlenxVersion("5.0.0a1"));
}

void ParseGUID(const std::string& text)
{
    // Parses, formats back and parses again, so the formatter's output also meets the parser.
    const PlenxGUID guid = StringToGUID(text.data(), text.size());
    (void)StringToGUID(GUIDToString(guid));
    (void)GUIDToStringWithHyphens(guid);
}

void ParseHash(const std::string& text)
{
    const Hash128 hash = StringToHash128(text.data(), text.size());
    (void)StringToHash128(Hash128ToString(hash));
}

void ParseHex(const std::string& text)
{
    // Two hex digits per byte, so an odd last character is not asked for.
    std::vector<std::uint8_t> bytes(text.size() / 2);
    HexStringToBytes(text.data(), bytes.size(), bytes.data());
}

void ParseNumbers(const std::string& text)
{
    (void)StringToInt(text.c_str());
    (void)StringToUInt32(text.c_str());
    (void)StringToUInt64(text.c_str());
    int consumed = 0;
    (void)SimpleStringToFloat(text.c_str(), &consumed);
    (void)IsStringNumber(core::string(text.c_str()));
}

void ConvertUTF8(const std::uint8_t* data, std::size_t size)
{
    // The sizes follow the conversion rules: one UTF-16 or UTF-32 unit per input byte, and four
    // UTF-8 bytes per UTF-16 unit.
    const int length = static_cast<int>(size);
    std::vector<UTF16> utf16(size);
    int utf16Length = 0;
    if (ConvertUTF8toUTF16(reinterpret_cast<const char*>(data), length, utf16.data(), utf16Length))
    {
        std::vector<char> back(std::size_t(utf16Length) * 4);
        int backLength = 0;
        (void)ConvertUTF16toUTF8(utf16.data(), utf16Length, back.data(), backLength);
    }
    // Both flag values go through the core forms, each starting again from the first byte.
    for (ConversionFlags flags : {kStrictConversion, kLenientConversion})
    {
        std::vector<UTF32> utf32(size);
        const UTF8* source = data;
        UTF32* target = utf32.data();
        (void)ConvertUTF8toUTF32(&source, data + size, &target, target + utf32.size(), flags);
        source = data;
        UTF16* target16 = utf16.data();
        (void)ConvertUTF8toUTF16(&source, data + size, &target16, target16 + utf16.size(), flags);
    }
    // The bytes taken as UTF-16 units too: unpaired and paired surrogates.
    std::vector<UTF16> units(size / 2);
    if (!units.empty())
        std::memcpy(units.data(), data, units.size() * 2);
    core::string utf8;
    (void)ConvertUTF16toUTF8(units.data(), static_cast<int>(units.size()), utf8);
    const std::string text(reinterpret_cast<const char*>(data), size);
    dynamic_array<UTF32> codePoints;
    (void)ConvertUTF8toUTF32(core::string(text.c_str()), codePoints);
    const UTF16String string(text.c_str());
    (void)IsUtf16InAsciiRange(string.GetText(), string.GetLength());
}

void ParsePath(const std::string& text)
{
    const core::string path(text.c_str());
    // Splits the text in two to feed the two-argument functions: "ab/cd" gives head "ab" and tail
    // "/cd".
    const std::size_t half = text.size() / 2;
    const core::string head(text.substr(0, half).c_str());
    const core::string tail(text.substr(half).c_str());
    (void)AppendPathName(head, tail);
    (void)AppendPathNameExtension(head, tail);
    (void)DeleteLastPathNameComponent(path);
    (void)DeleteLastPathNameComponentWithAnySlash(path);
    (void)GetLastPathNameComponent(path);
    (void)DeleteFirstPathNameComponent(path);
    (void)GetPathNameExtension(path);
    (void)DeletePathNameExtension(path);
    (void)StandardizePathName(path);
    (void)FindSeparatedPathComponents(text.data(), text.size(), '/');
    (void)ReplaceDirectoryInPath(path, head, tail);
    (void)SkipPathPrefix(path.c_str(), head.c_str(), head.size(), true);
    core::string converted = path;
    ConvertSeparatorsToPlenx(converted);
}

// The bytes as a command line: arguments separated by zero bytes. The process's own
// command line and stack-trace modes are put back afterwards.
void ParseCommandLine(const std::uint8_t* data, std::size_t size)
{
    const int previousArgc = GetArgc();
    const char* const* previousArgv = GetArgv();
    StackTraceLogType previousModes[kLogTypeNumLevels];
    for (int type = 0; type < kLogTypeNumLevels; ++type)
        previousModes[type] = GetStackTraceLogType(static_cast<LogType>(type));

    // argv[0] is a fixed program name. The bytes follow, split at each zero byte, so "-a\0x" gives
    // "player", "-a", "x". An empty input gives one empty argument, and a trailing zero adds an
    // empty one.
    std::vector<std::string> arguments(1, "player");
    std::size_t start = 0;
    for (std::size_t i = 0; i <= size; ++i)
        if (i == size || data[i] == 0)
        {
            arguments.emplace_back(reinterpret_cast<const char*>(data) + start, i - start);
            start = i + 1;
        }
    std::vector<const char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    SetupArgv(static_cast<int>(argv.size()), argv.data());
    // Each option is looked up by its name without the leading '-'.
    for (const std::string& argument : arguments)
        if (argument.size() > 1 && argument[0] == '-')
        {
            (void)HasARGV(argument.c_str() + 1);
            (void)GetValuesForARGV(argument.c_str() + 1);
            (void)GetFirstValueForARGV(argument.c_str() + 1);
        }
    (void)GetAllArguments();
    for (int i = 0; i < static_cast<int>(argv.size()); ++i)
        (void)GetValueFromCommandLine(i, argv.data());
    (void)IsHumanControllingUs();

    // The previous command line is set back while arguments and argv are still alive, so whatever
    // SetupArgv kept from them is replaced before they are destroyed.
    SetupArgv(previousArgc, previousArgv);
    for (int type = 0; type < kLogTypeNumLevels; ++type)
        SetStackTraceLogType(static_cast<LogType>(type), previousModes[type]);
}

void ParseManifest(const std::string& text)
{
    DataFolderManifest manifest;
    // Unlike the other text paths, the manifest gets the full text, including any zero bytes.
    core::string error;
    (void)manifest.Parse(core::string(text.c_str(), text.size()), error);
}
} // namespace

void DecodeOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return;
    // data[0] selects the decoder modulo kDecoderCount, so every byte value names one; the payload
    // is everything after it.
    const Decoder decoder = static_cast<Decoder>(data[0] % kDecoderCount);
    ++data;
    --size;
    // Texts stop at their first zero byte where the parser takes a zero-terminated text.
    const std::string text(reinterpret_cast<const char*>(data), size);
    switch (decoder)
    {
    case kLz4:
        return DecodeOneShot(Lz4Decompressor(), data, size);
    case kLzmaOneShot:
        return DecodeOneShot(LzmaDecompressor(), data, size);
    case kLzmaStreamed:
        return DecodeLzmaStreamed(data, size);
    case kVersionText:
        return ParseVersion(text);
    case kGUIDText:
        return ParseGUID(text);
    case kHashText:
        return ParseHash(text);
    case kHexText:
        return ParseHex(text);
    case kNumberText:
        return ParseNumbers(text);
    case kUTF8Text:
        return ConvertUTF8(data, size);
    case kPathText:
        return ParsePath(text);
    case kCommandLine:
        return ParseCommandLine(data, size);
    case kManifestText:
        return ParseManifest(text);
    // The modulo never yields it.
    case kDecoderCount:
        return;
    }
}

// Prepends the decoder's byte, so DecodeOneInput on the result runs that decoder on bytes, for any
// decoder below kDecoderCount.
std::vector<std::uint8_t> MakeInput(Decoder decoder, const std::vector<std::uint8_t>& bytes)
{
    std::vector<std::uint8_t> input(1 + bytes.size());
    input[0] = static_cast<std::uint8_t>(decoder);
    std::copy(bytes.begin(), bytes.end(), input.begin() + 1);
    return input;
}
} // namespace decoderfuzz
