// Window classes: one table per process, names compared case-insensitively.
// A name may be registered once per module instance.
#include "classes.h"

#include "state.h"
#include "win32/sync.h"

namespace ui::detail {

namespace {
// Atoms travel in the pointer argument as values below 0x10000; such a name must not be read as a
// string.
bool IsAtom(LPCWSTR name) { return reinterpret_cast<uintptr_t>(name) < 0x10000; }
}  // namespace

// The caller holds the state's lock, as RegisterClassW and UnregisterClassW do, since the table is
// walked here without taking it.
std::shared_ptr<WindowClass> FindClassLocked(LPCWSTR name, HINSTANCE instance, bool exact) {
    auto& classes = S().classes;
    if (!name) return nullptr;
    // An atom identifies one class by itself, so instance and exact play no part in this branch.
    if (IsAtom(name)) {
        const auto atom = static_cast<WORD>(reinterpret_cast<uintptr_t>(name));
        for (auto& c : classes) {
            if (c->atom == atom) return c;
        }
        return nullptr;
    }
    const std::u16string key = Fold(name);
    std::shared_ptr<WindowClass> any;
    for (auto& c : classes) {
        if (c->key != key) continue;
        if (c->info.hInstance == instance) return c;
        // The earliest registered class of that name is kept as the fallback, while the loop goes
        // on looking for the instance's own.
        if (!any) any = c;
    }
    return exact ? nullptr : any;
}

}  // namespace ui::detail

using namespace ui::detail;

extern "C" {

WORD RegisterClassW(const WNDCLASSW* wc) {
    if (!wc || !wc->lpfnWndProc || !wc->lpszClassName ||
        reinterpret_cast<uintptr_t>(wc->lpszClassName) < 0x10000 || !wc->lpszClassName[0] ||
        wc->cbClsExtra < 0 || wc->cbWndExtra < 0 || wc->cbWndExtra > 40000) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    // The exact match lets another instance register the same name.
    if (FindClassLocked(wc->lpszClassName, wc->hInstance, true)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    if (s.nextAtom == 0) {  // all atoms used
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    auto c = std::make_shared<WindowClass>();
    c->name = wc->lpszClassName;
    c->key = Fold(wc->lpszClassName);
    c->info = *wc;
    // The struct copy still points at the caller's strings; the name is redirected to the class's
    // own copy, so this must follow the assignment above.
    c->info.lpszClassName = c->name.c_str();
    c->info.lpszMenuName = nullptr;
    c->atom = s.nextAtom++;
    s.classes.push_back(c);
    return c->atom;
}

BOOL UnregisterClassW(LPCWSTR name, HINSTANCE instance) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    auto c = FindClassLocked(name, instance, true);
    if (!c) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // A class with live windows stays in the table, and the caller has to destroy them first.
    if (c->liveWindows > 0) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    std::erase(s.classes, c);
    return TRUE;
}

}  // extern "C"
