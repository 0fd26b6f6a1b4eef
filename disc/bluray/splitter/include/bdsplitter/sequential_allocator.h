// The source's allocators: one contiguous region handed out strictly in
// address order (the shared splitters' ring allocator), and the pins'
// sub-allocator whose samples point into that region without copying.
#pragma once

#include <vector>

#include "demux/sequential_allocator.h"

// Ring mode; buffers keep their full length, so each one the puller draws
// appends a whole buffer of working space behind the pending bytes.
class CSequentialAllocator : public demux::CSequentialAllocator {
public:
    explicit CSequentialAllocator(HRESULT* phr);

    // The region's buffer that holds p (not referenced); null outside it.
    IMediaSample* BufferAt(const BYTE* p);
    // The pending bytes: their start and count.
    void Pending(BYTE** start, LONG* count) { GetData(start, count); }

protected:
    HRESULT Alloc() override;

private:
    CCritSec m_tableLock;
    std::vector<CMediaSample*> m_table;  // by (address - base) / size
    BYTE* m_base = nullptr;
    LONG m_size = 0;
};

// Creates samples over bytes of the region. Each holds the region buffer in
// which its data start (so every later buffer stays out of use) and a
// reference on this allocator; its last release gives both back and
// destroys it.
class CSubAllocator : public CBaseAllocator {
public:
    // source is referenced for the sub-allocator's life.
    CSubAllocator(CSequentialAllocator* source, HRESULT* phr);
    ~CSubAllocator() override;

    // A new sample over length bytes at data, with one reference.
    HRESULT CreateSample(BYTE* data, LONG length, IMediaSample** out);

    STDMETHODIMP ReleaseBuffer(IMediaSample* sample) override;
    STDMETHODIMP GetBuffer(IMediaSample** buffer, REFERENCE_TIME*, REFERENCE_TIME*, DWORD) override;

protected:
    void Free() override {}
    HRESULT Alloc() override { return S_OK; }

private:
    CSequentialAllocator* const m_source;
};
