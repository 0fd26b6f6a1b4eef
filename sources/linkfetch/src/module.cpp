// Linkfetch: the stream-job URL source, a plain COM server.
#include "sourcecommon/stream_job_module.h"
#include "url_src_filter.h"

RAVO_SOURCE_FILTER_TEMPLATES(&CLSID_LinkfetchSource, u"Velquin URL Source Filter",
                             u"Velquin URL Source Filter", MERIT_UNLIKELY,
                             CVqUrlSrcFilter::CreateInstance, u"Output", FALSE, u"Input",
                             &GUID_NULL)
STREAMJOB_SOURCE_MODULE()
