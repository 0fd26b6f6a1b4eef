// The filter's stream: lost jobs reported to the graph.
#include "job_stream.h"

#include "baseclasses/amfilter.h"

namespace {
// Passes each read's result through Checked, which raises one abort event in the graph when the
// job is lost and returns the code unchanged. The small positive codes are listed because FAILED
// would take them for success.
bool IsFailureCode(HRESULT code) {
    switch (code) {
        case SMI_READ_FAILED:
        case 5:
        case 7:
        case 8:
            return true;
        default:
            return FAILED(code);
    }
}
}  // namespace

HRESULT CJobStream::ReadData(BYTE* buffer, LONGLONG position, DWORD length, DWORD* actual) {
    return Checked(CVqUrlStream::ReadData(buffer, position, length, actual));
}

HRESULT CJobStream::ReadDataNow(BYTE* buffer, LONGLONG position, DWORD length, DWORD* actual) {
    return Checked(CVqUrlStream::ReadDataNow(buffer, position, length, actual));
}

HRESULT CJobStream::Checked(HRESULT code) {
    if (!IsFailureCode(code) || m_reported.load()) return code;
    const HSMIJOB job = Job();
    // The exchange comes last, so an ordinary failure leaves the flag clear and only one of
    // several concurrent readers notifies.
    if (smiIsStreamingLost(job) != S_OK || m_reported.exchange(true)) return code;
    HRESULT why = S_OK;
    smiParameterOperate(job, SMI_PARAM_FAILURE_OUT, reinterpret_cast<INT_PTR>(&why));
    m_pFilter->NotifyEvent(EC_ERRORABORT, SUCCEEDED(why) ? E_FAIL : why, 0);
    return code;
}
