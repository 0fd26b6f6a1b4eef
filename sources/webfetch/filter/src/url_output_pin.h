// The output pin that serves one stream of the URL source.
#pragma once

#include "sourcecommon/async_stream_pin.h"

class CVqUrlOutputPin : public CAsyncStreamPin {
public:
    CVqUrlOutputPin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr, IAsyncStream* stream)
        : CAsyncStreamPin(NAME("CVqUrlOutputPin"), filter, lock, phr, stream, u"Output") {}
};
