/*
 * Builds the fixed media type and the single-buffer agreement that let an output pin connect. Both
 * functions are stateless and take sizes from the caller.
 */
#include "overlay/nominal_type.h"

#include "dshow/formats.h"

namespace overlay {

HRESULT NominalArgbType(int position, bool inputConnected, LONG width, LONG height,
                        CMediaType* pmt) {
    if (!pmt) return E_POINTER;
    // The connection is checked before the position, so an unconnected input answers E_UNEXPECTED
    // even for position -1.
    if (!inputConnected) return E_UNEXPECTED;
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    VIDEOINFOHEADER2 vih{};
    vih.dwPictAspectRatioX = 16;
    vih.dwPictAspectRatioY = 9;
    vih.bmiHeader.biSize = 40;
    vih.bmiHeader.biWidth = width;
    vih.bmiHeader.biHeight = height;
    vih.bmiHeader.biPlanes = 1;
    pmt->InitMediaType();
    pmt->SetType(&MEDIATYPE_Video);
    pmt->SetSubtype(&MEDIASUBTYPE_ARGB32);
    pmt->SetFormatType(&FORMAT_VideoInfo2);
    // SetFormat copies the block into the media type, so the local header may go out of scope;
    // false means that allocation failed.
    if (!pmt->SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih)) return E_OUTOFMEMORY;
    return S_OK;
}

HRESULT OneOutputBuffer(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props, LONG bytes) {
    CheckPointer(allocator, E_POINTER);
    CheckPointer(props, E_POINTER);
    props->cBuffers = 1;
    props->cbBuffer = bytes;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(props, &actual);
    if (FAILED(hr)) return hr;
    // An allocator may succeed yet grant other values than requested, so the granted ones decide.
    return actual.cbBuffer < bytes || actual.cBuffers < 1 ? E_FAIL : S_OK;
}

}  // namespace overlay
