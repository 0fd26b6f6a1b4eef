// A Linkfetch filter made directly from the filter library, with the
// interfaces the tests use.
#pragma once

#include <string>

#include "job_env.h"
#include "linkfetch/linkfetch.h"
#include "url_src_filter.h"

namespace jobtest {

struct LinkSource {
    explicit LinkSource(streamjob::CNetWatcher* watcher = nullptr) {
        HRESULT hr = S_OK;
        raw = new CVqUrlSrcFilter(nullptr, &hr, watcher);
        raw->NonDelegatingQueryInterface(IID_IBaseFilter, filter.put_void());
        filter.As(&job);
        filter.As(&file);
        filter.As(&base);
        filter->FindPin(u"Output", pin.put());
        pin.As(&reader);
        pin.As(&vq);
    }
    CVqUrlSrcFilter* raw = nullptr;  // lives as long as 'filter'
    ComPtr<IBaseFilter> filter;
    ComPtr<IVqMediaStreaming> job;
    ComPtr<IFileSourceFilter> file;
    ComPtr<IBaseSrc> base;
    ComPtr<IPin> pin;
    ComPtr<IAsyncReader> reader;
    ComPtr<IVQMediaReader> vq;
};

inline std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

}  // namespace jobtest
