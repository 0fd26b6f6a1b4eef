// The classes the one splitter is registered under and the formats each takes.
#pragma once

#include "dshow/dshow.h"

namespace outside_splitters {

struct SplitterKind {
    const CLSID* clsid;
    const WCHAR* name;
    const char* formats;  // libavformat names, separated by ','
    bool fileSource;      // opens a file itself (IFileSourceFilter), no input pin
    bool containerParam;  // answers IContainerParam
};

const SplitterKind* FindSplitterKind(REFCLSID clsid);
const SplitterKind* SplitterKinds(int* count);

}  // namespace outside_splitters
