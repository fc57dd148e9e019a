// The console (standard output, the player log or the "logfile" file), the cleaned log,
// and the console helpers of logging.
#include "runtime/logging/LogAssert.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/containers/String.h"
#include "runtime/logging/LogHooks.h"
#include "runtime/threads/Mutex.h"
#include "runtime/utilities/Argv.h"
#include "runtime/utilities/PathNameUtility.h"
#include "runtime/utilities/URLsAndProxies.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace
{
// Where console output goes once decided; null until then.
std::atomic<std::FILE*> gConsoleFile{nullptr};
// Heap copy made by CopyToLogLabel under kMemLog and owned here. It is released only through
// ClearConsoleLogPath, which SetConsoleLogPath calls before storing each new copy.
char* s_ConsolePath = nullptr; // under the Log label
// Duplicate of the original standard output descriptor, taken when OpenConsole redirects it. -1
// means no redirection is in effect, which ResetStdout and print_realstdout both check.
int gStdoutFd = -1;
// Position of stdout saved just before redirection and put back by ResetStdout.
fpos_t gStdOutPosition;

// The hooks are atomics so any thread may log while another registers them. Each is loaded once
// per use, so a call sees either the old pointer or the new one.
std::atomic<LogEntryHandler> gCurrentLogEntryHandler{nullptr};
std::atomic<LogFolderCreator> gLogFolderCreator{nullptr};
std::atomic<PlayerLogChoiceQuery> gPlayerLogChoiceQuery{nullptr};

// Node of a circular doubly linked list with a sentinel. The head node's handler is null and never
// called, and every walk stops when it comes back to the head.
struct CleanLogHandlerNode
{
    CleanLogHandlerNode* prev;
    CleanLogHandlerNode* next;
    CleanLogEntryHandler handler;
};
// Head of the circular list; null until the first handler is added.
CleanLogHandlerNode* gCleanLogEntryHandlers = nullptr;
// Set by InitializeCleanedLogFile; while it is null, DefaultCleanLogHandlerv writes nothing.
std::FILE* gCleanedLogFile = nullptr;

// Used by DebugTextLineByLine when the caller passes a limit below 1.
constexpr int kDefaultMaxLineLength = 1023;
// Pieces up to this many characters are copied into a stack buffer; larger limits take a heap
// buffer instead.
constexpr std::size_t kMaxStackScratch = 1999;

// Guards deciding the console file, so two threads that write their first message at the
// same moment open the player log once.
Mutex& ConsoleMutex()
{
    // Raw static storage plus placement new keeps the mutex out of static destruction, so no
    // destructor runs for it at exit.
    alignas(Mutex) static unsigned char s_Storage[sizeof(Mutex)];
    static Mutex* s_Mutex = new (s_Storage) Mutex(); // never destroyed: threads may log during exit
    return *s_Mutex;
}

bool IsStandardStream(std::FILE* stream)
{
    return stream == stdout || stream == stderr;
}

// Copies the text with its terminator into memory charged to kMemLog; the copy must be freed with
// PLX_FREE under the same label.
char* CopyToLogLabel(const char* text)
{
    const std::size_t length = std::strlen(text);
    char* copy = static_cast<char*>(PLX_MALLOC(kMemLog, length + 1));
    std::memcpy(copy, text, length + 1);
    return copy;
}

// Lets each variadic wrapper pass its va_list on as a write tagged with a log type, so the entry
// handler sees that type.
void PrintConsoleType(LogType type, const char* format, va_list args)
{
    printf_consolev(type, format, args);
}

void CreateLogFolder(const core::string& path)
{
    if (LogFolderCreator creator = gLogFolderCreator.load(std::memory_order_acquire))
        (void)creator(path);
}
} // namespace

// ---- Console writes -----------------------------------------------------------------

