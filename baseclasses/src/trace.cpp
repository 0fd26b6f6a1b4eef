// The trace client.
#include "baseclasses/trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <mutex>
#include <type_traits>

#include "interfaces/modulelog.h"
#include "interfaces/ravoledger.h"
#include "ravobase/runtime.h"
#include "win32/module.h"

// COM entry points may be absent from the host: then the COM form stays silent.
extern "C" {
__attribute__((weak)) HRESULT CoInitialize(LPVOID reserved);
__attribute__((weak)) HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context,
                                               REFIID riid, LPVOID* ppv);
__attribute__((weak)) void CoUninitialize();
}

// Weak, so a module can choose the COM form by defining its own strong version.
__attribute__((weak)) int RavoTraceForm() { return RAVO_TRACE_MANAGER; }

namespace {

constexpr DWORD kMaxModulePath = 260;

// Module-wide state; all of it is constant-initialised.
std::mutex g_lock;  // start-up and shut-down
static_assert(std::is_trivially_destructible_v<std::mutex>, "no exit-time destructor");
// Set last during start-up, so a reader that sees true also sees the logger and level of that
// start.
std::atomic<bool> g_started{false};
std::atomic<IModuleLog*> g_logger{nullptr};
std::atomic<LONG> g_level{5};
IRavoledger* g_manager = nullptr;
HMODULE g_library = nullptr;
HRESULT g_comResult = E_FAIL;  // negative: CoInitialize not called
const char* g_managerLibrary = "Ravoledger.dll";
WCHAR g_moduleName[kMaxModulePath + 1];
PFN_TraceHook g_afterStartup = nullptr;
PFN_TraceHook g_beforeShutdown = nullptr;

// Finds the module this code is linked into from the address of this function, without raising its
// reference count, and keeps what follows the last separator: for C:\app\x.dll the scan stops at
// the second backslash, start is 7 and the name is x.dll. If the lookup fails, the name is empty.
void FindModuleName(bool forwardSlash) {
    HMODULE self = nullptr;
    WCHAR path[kMaxModulePath + 1] = {};
    if (GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&FindModuleName), &self))
        GetModuleFileNameW(self, path, kMaxModulePath);
    path[kMaxModulePath] = 0;
    size_t len = Ravo_StrlenW(path);
    size_t start = 0;
    for (size_t i = len; i > 0; --i) {
        if (path[i - 1] == u'\\' || (forwardSlash && path[i - 1] == u'/')) {
            start = i;
            break;
        }
    }
    Ravo_StrcpyW(g_moduleName, path + start);
}

// Steps 2 to 6 of the manager form; the logger or null.
IModuleLog* CreateThroughManager() {
    g_library = Ravo_LoadLibrary(g_managerLibrary);
    if (!g_library) {
        Ravo_Printf("COMManager is not exist.\n");
        return nullptr;
    }
    auto create = reinterpret_cast<PFN_Ravo_CreateCOMManager>(
        reinterpret_cast<void*>(Ravo_GetProcAddress(g_library, "Ravo_CreateCOMManager")));
    IModuleLog* logger = nullptr;
    if (create) {
        IRavoledger* manager = nullptr;
        HRESULT hr = create(&manager);
        if (SUCCEEDED(hr) && manager) {
            WCHAR file[256] = {};
            Ravo_StrcpyW(file, u"ravo_registry.reg");
            if (SUCCEEDED(manager->SetRegisterFile(file)) &&
                SUCCEEDED(manager->CreateInstance(CLSID_RavoModuleLog, nullptr, nullptr, 1,
                                                  IID_IModuleLog,
                                                  reinterpret_cast<void**>(&logger))) &&
                logger) {
                // On success the manager and its library stay held until TraceShutdown.
                g_manager = manager;
                return logger;
            }
            logger = nullptr;
        }
        // The manager goes before its library is unloaded, since releasing it runs code from
        // there.
        if (manager) manager->Release();
    }
    Ravo_FreeLibrary(g_library);
    g_library = nullptr;
    return nullptr;
}

