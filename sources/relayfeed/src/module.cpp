// Relayfeed: the HTTP push source, a plain COM server.
#include "push_http.h"
#include "sourcecommon/stream_job_module.h"

RAVO_SOURCE_FILTER_TEMPLATES(&CLSID_RelayfeedPushSource, u"Vel HTTP Push Source",
                             u"Nerivo Push HTTP", MERIT_DO_NOT_USE, CPushHttp::CreateInstance,
                             u"Stream Output", FALSE, nullptr, &MEDIASUBTYPE_MPEG2_TRANSPORT)
STREAMJOB_SOURCE_MODULE()
