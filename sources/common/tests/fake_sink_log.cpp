// A component manager library with a log component that records what it is sent.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>

#include "fake_sink_log.h"
#include "interfaces/modulelog.h"
#include "sourcecommon/trace_sink.h"
#include "testsupport/stub_ledger.h"
#include "win32/text.h"

namespace {

// Plays the component manager for tests and hands out a log component that records what reaches
// it. Ravo_CreateCOMManager returns a FakeLedger, whose CreateInstance makes a FakeLog for the log
// class. FakeSink_Configure sets how the log behaves and clears the record, and FakeSink_Record
// copies the record out. The record is shared by all logs and accessed under g_lock.
std::mutex g_lock;
FakeSinkRecord g_record;
LONG g_level = 5;
BOOL g_offerSink = TRUE;
// At zero the sink is offered without asking for routing, so TraceSinkPrint sends its text through
// PrintV.
int g_routing = 0;

class FakeLog final : public IModuleLog, public IModuleLogSink {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        // The class inherits IUnknown twice, so IUnknown requests go to the IModuleLog base and
        // give the same pointer each time.
        if (riid == IID_IUnknown || riid == IID_IModuleLog) {
            *ppv = static_cast<IModuleLog*>(this);
        } else if (riid == IID_IModuleLogSink && g_offerSink) {
            *ppv = static_cast<IModuleLogSink*>(this);
        } else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_ref; }
    STDMETHODIMP_(ULONG) Release() override {
        // The count is kept in a local because the member is gone after the delete.
        ULONG r = --m_ref;
        if (r == 0) delete this;
        return r;
    }
    STDMETHODIMP RegisterModule(LPCWSTR, LONG* level) override {
        *level = g_level;
        return S_OK;
    }
    // The wide and extended print calls succeed without being recorded; PrintV is the one that
    // counts lines.
    STDMETHODIMP PrintW(LONG, LPCWSTR, va_list) override { return S_OK; }
    STDMETHODIMP PrintV(LONG, const char* format, va_list args) override {
        std::lock_guard<std::mutex> g(g_lock);
        ++g_record.lines;
        win32::FormatV(g_record.lastLine, sizeof g_record.lastLine, format, args);
        return S_OK;
    }
    STDMETHODIMP PrintExW(LONG, LPCWSTR, va_list) override { return S_OK; }
    STDMETHODIMP PrintExV(LONG, const char*, va_list) override { return S_OK; }
    STDMETHODIMP UnregisterModule() override { return S_OK; }
    STDMETHODIMP PostEvent(int kind, void* data) override {
        std::lock_guard<std::mutex> g(g_lock);
        if (kind == TRACE_SINK_EVENT) {
            auto* e = static_cast<TraceEventRecord*>(data);
            // Codes beyond the array's capacity are counted but not stored, so events can exceed
            // the number of codes kept.
            if (g_record.events < static_cast<LONG>(std::size(g_record.eventCodes)))
                g_record.eventCodes[g_record.events] = e->code;
            ++g_record.events;
        } else if (kind == TRACE_SINK_TEXT) {
            auto* t = static_cast<TraceTextRecord*>(data);
            ++g_record.texts;
            // A text record of the wrong type shows up as 0xFFFFFFFF in place of its number.
            g_record.lastNumber = t->type == kTraceTextRecordType ? t->number : 0xFFFFFFFFu;
            // Copies the full size of lastText, so the text in the record must be at least that
            // large.
            std::memcpy(g_record.lastText, t->text, sizeof g_record.lastText);
        }
        return S_OK;
    }
    // Attach asks this once per logger, so a new routing value takes effect at the next
    // attachment.
    STDMETHODIMP_(int) QueryRouting(int what, int) override {
        return what == kTraceRoutingQuery ? g_routing : 0;
    }

private:
    std::atomic<ULONG> m_ref{1};
};

class FakeLedger final : public testsupport::StubLedger {
public:
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_ref; }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG r = --m_ref;
        if (r == 0) delete this;
        return r;
    }
    STDMETHODIMP CreateInstance(CLSID clsid, LPCWSTR, IUnknown*, DWORD, REFIID riid,
                                void** ppv) override {
        if (clsid != CLSID_RavoModuleLog) return REGDB_E_CLASSNOTREG;
        FakeLog* log = new FakeLog;
        HRESULT hr = log->QueryInterface(riid, ppv);
        // Drops the creator's reference. After a successful query the caller holds the only one
        // left; after a refusal the count reaches zero and the log deletes itself.
        log->Release();
        return hr;
    }

private:
    std::atomic<ULONG> m_ref{1};
};

}  // namespace

extern "C" {
// The new manager starts with a count of 1, which passes to the caller to release.
RAVO_EXPORT HRESULT Ravo_CreateCOMManager(IRavoledger** manager) {
    *manager = new FakeLedger;
    return S_OK;
}
// Existing logs read these globals too, so a test can change the level or the sink offer without
// making a new log.
RAVO_EXPORT void FakeSink_Configure(LONG level, BOOL sink, int routing) {
    std::lock_guard<std::mutex> g(g_lock);
    g_level = level;
    g_offerSink = sink;
    g_routing = routing;
    std::memset(&g_record, 0, sizeof g_record);
}
RAVO_EXPORT void FakeSink_Record(FakeSinkRecord* record) {
    std::lock_guard<std::mutex> g(g_lock);
    *record = g_record;
}
}
