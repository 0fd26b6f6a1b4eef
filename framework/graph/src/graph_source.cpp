// Opening a file through a source filter: first the filters in the graph,
// then the source components the manager names for the file.
#include "baseclasses/trace.h"
#include "graph.h"

namespace {

// Asks a filter whether it can open the file by trying to load it. A null filter gives E_FAIL, so
// the result of CreateFilter can be passed in unchecked, and a filter without IFileSourceFilter
// simply fails the query.
HRESULT LoadSource(IBaseFilter* filter, LPCWSTR file) {
    if (!filter) return E_FAIL;
    IFileSourceFilter* source = nullptr;
    HRESULT hr = filter->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&source));
    if (FAILED(hr)) return hr;
    if (!source) return E_NOINTERFACE;
    hr = source->Load(file, nullptr);
    source->Release();
    return hr;
}

// Does the same through IRavoFileSourceEx, which also receives the media type.
HRESULT LoadSourceEx(IBaseFilter* filter, LPCWSTR file, const AM_MEDIA_TYPE* pmt) {
    if (!filter) return E_FAIL;
    IRavoFileSourceEx* source = nullptr;
    HRESULT hr = filter->QueryInterface(IID_IRavoFileSourceEx, reinterpret_cast<void**>(&source));
    if (FAILED(hr)) return hr;
    if (!source) return E_NOINTERFACE;
    hr = source->Load(file, pmt, 0);
    source->Release();
    return hr;
}

}  // namespace

