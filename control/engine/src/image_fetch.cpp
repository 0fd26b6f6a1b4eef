// Images fetched whole (logos, cut-time images) and typed by their bytes.
#include "plovexengine/player.h"

HRESULT DShowPlayer::FetchImage(int*, int*, LPCWSTR, void**) { return E_NOTIMPL; }

int DShowPlayer::ImageSignatureType(const void*, int, int* outType) {
    if (outType) *outType = 0;
    return 0;
}
