// Stands in for the component manager library in trace-client tests: its
// manager creates only the log component, a fake that records what it gets.
#include <cstdio>
#include <cstring>
#include <new>

#include "interfaces/modulelog.h"
#include "interfaces/ravoledger.h"
#include "fake_log.h"
#include "testsupport/query_one.h"
#include "testsupport/stub_ledger.h"

namespace {

// Level that RegisterModule hands to the client; FakeLog_Configure changes it.
LONG g_level = 3;
BOOL g_failRegistry = FALSE;
// Shared by all log objects of this library, so counts outlive the object that made them.
FakeLogRecord g_record = {};

class FakeLog final : public IModuleLog {
public:
    // Paired with the decrement in Release, which lets a test see a log object that was never
    // released.
    FakeLog() { g_record.liveObjects++; }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return testsupport::QueryOne<IModuleLog>(this, IID_IModuleLog, riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_ref; }
    STDMETHODIMP_(ULONG) Release() override {
        // Kept in a local because m_ref is gone once the object deletes itself.
        ULONG n = --m_ref;
        if (n == 0) {
            g_record.liveObjects--;
            delete this;
        }
        return n;
    }
    STDMETHODIMP RegisterModule(LPCWSTR name, LONG* level) override {
        g_record.registered++;
        size_t i = 0;
        // Stops one short of the array size: at most 269 characters are copied into the 270 bytes,
        // leaving room for the terminator. A null name gives an empty string, and characters from
        // 0x80 up become question marks.
        for (; name && name[i] && i + 1 < sizeof(g_record.moduleName); ++i)
            g_record.moduleName[i] = name[i] < 0x80 ? static_cast<char>(name[i]) : '?';
        g_record.moduleName[i] = 0;
        *level = g_level;
        return S_OK;
    }
    // The wide text is not formatted; a fixed marker shows which entry point the client used.
    STDMETHODIMP PrintW(LONG level, LPCWSTR, va_list) override { return Count(level, "(wide)"); }
    STDMETHODIMP PrintV(LONG level, const char* format, va_list args) override {
        char line[256];
        // Formats the arguments for real, so a test can compare the resulting text. Output past
        // 255 characters is cut off.
        std::vsnprintf(line, sizeof(line), format, args);
        return Count(level, line);
    }
    STDMETHODIMP PrintExW(LONG level, LPCWSTR, va_list) override { return Count(level, "(wide)"); }
    STDMETHODIMP PrintExV(LONG level, const char*, va_list) override {
        return Count(level, "(ex)");
    }
    STDMETHODIMP UnregisterModule() override {
        g_record.unregistered++;
        return S_OK;
    }

private:
    HRESULT Count(LONG level, const char* text) {
        g_record.lines++;
        g_record.lastLevel = level;
        // The text goes through "%s" because it may itself contain percent signs.
        std::snprintf(g_record.lastLine, sizeof(g_record.lastLine), "%s", text);
        return S_OK;
    }
    ULONG m_ref = 0;
};

class FakeManager final : public testsupport::StubLedger {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return testsupport::QueryOne<IRavoledger>(this, IID_IRavoledger, riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_ref; }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG n = --m_ref;
        if (n == 0) delete this;
        return n;
    }
    // Lets a test choose, through FakeLog_Configure, whether opening the registry file fails.
    STDMETHODIMP SetRegisterFile(LPCWSTR) override {
        return g_failRegistry ? RAVO_E_REGFILE_OPEN : S_OK;
    }
    STDMETHODIMP CreateInstance(CLSID clsid, LPCWSTR, IUnknown* outer, DWORD, REFIID riid,
                                void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer || clsid != CLSID_RavoModuleLog) return REGDB_E_CLASSNOTREG;
        FakeLog* log = new (std::nothrow) FakeLog;
        if (!log) return E_OUTOFMEMORY;
        // Objects start with a count of zero. Holding one reference across the query means that
        // the release deletes the log when the query fails.
        log->AddRef();
        HRESULT hr = log->QueryInterface(riid, ppv);
        log->Release();
        return hr;
    }

private:
    ULONG m_ref = 0;
};

}  // namespace

RAVO_EXPORT HRESULT Ravo_CreateCOMManager(IRavoledger** ppManager) {
    if (!ppManager) return E_POINTER;
    FakeManager* m = new (std::nothrow) FakeManager;
    if (!m) return E_FAIL;
    m->AddRef();
    *ppManager = m;
    return S_OK;
}

RAVO_EXPORT void FakeLog_Configure(LONG level, BOOL failRegistryFile) {
    g_level = level;
    g_failRegistry = failRegistryFile;
    // Log objects created earlier may still be alive. Were their count reset to zero, their later
    // release would make it negative.
    LONG live = g_record.liveObjects;
    g_record = FakeLogRecord{};
    g_record.liveObjects = live;
}

RAVO_EXPORT void FakeLog_Record(FakeLogRecord* record) { *record = g_record; }