IModuleLog* CreateThroughCom() {
    if (!CoCreateInstance) return nullptr;
    // Any success, S_FALSE included, has to be balanced by CoUninitialize, so the result is kept
    // for TraceShutdown. A failure here does not stop the attempt to create the logger.
    if (FAILED(g_comResult) && CoInitialize) g_comResult = CoInitialize(nullptr);
    IModuleLog* logger = nullptr;
    if (FAILED(CoCreateInstance(CLSID_RavoModuleLog, nullptr, 1, IID_IModuleLog,
                                reinterpret_cast<void**>(&logger))))
        return nullptr;
    return logger;
}

}  // namespace

void TraceSetManagerLibrary(const char* name) {
    std::lock_guard<std::mutex> g(g_lock);
    // The pointer is stored, not the text, so the string must stay valid. A new name takes effect
    // the next time the manager library is loaded.
    g_managerLibrary = name ? name : "Ravoledger.dll";
}

void TraceStartup() {
    std::lock_guard<std::mutex> g(g_lock);
    if (g_started.load()) return;
    bool comForm = RavoTraceForm() == RAVO_TRACE_COM;
    IModuleLog* logger = comForm ? CreateThroughCom() : CreateThroughManager();
    // A failed start still counts as started, so later lines are dropped without another try until
    // TraceShutdown clears the flag.
    if (!logger) {
        g_level = 0;
        g_started = true;
        return;
    }
    FindModuleName(!comForm);
    LONG level = 0;
    logger->RegisterModule(g_moduleName, &level);
    g_level = level;
    g_logger = logger;
    g_started = true;
    // The hook runs with g_lock held but g_started already true, so it can print. Calling
    // TraceSetHooks or TraceShutdown from it would lock a non-recursive mutex twice.
    if (g_afterStartup) g_afterStartup(logger);
}

void TraceShutdown() {
    std::lock_guard<std::mutex> g(g_lock);
    if (!g_started.load()) return;
    // Taking the logger out first means lines that look it up from now on are dropped; the hook
    // still gets it as its argument.
    if (IModuleLog* logger = g_logger.exchange(nullptr)) {
        if (g_beforeShutdown) g_beforeShutdown(logger);
        logger->UnregisterModule();
        logger->Release();
    }
    // Teardown reverses creation: logger, then manager, then library.
    if (g_manager) {
        g_manager->Release();
        g_manager = nullptr;
    }
    if (g_library) {
        Ravo_FreeLibrary(g_library);
        g_library = nullptr;
    }
    if (SUCCEEDED(g_comResult)) {
        if (CoUninitialize) CoUninitialize();
        g_comResult = E_FAIL;
    }
    g_started = false;
}

// The log a line of this level goes to, or null when it is dropped.
static IModuleLog* LoggerFor(LONG level) {
    // Start-up comes before the level test, because g_level holds 5 until the first start sets it.
    // After TraceShutdown the next line starts tracing again.
    if (!g_started.load()) TraceStartup();
    if (level > g_level.load()) return nullptr;
    return g_logger.load();
}

void TracePrint(LONG level, const char* format, ...) {
    IModuleLog* logger = LoggerFor(level);
    if (!logger) return;
    va_list args;
    va_start(args, format);
    logger->PrintV(level, format, args);
    va_end(args);
}

void TracePrintW(LONG level, const WCHAR* format, ...) {
    IModuleLog* logger = LoggerFor(level);
    if (!logger) return;
    va_list args;
    va_start(args, format);
    logger->PrintW(level, format, args);
    va_end(args);
}

// Does not start tracing, so before the first start it returns the initial 5.
LONG TraceGetLevel() { return g_level.load(); }

IModuleLog* TraceGetLogger() {
    if (!g_started.load()) TraceStartup();
    return g_logger.load();
}

void TraceSetHooks(PFN_TraceHook afterStartup, PFN_TraceHook beforeShutdown) {
    std::lock_guard<std::mutex> g(g_lock);
    g_afterStartup = afterStartup;
    g_beforeShutdown = beforeShutdown;
}

void TraceStaticTerm() { TraceShutdown(); }

void TraceStaticInit() {
    TraceStartup();
    // At exit g_lock is still usable, because its destructor is trivial, as asserted above.
    std::atexit(TraceStaticTerm);
}
