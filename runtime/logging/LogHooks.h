#pragma once
// Hooks of logging. Each is one function pointer; registering simply stores it, null
// clears it. In the player the file system and the player settings set the console's two
// (the last ones below); the others are for the scripting runtime and tools.

#include "runtime/containers/String.h"
#include "runtime/logging/LogAssert.h"

// First thing in every console write; returning false suppresses the write.
typedef bool (*LogEntryHandler)(LogType type, const char* format, va_list args);
void SetLogEntryHandler(LogEntryHandler handler);
LogEntryHandler GetLogEntryHandler();

// Called for reports whose type is in ScriptOnly mode, to fill both traces; the file it
// leaves becomes the report's file.
typedef void (*LogPreprocessor)(const char* message, core::string& processedStackTrace,
                                core::string& rawStackTrace, int errorNum, core::string& file, int& line,
                                std::uint32_t flags, int instanceID);
void RegisterLogPreprocessor(LogPreprocessor preprocessor);

// Last step of every processed report; receives the message, "\n" and the processed trace.
typedef void (*LogToConsoleFunc)(const char* text, int errorNum, const char* file, int line, std::uint32_t flags,
                                 int instanceID, int identifier, LogEntryCallback logCallback);
void RegisterLogToConsole(LogToConsoleFunc function);
// Removes the function only when it is the registered one.
void UnregisterLogToConsole(LogToConsoleFunc function);

typedef void (*RemoveImportErrorFromConsoleFunc)(int identifier);
void RegisterRemoveImportErrorFromConsole(RemoveImportErrorFromConsoleFunc function);
// Removes earlier console entries with that identifier; nothing without a function.
void RemoveErrorWithIdentifierFromConsole(int identifier);

typedef void (*ShowErrorWithModeFunc)(int mode);
void RegisterShowErrorWithMode(ShowErrorWithModeFunc function);
void ShowErrorWithMode(int mode);

// Makes a folder and its missing parents for the console's log files (the player log's
// folder, the cleaned log's); true when the folder exists afterwards. Set by the virtual
// file system when it starts, cleared when it stops (main thread); without it no folder is
// made and only opening the file decides.
typedef bool (*LogFolderCreator)(const core::string& path);
void SetLogFolderCreator(LogFolderCreator creator);

// Whether the player settings are loaded (then true, with their choice of the player log
// in usePlayerLog); until then the console writes to standard output without deciding. Set
// by the player settings when they are made, on the thread that makes them; without it the
// settings count as not loaded. Asked by the thread whose message decides the console.
typedef bool (*PlayerLogChoiceQuery)(bool& usePlayerLog);
void SetPlayerLogChoiceQuery(PlayerLogChoiceQuery query);
