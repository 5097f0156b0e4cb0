#pragma once

#include <sql.h>
#include <sqlext.h>

#include <string>

// The driver's trace log: a plain text file to which every exported function writes an entry
// line, detail lines and its return code, each line stamped with the local time and the calling
// thread. Lines are written only while the trace switch (DriverSettings.log) is non-zero and the
// file is open; the file is opened at library attach when the switch is on then.
//
// Line shapes:
//  - stamped line: "hh:mm:ss 0x<thread id in lower-case hex> ", one tab per indentation level,
//    the text, a line end;
//  - stamped pair: the same with two texts written one after the other;
//  - plain line: the text and a line end, nothing else.
// Caller conventions: an entry line is "@" and the function name, optionally followed by ", "
// and name=value pairs; detail lines begin with a tab, error details with "\t** "; the last line
// is the return-code line of TraceResult. Handles are printed as decimal numbers.
//
// Every write holds LibraryLock, and a whole line is one write to a file opened for appending,
// so the lines of different threads never interleave. None of these functions throws.
namespace quill {

// True when a line would be written now. Test it before formatting a line with parameters, so
// formatting costs nothing while tracing is off.
bool TraceEnabled() noexcept;

// Stamped line. A null text writes only the stamp, the tabs and the line end.
void TraceLine(const char* text) noexcept;
// Stamped pair: first then second with nothing between; either may be null.
void TraceLine2(const char* first, const char* second) noexcept;
// Plain line: text (when not null) and a line end, with no stamp and no tabs.
void TracePlain(const char* text) noexcept;
// Writes the return-code line ("\tSQL_SUCCESS", "\tSQL_ERROR", ..., or
// "\tSQL_UNKNOWN_RETCODE: <n>") and returns code unchanged, so an export can end with
// `return TraceResult(rc);`.
SQLRETURN TraceResult(SQLRETURN code) noexcept;
// Adds delta (+1 or -1) to the process-wide indentation level shared by all threads; callers
// bracket nested work with +1 and -1. A level of 0 or below writes no tabs.
void TraceIndent(int delta) noexcept;
// Raises the trace indentation for the calls made while it lives.
class TraceNesting {
public:
    TraceNesting() { TraceIndent(1); }
    ~TraceNesting() { TraceIndent(-1); }
    TraceNesting(const TraceNesting&) = delete;
    TraceNesting& operator=(const TraceNesting&) = delete;
};
// Stamped line formatted with printf rules; formats nothing while tracing is off. A formatted
// text longer than 4095 bytes is cut there (TraceLine2 takes texts of any length).
void TraceLinef(const char* format, ...) noexcept __attribute__((format(printf, 1, 2)));

// Opens the trace file for appending unless it is open already, and writes the header (title,
// driver name, version, run date). If the file cannot be opened, tracing writes nothing.
void OpenTraceFile() noexcept;
// Closes the trace file when it is open.
void CloseTraceFile() noexcept;
// Whether the trace file is open.
bool TraceFileOpen() noexcept;

// The trace file's path, in this order of precedence:
//  1. the environment variable QUILL_TRACE_FILE, when set and not empty (ignored in set-user-id
//     and set-group-id programs);
//  2. the text value "LogFile" under the driver settings key of the registry store;
//  3. /tmp/hvpostgres.txt.
// The file is opened for appending without following a symbolic link, created with mode 0600,
// and used only when it is a regular file.
std::string TraceFilePath();

inline constexpr char kDefaultTraceFile[] = "/tmp/hvpostgres.txt";
inline constexpr char kTraceFileEnvironment[] = "QUILL_TRACE_FILE";

}  // namespace quill
