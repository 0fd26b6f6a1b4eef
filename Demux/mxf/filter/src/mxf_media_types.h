// DirectShow media types of MXF picture and sound stream records.
#pragma once

#include "mxfreader/mxf_parser.h"
#include "baseclasses/mtype.h"

// Frame time of an edit rate: ceil(den x 10^7 / num), 400000 when not positive.
REFERENCE_TIME MxfFrameTime(const MXF::Rational& editRate);
// logId is the filter's address for the refusal logs.
HRESULT BuildMxfVideoType(const StreamRecord& record, DWORD logId, CMediaType* pmt);
HRESULT BuildMxfAudioType(const StreamRecord& record, CMediaType* pmt);