void printf_consolev(LogType type, const char* format, va_list args)
{
    // The handler gets its own copy of args because reading them consumes them. The untouched args
    // are still needed for the vfprintf below when the handler returns true.
    if (LogEntryHandler handler = gCurrentLogEntryHandler.load(std::memory_order_acquire))
    {
        va_list copy;
        va_copy(copy, args);
        const bool write = handler(type, format, copy);
        va_end(copy);
        if (!write)
            return;
    }
    // A null stream means the console is not decided yet; OpenConsole may decide it now or hand
    // back stdout for this one write.
    std::FILE* stream = gConsoleFile.load(std::memory_order_acquire);
    if (stream == nullptr)
    {
        stream = OpenConsole();
        if (stream == nullptr)
            return; // the player log cannot be opened: the text is lost
    }
    // Each write is flushed so the file holds everything printed so far even if the process ends
    // without closing it.
    std::vfprintf(stream, format, args);
    std::fflush(stream);
}

void printf_console(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    PrintConsoleType(kLogTypeConsole, format, args);
    va_end(args);
}

void printf_console_log(const char* format, va_list args)
{
    PrintConsoleType(kLogTypeLog, format, args);
}

#define PLX_DEFINE_TYPED_CONSOLE(name, type) \
    void name(const char* format, ...)       \
    {                                        \
        va_list args;                        \
        va_start(args, format);              \
        PrintConsoleType(type, format, args); \
        va_end(args);                        \
    }
// Each line expands to a variadic function that tags its text with one log type and passes it
// through printf_consolev.
PLX_DEFINE_TYPED_CONSOLE(InternalErrorConsole, kLogTypeError)
PLX_DEFINE_TYPED_CONSOLE(InternalAssertConsole, kLogTypeAssert)
PLX_DEFINE_TYPED_CONSOLE(InternalWarningConsole, kLogTypeWarning)
PLX_DEFINE_TYPED_CONSOLE(InternalLogConsole, kLogTypeLog)
#undef PLX_DEFINE_TYPED_CONSOLE

void SetLogEntryHandler(LogEntryHandler handler)
{
    gCurrentLogEntryHandler.store(handler, std::memory_order_release);
}

LogEntryHandler GetLogEntryHandler()
{
    return gCurrentLogEntryHandler.load(std::memory_order_acquire);
}

void SetLogFolderCreator(LogFolderCreator creator)
{
    gLogFolderCreator.store(creator, std::memory_order_release);
}

void SetPlayerLogChoiceQuery(PlayerLogChoiceQuery query)
{
    gPlayerLogChoiceQuery.store(query, std::memory_order_release);
}

// ---- The console file ---------------------------------------------------------------

std::FILE* OpenConsole()
{
    // The check is repeated under the lock. A thread that waited here finds the stream another
    // thread stored and returns it, instead of opening the player log a second time.
    Mutex::AutoLock lock(ConsoleMutex());
    if (std::FILE* decided = gConsoleFile.load(std::memory_order_acquire))
        return decided;

    const PlayerLogChoiceQuery query = gPlayerLogChoiceQuery.load(std::memory_order_acquire);
    bool usePlayerLog = false;
    // With no query, or with settings not yet loaded, nothing is stored, so every later write asks
    // again until the answer is known.
    if (query == nullptr || !query(usePlayerLog))
        return stdout; // not decided yet: the settings may still ask for the player log
    if (!usePlayerLog)
    {
        gConsoleFile.store(stdout, std::memory_order_release);
        return stdout;
    }

    // An unset HOME is treated as an empty one: no path, and the open below fails.
    const char* home = std::getenv("HOME");
    // path stays empty when HOME is unset or empty, so the custom log file from the environment is
    // used only when HOME has a value.
    core::string path(kMemString);
    if (home != nullptr && home[0] != '\0')
    {
        const core::string folder = AppendPathName(core::string(home), core::string("Library/Logs/Plenx"));
        // Creating the folder prints its failures to the console, which is being decided
        // here: those lines go to standard output instead of coming back in.
        static thread_local bool s_CreatingLogFolder = false;
        // The flag is per thread: a console write made from inside CreateLogFolder on this thread
        // gets stdout instead of deciding the console again.
        if (s_CreatingLogFolder)
            return stdout;
        s_CreatingLogFolder = true;
        CreateLogFolder(folder);
        s_CreatingLogFolder = false;
        const char* custom = GetCustomLogFile();
        // A non-empty custom file replaces Player.log in the log folder. The path is recorded
        // before opening, so GetConsoleLogPath names it even if the open fails.
        path = (custom != nullptr && custom[0] != '\0') ? core::string(custom)
                                                        : AppendPathName(folder, core::string("Player.log"));
        SetConsoleLogPath(path.c_str());
    }
    // On failure gConsoleFile stays null, so this write is dropped and the next write tries again.
    std::FILE* stream = path.empty() ? nullptr : std::fopen(path.c_str(), "w+");
    if (stream == nullptr)
        return nullptr;

    // Everything the process and its libraries print lands in the player log.
    std::fflush(stdout);
    std::fflush(stderr);
    // The saved position and descriptor let ResetStdout restore the original standard output. The
    // flushes just above send buffered text to its old destination before the switch.
    std::fgetpos(stdout, &gStdOutPosition);
    gStdoutFd = dup(STDOUT_FILENO);
    // After both dup2 calls, descriptors 1 and 2 refer to the player log, so even text written
    // straight to those descriptors lands there.
    if (dup2(fileno(stream), STDOUT_FILENO) < 0)
        std::fprintf(stderr, "Failed to redirect stdout to the console file %s.\n", path.c_str());
    if (dup2(fileno(stream), STDERR_FILENO) < 0)
        std::fprintf(stderr, "Failed to redirect stderr to the console file %s.\n", path.c_str());
    gConsoleFile.store(stream, std::memory_order_release);
    return stream;
}

