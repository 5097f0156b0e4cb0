#pragma once

#include <cstdint>

// The objects behind the ODBC handles and the check that recognises them.
namespace quill {

inline constexpr uint32_t kEnvironmentMagic = 999;  // 0x3E7
inline constexpr uint32_t kHandleMagic = 0xCACA;    // 51914: connections and statements

// The first part of every handle object. The handle given to the application is the address of
// this part; the object's destroyer sets magic to 0 before releasing the memory.
struct HandleObject {
    uint32_t magic = 0;
};

// What a handle was handed out as. Connections and statements carry the same magic number, so
// the magic alone cannot tell one from the other: the live set records the kind of every handle.
enum class HandleKind : uint8_t {
    kEnvironment,  // magic kEnvironmentMagic
    kConnection,   // magic kHandleMagic
    kStatement,    // magic kHandleMagic
};

// The magic number an object of this kind carries while it lives.
constexpr uint32_t MagicOf(HandleKind kind) {
    return kind == HandleKind::kEnvironment ? kEnvironmentMagic : kHandleMagic;
}

// The live-handle set: every handle this library handed out and has not freed, with its kind.
// Allocators register the object once it is fully built (never from a base-class constructor),
// destroyers unregister it before tearing it down. The set has its own lock, which is taken last:
// no other lock is ever acquired while it is held, so it may be used under any driver lock.

// May throw std::bad_alloc; the handle is then not registered.
void RegisterHandle(const void* handle, HandleKind kind);
// True when this call removed handle, false when it was not live. Of two threads freeing the
// same handle only the one that gets true may destroy the object.
bool UnregisterHandle(const void* handle) noexcept;
// The handle check: false for null and for any pointer not in the live set (which is then never
// read, so a freed or foreign pointer fails instead of being dereferenced) or registered as
// another kind; otherwise whether the object's magic is its kind's. Never throws.
bool CheckHandle(const void* handle, HandleKind kind) noexcept;

// The environment: nothing but its magic number.
struct Environment : HandleObject {};

}  // namespace quill
