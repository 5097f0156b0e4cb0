#include "driver/handles.h"

#include <mutex>
#include <unordered_map>

namespace quill {

namespace {

constinit std::mutex liveLock;

// Destroyed when the library unloads, after its detach: no driver code runs later.
std::unordered_map<const void*, HandleKind>& LiveHandles() {
    static std::unordered_map<const void*, HandleKind> live;
    return live;
}

}  // namespace

void RegisterHandle(const void* handle, HandleKind kind) {
    std::lock_guard<std::mutex> hold(liveLock);
    LiveHandles().insert_or_assign(handle, kind);
}

bool UnregisterHandle(const void* handle) noexcept {
    std::lock_guard<std::mutex> hold(liveLock);
    return LiveHandles().erase(handle) != 0;
}

bool CheckHandle(const void* handle, HandleKind kind) noexcept {
    if (handle == nullptr) return false;
    std::lock_guard<std::mutex> hold(liveLock);
    // Read under the lock: a live object cannot be released before its destroyer has
    // unregistered it, which waits for this lock.
    const auto found = LiveHandles().find(handle);
    return found != LiveHandles().end() && found->second == kind &&
           static_cast<const HandleObject*>(handle)->magic == MagicOf(kind);
}

}  // namespace quill
