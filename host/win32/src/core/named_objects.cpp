/*
 * Lets creators that use the same name share one kernel object. The map holds plain pointers
 * without a reference: an object leaves it in its own destructor, and a lookup counts only if
 * TryAddRef succeeds.
 */
#include <map>
#include <mutex>
#include <string>

#include "kernel_object.h"

namespace win32::detail {

namespace {

struct Namespace {
    std::mutex lock;
    std::map<std::u16string, KernelObject*> objects;
};

Namespace& Names() {
    static Namespace* ns = new Namespace;
    return *ns;
}

}  // namespace

KernelObject::~KernelObject() {
    if (!named) return;
    Namespace& ns = Names();
    std::lock_guard<std::mutex> g(ns.lock);
    // Searched by pointer, not by name, since the name may already lead to a newer object.
    for (auto it = ns.objects.begin(); it != ns.objects.end(); ++it) {
        if (it->second == this) {
            ns.objects.erase(it);
            break;
        }
    }
}

HANDLE CreateNamedObject(const WCHAR* name, ObjectKind kind, KernelObject* (*make)(void*),
                         void* context) {
    if (!name || !*name) {
        KernelObject* o = make(context);
        if (!o) return nullptr;
        ::SetLastError(ERROR_SUCCESS);
        return InsertHandle(o);
    }
    Namespace& ns = Names();
    std::unique_lock<std::mutex> g(ns.lock);
    auto it = ns.objects.find(name);
    if (it != ns.objects.end() && it->second->TryAddRef()) {
        if (it->second->Kind() != kind) {
            KernelObject* other = it->second;
            g.unlock();
            other->Release();  // may run the destructor, which takes the lock
            ::SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        ::SetLastError(ERROR_ALREADY_EXISTS);
        return InsertHandle(it->second);
    }
    // Runs under the names lock, so two creators cannot both make the object; make must not create
    // another named object itself.
    KernelObject* o = make(context);
    if (!o) return nullptr;
    o->named = true;
    ns.objects[name] = o;
    ::SetLastError(ERROR_SUCCESS);
    return InsertHandle(o);
}

}  // namespace win32::detail
