// An enumerator over a counted list whose items are made on demand.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>

#include "dshow/dshow.h"

// Items are made as Next reaches them, so the list itself holds just a count and a position.
template <class Itf, class Item>
class ListEnum final : public Itf {
public:
    using Make = std::function<Item(size_t)>;
    ListEnum(size_t count, Make make) : m_count(count), m_make(std::move(make)) {}
    // Answers any interface id with itself; callers must not use it to find out what the object
    // supports.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        *ppv = this;
        AddRef();
        (void)riid;
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_ref; }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG n = --m_ref;
        if (!n) delete this;
        return n;
    }
    // With 3 items, asking for 2 twice gives 2 with S_OK, then 1 with S_FALSE.
    STDMETHODIMP Next(ULONG count, Item* items, ULONG* fetched) override {
        ULONG n = 0;
        while (n < count && m_pos < m_count) items[n++] = m_make(m_pos++);
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override {
        // Stops at the end of the list, and the result is S_OK even when fewer items were left.
        m_pos = std::min(m_count, m_pos + count);
        return S_OK;
    }
    STDMETHODIMP Reset() override {
        m_pos = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(Itf**) override { return E_NOTIMPL; }

private:
    // The creator holds the first reference.
    std::atomic<ULONG> m_ref{1};
    size_t m_count;
    size_t m_pos = 0;
    Make m_make;
};
