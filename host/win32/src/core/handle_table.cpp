/*
 * Maps HANDLE values to reference-counted kernel objects. Each entry owns one reference:
 * InsertHandle takes it over, LookupHandle adds another for its caller, and RemoveHandle gives the
 * entry's back. An object therefore outlives its handle while someone still uses it. One mutex
 * guards the map and the counter.
 */
#include <mutex>
#include <unordered_map>

#include "kernel_object.h"
#include "thread_object.h"

namespace win32::detail {

namespace {

struct HandleTable {
    std::mutex lock;
    std::unordered_map<uintptr_t, KernelObject*> objects;
    uintptr_t next = 0x100;  // values step by 4 as on Windows and are never reused
};

HandleTable& Table() {
    static HandleTable* table = new HandleTable;  // outlives every thread
    return *table;
}

}  // namespace

// The caller gives up its reference and must not release it. The first values are 0x100 and 0x104.
HANDLE InsertHandle(KernelObject* object) {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    uintptr_t value = t.next;
    t.next += 4;
    t.objects.emplace(value, object);
    return reinterpret_cast<HANDLE>(value);
}

Ref<KernelObject> LookupHandle(HANDLE h) {
    // The pseudo handle has no map entry, so the calling thread's object is supplied instead.
    if (h == kCurrentThreadPseudo) return Ref<KernelObject>(CurrentThreadObject().release());
    HandleTable& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(h));
    if (it == t.objects.end()) return Ref<KernelObject>();
    // Done under the lock; otherwise another thread could close the handle and delete the object
    // first.
    it->second->AddRef();
    return Ref<KernelObject>(it->second);
}

bool RemoveHandle(HANDLE h, ObjectKind* kind) {
    KernelObject* object = nullptr;
    {
        HandleTable& t = Table();
        std::lock_guard<std::mutex> g(t.lock);
        auto it = t.objects.find(reinterpret_cast<uintptr_t>(h));
        if (it == t.objects.end()) return false;
        object = it->second;
        t.objects.erase(it);
    }
    // Read before Release, which may delete the object.
    if (kind) *kind = object->Kind();
    object->Release();  // outside the table lock: a destructor may close a file
    return true;
}

}  // namespace win32::detail

using namespace win32::detail;

extern "C" {

BOOL CloseHandle(HANDLE h) {
    if (h == kCurrentThreadPseudo || h == kCurrentProcessPseudo) return TRUE;
    if (!RemoveHandle(h)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

// Adds a second handle to the same object, so both share its state. The access and inherit
// arguments are ignored.
BOOL DuplicateHandle(HANDLE srcProcess, HANDLE src, HANDLE dstProcess, LPHANDLE dst,
                     DWORD /*access*/, BOOL /*inherit*/, DWORD options) {
    constexpr DWORD kCloseSource = 0x1;
    if (srcProcess != kCurrentProcessPseudo || dstProcess != kCurrentProcessPseudo || !dst) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Ref<KernelObject> o = LookupHandle(src);
    if (!o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *dst = InsertHandle(o.release());
    // The new handle already holds its reference, so closing the source cannot destroy the object.
    if (options & kCloseSource) CloseHandle(src);
    return TRUE;
}

}  // extern "C"