void LogOutputToSpecificFile(const char* path)
{
    Mutex::AutoLock lock(ConsoleMutex());
    // Null, empty or "-" selects standard output.
    if (path == nullptr || path[0] == '\0' || std::strcmp(path, "-") == 0)
    {
        gConsoleFile.store(stdout, std::memory_order_release);
        return;
    }
    // Swapping in null first means a write arriving while the new file opens goes through
    // OpenConsole, which waits on the lock held here.
    std::FILE* previous = gConsoleFile.exchange(nullptr, std::memory_order_acq_rel);
    // Only files opened by this code are closed; stdout and stderr stay open.
    if (previous != nullptr && !IsStandardStream(previous))
        std::fclose(previous);
    // The path is recorded even when the open below fails. In that case gConsoleFile stays null
    // and the next write falls back to OpenConsole.
    SetConsoleLogPath(path);
    std::FILE* stream = std::fopen(path, "w");
    if (stream != nullptr)
        gConsoleFile.store(stream, std::memory_order_release);
}

void DeveloperConsole_OpenConsoleFile()
{
    // An unset path is passed on as an empty string.
    const char* path = GetConsoleLogPath();
    (void)OpenWithDefaultApp(core::string(path != nullptr ? path : ""));
}

const char* GetConsoleLogPath()
{
    return s_ConsolePath;
}

void SetConsoleLogPath(const char* path)
{
    // The previous copy is freed first, so repeated calls do not leak. A null path leaves the path
    // unset.
    ClearConsoleLogPath();
    if (path != nullptr)
        s_ConsolePath = CopyToLogLabel(path);
}

void ClearConsoleLogPath()
{
    if (s_ConsolePath != nullptr)
        PLX_FREE(kMemLog, s_ConsolePath);
    s_ConsolePath = nullptr;
}

bool IsConsoleLogPathSet()
{
    return s_ConsolePath != nullptr;
}

void ResetStdout()
{
    // Returns at once when OpenConsole never redirected stdout.
    if (gStdoutFd == -1)
        return;
    // Flushed so buffered text still reaches the log before descriptor 1 is switched back.
    std::fflush(stdout);
    dup2(gStdoutFd, STDOUT_FILENO);
    close(gStdoutFd);
    // clearerr and fsetpos return the stream's error state and position to how they were before
    // redirection.
    std::clearerr(stdout);
    std::fsetpos(stdout, &gStdOutPosition);
    gStdoutFd = -1;
}

void print_realstdout(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // While stdout is redirected, the saved descriptor is the real standard output. Text written
    // there reaches the terminal instead of the player log, and vdprintf writes it without stdio
    // buffering.
    if (gStdoutFd != -1)
        vdprintf(gStdoutFd, format, args);
    else
    {
        std::vprintf(format, args);
        std::fflush(stdout);
    }
    va_end(args);
}

