// The region's buffer table and the sub-samples that point into it.
#include "bdsplitter/sequential_allocator.h"

#include <sys/mman.h>
#include <unistd.h>

#include <new>

namespace {

// A sample over region bytes; keeps the region buffer its data start in.
class CSubSample final : public CMediaSample {
public:
    CSubSample(CBaseAllocator* owner, HRESULT* phr, BYTE* data, LONG length, IMediaSample* region)
        : CMediaSample(NAME("sub sample"), owner, phr, data, length), m_region(region) {}
    IMediaSample* const m_region;  // referenced
};

void* PageStart(BYTE* p) {
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(p) / page * page);
}

}  // namespace

CSequentialAllocator::CSequentialAllocator(HRESULT* phr)
    : demux::CSequentialAllocator(demux::AllocatorMode::Ring, false, phr) {}

HRESULT CSequentialAllocator::Alloc() {
    HRESULT hr = demux::CSequentialAllocator::Alloc();
    if (FAILED(hr)) return hr;
    CAutoLock lock(this);
    // A re-commit with buffers still out keeps the same region.
    if (m_lFree.GetCount() != m_lCount) return hr;
    CAutoLock table(&m_tableLock);
    m_table.assign(static_cast<size_t>(m_lCount), nullptr);
    m_base = nullptr;
    for (CMediaSample* s = m_lFree.Head(); s; s = CSampleList::Next(s)) {
        BYTE* p = nullptr;
        s->GetPointer(&p);
        if (!m_base || p < m_base) m_base = p;
    }
    m_size = m_lSize;
    // The whole stream passes through the region: large pages spare a page
    // fault per 4 KB on the first pass (a hint; refused, nothing changes).
    if (m_base)
        madvise(PageStart(m_base), static_cast<size_t>(m_lCount) * static_cast<size_t>(m_size),
                MADV_HUGEPAGE);
    for (CMediaSample* s = m_lFree.Head(); s; s = CSampleList::Next(s)) {
        BYTE* p = nullptr;
        s->GetPointer(&p);
        size_t index = static_cast<size_t>((p - m_base) / m_size);
        if (index < m_table.size()) m_table[index] = s;
    }
    return hr;
}

IMediaSample* CSequentialAllocator::BufferAt(const BYTE* p) {
    CAutoLock table(&m_tableLock);
    if (!m_base || m_size <= 0 || p < m_base) return nullptr;
    size_t index = static_cast<size_t>((p - m_base) / m_size);
    return index < m_table.size() ? m_table[index] : nullptr;
}

CSubAllocator::CSubAllocator(CSequentialAllocator* source, HRESULT* phr)
    : CBaseAllocator(NAME("CSubAllocator"), nullptr, phr, FALSE), m_source(source) {
    if (m_source) m_source->AddRef();
}

CSubAllocator::~CSubAllocator() {
    if (m_source) m_source->Release();
}

HRESULT CSubAllocator::CreateSample(BYTE* data, LONG length, IMediaSample** out) {
    CheckPointer(out, E_POINTER);
    *out = nullptr;
    IMediaSample* region = m_source ? m_source->BufferAt(data) : nullptr;
    if (!region) return E_INVALIDARG;
    HRESULT hr = S_OK;
    auto* sample = new (std::nothrow) CSubSample(this, &hr, data, length, region);
    if (!sample) return E_OUTOFMEMORY;
    if (FAILED(hr)) {
        delete sample;
        return hr;
    }
    region->AddRef();
    AddRef();
    Ravo_SetAtomic(sample->m_cRef, 1);
    *out = sample;
    return S_OK;
}

STDMETHODIMP CSubAllocator::ReleaseBuffer(IMediaSample* sample) {
    CheckPointer(sample, E_POINTER);
    auto* sub = static_cast<CSubSample*>(sample);
    IMediaSample* region = sub->m_region;
    delete sub;
    region->Release();
    Release();  // may destroy this allocator
    return S_OK;
}

STDMETHODIMP CSubAllocator::GetBuffer(IMediaSample** buffer, REFERENCE_TIME*, REFERENCE_TIME*,
                                      DWORD) {
    CheckPointer(buffer, E_POINTER);
    *buffer = nullptr;
    return E_NOTIMPL;  // samples are made by CreateSample only
}
