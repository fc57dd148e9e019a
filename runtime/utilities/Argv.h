#pragma once
// The process's command line. The process entry hands its argument vector to SetupArgv
// before anything else of the engine runs; from then on any code may ask for an option by
// name. An option is "-" followed by its name, compared without regard to ASCII case. Its
// values are the arguments after its first occurrence, up to the first argument that is
// empty or starts with '-' followed by a character other than a decimal digit ("-" alone
// and "-5" are values, "-x" and "--" are not). The vector is kept by reference, never
// copied or changed; the state is written once on the main thread and only read after.

#include "runtime/allocator/STLAllocator.h"
#include "runtime/containers/String.h"

#include <vector>

// Argument texts, the vector under the String label.
typedef std::vector<core::string, stl_allocator<core::string, kMemStringId>> ArgumentVector;

// Keeps argc/argv (not copied) and derives batch mode, test run, automated run and the
// stack-trace option of logging.
void SetupArgv(int argc, const char* const* argv);

// Whether any argument, element 0 included, equals "-" plus name (ASCII case folded).
// Never allocates, so the memory manager may ask before it is up.
bool HasARGV(const char* name);
// The values of the option's first occurrence, in order; empty when absent or valueless.
ArgumentVector GetValuesForARGV(const char* name);
// The first of those values, or the empty string.
core::string GetFirstValueForARGV(const char* name);

bool IsBatchmode();
bool IsTestRun();
bool IsAutomated();
// True when none of batch mode, test run and automated run is set.
bool IsHumanControllingUs();
// The batch-mode frame loop sets it on every tick; main thread only.
void SetIsBatchmode(bool value);

// Prints every argument, element 0 included, one per console line.
void PrintARGV();

int GetArgc();
const char* const* GetArgv();
// Every argument but element 0.
ArgumentVector GetAllArguments();
// argv[index] when it is a value by the rule above, else null.
const char* GetValueFromCommandLine(int index, const char* const* argv);

void SetRelaunchApplicationArguments(const ArgumentVector& arguments);
const ArgumentVector& GetRelaunchApplicationArguments();

// Logs a non-empty text as an error; in batch mode it then restores standard output,
// prints the failure and ends the process with exit code 1.
void CheckBatchModeErrorString(const core::string& text);
