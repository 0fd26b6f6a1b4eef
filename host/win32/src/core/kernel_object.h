// Kernel objects behind HANDLE values: a type tag, a reference count (so a
// handle may be closed while another thread still waits on its object) and
// the hooks the wait core calls with its lock held.
#pragma once

#include <atomic>
#include <utility>
#include <vector>

#include "win32/sync.h"
#include "win32/types.h"

namespace win32::detail {

enum class ObjectKind : int { Thread = 1, Event, Semaphore, Mutex, File, Find };

struct Waiter;

class KernelObject {
public:
    explicit KernelObject(ObjectKind kind) : kind_(kind) {}
    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;
    virtual ~KernelObject();

    ObjectKind Kind() const { return kind_; }
    void AddRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
    void Release() {
        if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
    // Adds a reference unless the object is already on its way out.
    bool TryAddRef() {
        LONG n = refs_.load(std::memory_order_relaxed);
        while (n > 0)
            if (refs_.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel)) return true;
        return false;
    }
    bool named = false;  // listed in the object namespace (see CreateNamed)

    // Wait hooks; called with the wait lock held.
    virtual bool Waitable() const { return false; }
    virtual bool Signaled(DWORD /*threadId*/) const { return false; }
    // Takes the object for a satisfied wait (auto-reset, count, ownership);
    // true when it was a mutex abandoned by a thread that ended.
    virtual bool Consume(DWORD /*threadId*/) { return false; }

    std::vector<Waiter*> waiters;  // guarded by the wait lock, in arrival order

private:
    const ObjectKind kind_;
    std::atomic<LONG> refs_{1};
};

// Owning reference to a kernel object.
template <class T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* adopted) : p_(adopted) {}
    Ref(const Ref& o) : p_(o.p_) {
        if (p_) p_->AddRef();
    }
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Ref& operator=(Ref o) {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Ref() {
        if (p_) p_->Release();
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    T* release() { return std::exchange(p_, nullptr); }

private:
    T* p_ = nullptr;
};

// The handle table. Insert adopts one reference and answers a new handle
// value (never reused); Lookup answers a new reference or null for a handle
// that is not open (pseudo handles included: the current thread).
HANDLE InsertHandle(KernelObject* object);
Ref<KernelObject> LookupHandle(HANDLE h);
// Removes the handle and drops its reference; false for a handle not open.
bool RemoveHandle(HANDLE h, ObjectKind* kind = nullptr);

// Creates a kernel object, or opens the live one of that name as Win32 does
// (ERROR_ALREADY_EXISTS; ERROR_INVALID_HANDLE when the name belongs to
// another kind). A null or empty name always creates.
HANDLE CreateNamedObject(const WCHAR* name, ObjectKind kind, KernelObject* (*make)(void*),
                         void* context);
template <class Make>
HANDLE CreateNamed(const WCHAR* name, ObjectKind kind, Make make) {
    return CreateNamedObject(
        name, kind, [](void* c) -> KernelObject* { return (*static_cast<Make*>(c))(); }, &make);
}

// Lookup of a given kind; sets ERROR_INVALID_HANDLE and answers null otherwise.
template <class T>
Ref<T> LookupAs(HANDLE h, ObjectKind kind) {
    Ref<KernelObject> o = LookupHandle(h);
    if (!o || o->Kind() != kind) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return Ref<T>();
    }
    return Ref<T>(static_cast<T*>(o.release()));
}

inline const HANDLE kCurrentProcessPseudo = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
inline const HANDLE kCurrentThreadPseudo = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

}  // namespace win32::detail
