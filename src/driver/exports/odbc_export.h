#pragma once

// What every file of exported functions includes. The module is built with hidden visibility;
// QUILL_EXPORT marks the definitions that the version script (hvquill.map) then lets out. Every
// exported ODBC function is defined with exactly the prototype of unixODBC's sql.h / sqlext.h, so
// the compiler checks it; the few exports those headers do not declare are declared here.
#include <sql.h>
#include <sqlext.h>

#include <cstdint>

#define QUILL_EXPORT extern "C" __attribute__((visibility("default")))

QUILL_EXPORT BOOL DllMain(HINSTANCE instance, DWORD reason, void* reserved);
QUILL_EXPORT SQLRETURN SQL_API SQLDummyOrdinal(void);
// Self-registration; the result is an HRESULT: 0 (S_OK) when done, negative on failure.
QUILL_EXPORT int32_t DllRegisterServer(void);
QUILL_EXPORT int32_t DllUnregisterServer(void);
