#pragma once

#include <sql.h>

#include <optional>
#include <type_traits>
#include <utility>

#include "driver/handles.h"
#include "driver/text/drv_string.h"
#include "driver/trace_log.h"

// The boundary every exported ODBC function runs through. It
//   1. writes the entry line(s) to the trace log,
//   2. checks the handle when the function's policy says so, and on a failed check writes the
//      policy's line and returns its result (or goes on with no object),
//   3. runs the function's body,
//   4. writes the return-code line,
//   5. catches every exception the entry writer or the body lets out, so none crosses the C
//      boundary into the application: the policy's fixed text is posted on the handle's object
//      and/or written as a trace line, and the function returns SQL_ERROR with its
//      return-code line.
// The per-function differences are the fields of an ExportPolicy; the policies of all exports
// are kept together in driver/export_policies.h.
//
// It takes no lock of its own: a body that needs its connection's lock takes it. It does not
// clear diagnostics: a handle's single record is replaced by the next post and cleared only by
// SQLError.
//
// Use, in the internal function behind an export:
//
//     SQLRETURN SQLFreeStmt(SQLHSTMT hstmt, SQLUSMALLINT fOption) {
//         return RunExport<Statement>(
//             policy::SQLFreeStmt, hstmt,
//             [&] { TraceLinef("@SQLFreeStmt, hstmt=%" PRIuPTR ", fOption=%u", ...); },
//             [&](Statement* stmt) { return stmt->Free(fOption); });
//     }
//
// and without an entry writer the policy's fixed entry line is written:
//
//     return RunExport<Connection>(policy::SQLDisconnect, hdbc,
//                                  [&](Connection* conn) { return conn->Disconnect(); });
//
// The body receives the handle as an Object*: checked when the policy names a kind, otherwise
// the handle as the Driver Manager passed it (which may be null). Object is the handle object's
// class (derived from HandleObject, which must be its first and only base with data) or void for
// functions without a handle object. The body returns the function's SQLRETURN; the boundary
// writes its return-code line (unless the policy says the body writes its own) and returns it.
namespace quill {

// What the boundary does when the handle fails the check.
enum class FailedCheck : unsigned char {
    kReturn,        // write failLine, then return failResult (with its return-code line)
    kContinueNull,  // write failLine, then run the body with a null object
};

// Shape of the line written for a failed check.
enum class LineShape : unsigned char {
    kStamped,  // TraceLine
    kPlain,    // TracePlain
};

// The per-function parameters of the boundary. Designed for designated initialisers:
//     inline constexpr ExportPolicy SQLFreeEnv{.entry = "@SQLFreeEnv",
//                                              .check = HandleKind::kEnvironment,
//                                              .failResult = SQL_SUCCESS};
struct ExportPolicy {
    // Entry line written when no entry writer is passed ("@SQLDisconnect"). May be null.
    const char* entry = nullptr;

    // Handle check: none when unset; otherwise CheckHandle(handle, *check), so a handle of
    // another kind fails as a freed or null one does.
    std::optional<HandleKind> check = std::nullopt;
    // A null handle skips the check and the body runs with null (a statement allocated without
    // a connection). Any other handle is checked.
    bool nullHandleRuns = false;
    FailedCheck onFailedCheck = FailedCheck::kReturn;
    // Line written when the check fails (null: none), and its shape.
    const char* failLine = nullptr;
    LineShape failLineShape = LineShape::kStamped;
    // A null handle fails the check without writing failLine.
    bool quietOnNullHandle = false;
    // What a failed check returns (FailedCheck::kReturn).
    SQLRETURN failResult = SQL_ERROR;

    // For an exception that escapes the entry writer or the body: a general error ("HY000")
    // with this text is posted on the object when the object has a
    // PostGeneralError(const DrvString&) member and is not null; then exceptionLine is written
    // as a stamped line. Either may be null. The function then returns SQL_ERROR with its
    // return-code line (which reads "\tSQL_ERROR"), whatever traceResult says. Give no
    // exceptionPost to a function whose body may already have destroyed the object when it
    // throws (the free functions): the post would touch released memory.
    const char* exceptionPost = nullptr;
    const char* exceptionLine = nullptr;

    // Whether the boundary writes the return-code line of the body's result and of a failed
    // check. False for the few functions whose body writes it itself, or none.
    bool traceResult = true;
};

namespace boundary_detail {

template <typename Object>
Object* AsObject(void* handle) {
    if constexpr (std::is_base_of_v<HandleObject, Object>) {
        return static_cast<Object*>(static_cast<HandleObject*>(handle));
    } else {
        return static_cast<Object*>(handle);
    }
}

template <typename Object>
void PostException(Object* object, const char* text) noexcept {
    if constexpr (requires(Object * o, const DrvString& t) { o->PostGeneralError(t); }) {
        if (object == nullptr || text == nullptr) return;
        try {
            object->PostGeneralError(DrvString(text));
        } catch (...) {
            // Nothing left to report with: the return code still says SQL_ERROR.
        }
    } else {
        (void)object;
        (void)text;
    }
}

inline SQLRETURN Finish(const ExportPolicy& policy, SQLRETURN rc) noexcept {
    return policy.traceResult ? TraceResult(rc) : rc;
}

}  // namespace boundary_detail

// Runs body at the boundary of one exported function; entry writes the entry line(s) and is
// called only while tracing is on. See the comment at the top of this file.
template <typename Object, typename Entry, typename Body>
SQLRETURN RunExport(const ExportPolicy& policy, void* handle, Entry&& entry, Body&& body) noexcept {
    Object* object = boundary_detail::AsObject<Object>(handle);
    try {
        if (TraceEnabled()) std::forward<Entry>(entry)();
        if (policy.check.has_value() && !(handle == nullptr && policy.nullHandleRuns) &&
            !CheckHandle(handle, *policy.check)) {
            if (policy.failLine != nullptr && !(handle == nullptr && policy.quietOnNullHandle)) {
                if (policy.failLineShape == LineShape::kPlain) {
                    TracePlain(policy.failLine);
                } else {
                    TraceLine(policy.failLine);
                }
            }
            object = nullptr;
            if (policy.onFailedCheck == FailedCheck::kReturn) {
                return boundary_detail::Finish(policy, policy.failResult);
            }
        }
        SQLRETURN rc = std::forward<Body>(body)(object);
        return boundary_detail::Finish(policy, rc);
    } catch (...) {
        boundary_detail::PostException(object, policy.exceptionPost);
        if (policy.exceptionLine != nullptr) TraceLine(policy.exceptionLine);
        return TraceResult(SQL_ERROR);
    }
}

// As above, with the policy's fixed entry line.
template <typename Object, typename Body>
SQLRETURN RunExport(const ExportPolicy& policy, void* handle, Body&& body) noexcept {
    return RunExport<Object>(
        policy, handle,
        [&policy] {
            if (policy.entry != nullptr) TraceLine(policy.entry);
        },
        std::forward<Body>(body));
}

}  // namespace quill