const char* GetStringFromEnv(const char* name)
{
    return std::getenv(name);
}

const char* GetCustomLogFile()
{
    return GetStringFromEnv("PLENX_LOG_FILE");
}

const char* GetCleanedLogFile()
{
    return GetStringFromEnv("PLENX_CLEANED_LOG_FILE");
}

void DumpCallstackConsole(const char* prefix, const char* file, int line)
{
    // A null prefix or file prints as an empty string.
    printf_console("%s%s:%d\n", prefix != nullptr ? prefix : "", file != nullptr ? file : "", line);
    void* frames[99];
    // At most 99 frames are taken, starting with this function's own frame.
    const int count = backtrace(frames, 99);
    // The C library allocates the descriptions with its own heap; released right here.
    char** symbols = backtrace_symbols(frames, count);
    if (symbols == nullptr)
        return;
    for (int i = 0; i < count; ++i)
        printf_console(" #%02d %s\n", i, symbols[i]);
    std::free(symbols);
}

void DebugTextLineByLine(const char* text, int maxLineLength)
{
    if (text == nullptr)
        return;
    // Leading line breaks are skipped, so text made only of breaks prints nothing.
    while (*text == '\r' || *text == '\n')
        ++text;
    if (*text == '\0')
        return;
    // A limit below 1 would never advance through the text.
    const std::size_t limit = static_cast<std::size_t>(maxLineLength >= 1 ? maxLineLength : kDefaultMaxLineLength);

    // The extra byte holds the terminator written after each piece.
    char stackPiece[kMaxStackScratch + 1];
    char* piece = stackPiece;
    if (limit > kMaxStackScratch)
        piece = static_cast<char*>(PLX_MALLOC(kMemTempAlloc, limit + 1));

    while (*text != '\0')
    {
        // Example with limit 3 and text "ab\r\ncdefg": "ab" has length 2, prints, and its break is
        // skipped. "cdefg" has length 5, so "cde" prints, no break is skipped, and "fg" follows as
        // its own line.
        const std::size_t lineLength = std::strcspn(text, "\r\n");
        const bool cut = lineLength > limit;
        const std::size_t length = cut ? limit : lineLength;
        std::memcpy(piece, text, length);
        piece[length] = '\0';
        printf_console("%s\n", piece);
        text += length;
        // A run of breaks is skipped as a whole, so blank lines inside the text do not print.
        // After a cut, the rest of the line becomes the next piece.
        if (!cut)
            while (*text == '\r' || *text == '\n')
                ++text;
    }
    if (piece != stackPiece)
        PLX_FREE(kMemTempAlloc, piece);
}

// ---- Cleaned log --------------------------------------------------------------------

bool TrySetupCleanedLogFile()
{
    core::string path = GetFirstValueForARGV("cleanedLogFile");
    if (path.empty())
    {
        printf_console("Unable to open log %s\n", path.c_str());
        return false;
    }
    // Backslashes become '/' so DeleteLastPathNameComponent can find the folder whichever
    // separator the argument used.
    for (char& c : path)
        if (c == '\\')
            c = '/';
    // The folder is made only when a creator is registered; otherwise fopen alone decides whether
    // the log opens.
    CreateLogFolder(DeleteLastPathNameComponent(path));
    // "w" truncates a log left by an earlier run.
    std::FILE* stream = std::fopen(path.c_str(), "w");
    if (stream == nullptr)
    {
        printf_console("Unable to open log %s\n", path.c_str());
        return false;
    }
    InitializeCleanedLogFile(stream);
    return true;
}

void InitializeCleanedLogFile(std::FILE* stream)
{
    // The stream is kept until CloseCleanedLogFile closes it.
    gCleanedLogFile = stream;
    AddCleanLogEntryHandler(DefaultCleanLogHandlerv);
}

void CloseCleanedLogFile()
{
    if (gCleanedLogFile != nullptr)
        std::fclose(gCleanedLogFile);
    gCleanedLogFile = nullptr;
}