// The four members differ only in the media type (the Ex forms) and in
// whether the source's outputs are rendered.
HRESULT CRavoGraph::OpenFile(bool ex, bool render, LPCWSTR file, const AM_MEDIA_TYPE* pmt,
                             bool badArgument, LPCWSTR filterName, IBaseFilter** ppFilter) {
    // The guard is taken before the lock and the argument checks, so each later exit has to go
    // through leave to end the operation.
    HRESULT hr = BeginOperation(render ? GO_RenderFile : GO_AddSourceFilter);
    if (FAILED(hr)) {
        if (render)
            TracePrint(4, "CRavoGraph:m_Operation=%d\n", static_cast<int>(m_Operation.load()));
        return hr;
    }
    // Held until return, so the filter list keeps its order while it is walked by index, and
    // loading, adding and rendering happen under one hold.
    RavoScopedMutex hold(&m_GraphLock);
    auto leave = [this](HRESULT answer) {
        EndOperation(answer, false);
        return answer;
    };
    // The callers work out badArgument because each form requires different pointers.
    if (!file || badArgument) return leave(E_POINTER);
    IRavoledger* manager = RavoGetComManager();
    if (!manager) return leave(E_FAIL);
    auto load = [&](IBaseFilter* filter) {
        return ex ? LoadSourceEx(filter, file, pmt) : LoadSource(filter, file);
    };
    // The caller receives a reference of its own. ppFilter is known to be non-null here, since the
    // two forms that do not render report a null one as badArgument.
    auto hand = [&](IBaseFilter* filter) {
        filter->AddRef();
        *ppFilter = filter;
    };

    // Filters already in the graph get the first chance. When rendering, one that loads the file
    // but cannot be rendered stays in the graph and the search moves on to the next.
    for (LONG i = 0;; ++i) {
        RavoFilterEntry* entry = EntryAt(i);
        if (!entry) break;
        IBaseFilter* filter = entry->filter;
        if (SUCCEEDED(load(filter))) {
            if (!render) {
                hand(filter);
                // Makes PauseFilters analyse the graph again the next time it leaves the stopped
                // state.
                m_bChangeGraph = 1;
                return leave(S_OK);
            }
            hr = RenderFilter(filter);
            if (SUCCEEDED(hr)) {
                m_bChangeGraph = 1;
                return leave(hr);
            }
        }
        if (m_bClosing) return leave(E_FAIL);
    }

    IRavoledgerEx* managerEx = nullptr;
    IRavoEnumComponent* items = nullptr;
    GUID major = GUID_NULL, subtype = GUID_NULL;
    if (ex) {
        hr = manager->QueryInterface(IID_IRavoledgerEx, reinterpret_cast<void**>(&managerEx));
        // A success code with a null pointer is treated as a missing interface.
        if (FAILED(hr) || !managerEx) return leave(FAILED(hr) ? hr : E_NOINTERFACE);
        hr = managerEx->EnumSourceComponentsEx(file, pmt, &items, &major, &subtype, 0);
    } else {
        hr = manager->EnumSourceComponents(file, &items, &major, &subtype, nullptr);
    }
    if (FAILED(hr) || !items) {
        if (managerEx) managerEx->Release();
        return leave(FAILED(hr) ? hr : E_FAIL);
    }

    HRESULT result = E_FAIL;
    // Tries the named components in the order they are listed until one succeeds. The result stays
    // E_FAIL when the list runs out or the graph is closing.
    while (!m_bClosing) {
        RavoComponentItem* item = nullptr;
        ULONG got = 0;
        if (items->Next(1, &item, &got) != S_OK || !item) {
            // An item delivered together with a code other than S_OK still has to be freed.
            if (item) {
                Ravo_Free(item->description);
                Ravo_Free(item);
            }
            break;
        }
        IBaseFilter* filter = CreateFilter(item->clsid, item->description);
        bool ok = false;
        if (SUCCEEDED(load(filter))) {
            WCHAR* name = nullptr;
            // A rendered source is named after its component description, while an added one takes
            // the caller's filterName. Without rendering, name stays null and the delete below
            // does nothing.
            if (render) FilterNameFromDescription(item->description, &name);
            hr = AddFilterEntry(filter, render ? name : filterName, nullptr, 1);
            delete[] name;
            if (SUCCEEDED(hr)) {
                if (!render) {
                    hand(filter);
                    ok = true;
                } else if (FAILED(RenderFilter(filter))) {
                    // The failed candidate is taken out again before the next component is tried.
                    RemoveFilter(filter);
                } else {
                    TracePrint(4, "CRavoGraph:RenderFilter: source ok\n");
                    ok = true;
                }
            }
        }
        Ravo_Free(item->description);
        Ravo_Free(item);
        // Drops the reference from CreateFilter. For an added source the caller already has its
        // own from hand, so this must come after it.
        if (filter) filter->Release();
        if (ok) {
            m_bChangeGraph = 1;
            result = S_OK;
            break;
        }
    }
    items->Release();
    if (managerEx) managerEx->Release();
    TracePrint(4, "CRavoGraph:RenderFile: OK\n");
    // Set on failure too, since candidates may have been added and removed on the way.
    m_bChangeGraph = 1;
    return leave(result);
}

// A playlist is not accepted: a non-null lpcwstrPlayList gives E_POINTER.
STDMETHODIMP CRavoGraph::RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) {
    return OpenFile(false, true, lpcwstrFile, nullptr, lpcwstrPlayList != nullptr, nullptr,
                    nullptr);
}

// The media type is required here; a null pmt gives E_POINTER.
STDMETHODIMP CRavoGraph::RenderFileEx(LPCWSTR fileName, const AM_MEDIA_TYPE* pmt) {
    return OpenFile(true, true, fileName, pmt, pmt == nullptr, nullptr, nullptr);
}

// ppFilter must not be null and receives a reference that the caller releases. The filter name is
// passed on unchecked and is used only for a newly created source.
STDMETHODIMP CRavoGraph::AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName,
                                         IBaseFilter** ppFilter) {
    return OpenFile(false, false, lpcwstrFileName, nullptr, ppFilter == nullptr, lpcwstrFilterName,
                    ppFilter);
}

// Needs both the media type and ppFilter; if either is null, the answer is E_POINTER.
STDMETHODIMP CRavoGraph::AddSourceFilterEx(LPCWSTR fileName, const AM_MEDIA_TYPE* pmt,
                                           LPCWSTR filterName, IBaseFilter** ppFilter) {
    return OpenFile(true, false, fileName, pmt, pmt == nullptr || ppFilter == nullptr, filterName,
                    ppFilter);
}