void AddCleanLogEntryHandler(CleanLogEntryHandler handler)
{
    // The sentinel is made on first use and stays allocated until ReleaseLogHandlers.
    if (gCleanLogEntryHandlers == nullptr)
    {
        gCleanLogEntryHandlers = PLX_NEW(CleanLogHandlerNode, kMemLog);
        gCleanLogEntryHandlers->prev = gCleanLogEntryHandlers->next = gCleanLogEntryHandlers;
        gCleanLogEntryHandlers->handler = nullptr;
    }
    // New nodes go just before the sentinel, at the tail, so handlers run in the order they were
    // added. A handler added twice is kept twice and runs twice.
    CleanLogHandlerNode* node = PLX_NEW(CleanLogHandlerNode, kMemLog);
    node->handler = handler;
    node->next = gCleanLogEntryHandlers;
    node->prev = gCleanLogEntryHandlers->prev;
    node->prev->next = node;
    gCleanLogEntryHandlers->prev = node;
}

void RemoveCleanLogEntryHandler(CleanLogEntryHandler handler)
{
    if (gCleanLogEntryHandlers == nullptr)
        return;
    // Only the first node holding the handler is unlinked, so a handler added twice needs two
    // removals.
    for (CleanLogHandlerNode* node = gCleanLogEntryHandlers->next; node != gCleanLogEntryHandlers; node = node->next)
    {
        if (node->handler == handler)
        {
            node->prev->next = node->next;
            node->next->prev = node->prev;
            PLX_DELETE(node, kMemLog);
            return;
        }
    }
}

void CleanLogHandler(LogType type, const char* format, ...)
{
    if (gCleanLogEntryHandlers == nullptr)
        return;
    // va_start is redone for each handler so every one reads the arguments from the start; the
    // handlers' results are ignored.
    for (CleanLogHandlerNode* node = gCleanLogEntryHandlers->next; node != gCleanLogEntryHandlers; node = node->next)
    {
        va_list args;
        va_start(args, format);
        (void)node->handler(type, format, args);
        va_end(args);
    }
}

// Returns true even with no file open; CleanLogHandler ignores the result anyway.
bool DefaultCleanLogHandlerv(LogType, const char* format, va_list args)
{
    if (gCleanedLogFile == nullptr)
        return true;
    std::vfprintf(gCleanedLogFile, format, args);
    std::fflush(gCleanedLogFile);
    return true;
}

void ReleaseLogHandlers()
{
    if (gCleanLogEntryHandlers != nullptr)
    {
        // next is read before each delete because the node's memory is gone afterwards.
        CleanLogHandlerNode* node = gCleanLogEntryHandlers->next;
        while (node != gCleanLogEntryHandlers)
        {
            CleanLogHandlerNode* next = node->next;
            PLX_DELETE(node, kMemLog);
            node = next;
        }
        PLX_DELETE(gCleanLogEntryHandlers, kMemLog);
    }
    // The path is freed under the console lock, the same lock OpenConsole and
    // LogOutputToSpecificFile hold while setting it.
    Mutex::AutoLock lock(ConsoleMutex());
    ClearConsoleLogPath();
}

// ---- Queries ------------------------------------------------------------------------

bool IsDebuggerPresent()
{
    // -1 unknown, else 0 or 1. The status file names the tracing process, 0 for none.
    static std::atomic<int> s_Present{-1};
    // Relaxed order is enough for one cached int. Two threads that both miss the cache just read
    // the status file twice.
    int present = s_Present.load(std::memory_order_relaxed);
    if (present >= 0)
        return present != 0;
    // When the status file cannot be read, the cached answer is "no debugger".
    present = 0;
    if (std::FILE* status = std::fopen("/proc/self/status", "r"))
    {
        char line[256];
        while (std::fgets(line, sizeof(line), status) != nullptr)
        {
            if (std::strncmp(line, "TracerPid:", 10) == 0)
            {
                // atoi skips the whitespace after the label, and a nonzero id means some process
                // is tracing this one. The answer is cached, so a debugger attached later is not
                // seen.
                present = std::atoi(line + 10) != 0 ? 1 : 0;
                break;
            }
        }
        std::fclose(status);
    }
    s_Present.store(present, std::memory_order_relaxed);
    return present != 0;
}
