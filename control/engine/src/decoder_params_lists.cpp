// The lists the decoder paints into the picture: logos, mosaic masks and
// text overlays (with the text render they are drawn by).
#include <cstdlib>
#include <new>

#include "critsec_lock.h"
#include "decoder_params.h"
#include "subtitle_api/media_types.h"
#include "subtitle_api/text_interfaces.h"
#include "win32/text.h"

namespace {

// Keeps three linked lists of things painted over the picture and sends the whole list again after
// a change. Under m_lock, a setter finds or creates its node, edits the list in DecoderParams, and
// passes the head to SendRefreshing; a null head tells the decoder that the list is empty. Logos
// are identified by URL and mosaics by position and time, while text overlays have no key and
// simply accumulate until cleared. SetDisplayString also looks after the text render, which must
// match the current graph.
template <class Node>
void Append(Node*& head, Node* node) {
    Node** link = &head;
    while (*link) link = &(*link)->next;
    *link = node;
}

// Text in the ANSI code page (new[]) with its byte length and terminator.
char* ToAnsi(LPCWSTR text, INT32* length) {
    static const WCHAR kEmpty[] = u"";
    if (!text) text = kEmpty;
    // The length -1 makes the count include the terminator: "ab" gives 3 in a single-byte code
    // page. That count is also what the caller stores as the length.
    const int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return nullptr;
    char* out = new (std::nothrow) char[static_cast<size_t>(n)];
    if (!out) return nullptr;
    WideCharToMultiByte(CP_ACP, 0, text, -1, out, n, nullptr, nullptr);
    out[n - 1] = 0;
    *length = n;
    return out;
}

}  // namespace

// The URL is the key. An empty one clears the list, a negative width or height removes that logo,
// and a known URL just gets new geometry and alpha without the image being fetched again.
HRESULT DShowPlayer::AddLogoImage(LPCWSTR url, int x, int y, int width, int height, int alpha) {
    CritSecLock lock(&m_lock);
    DecoderParams* p = Params();
    if (!p) return E_OUTOFMEMORY;
    if (!url || !*url) {
        if (!p->logos) return S_OK;
        p->ClearLogos();
        return SendRefreshing(VDPARAM_LOGOS, nullptr);
    }
    VDLogoNode** link = &p->logos;
    while (*link && win32::WCmp((*link)->url, url) != 0) link = &(*link)->next;
    // link addresses the pointer that leads to the match, so unlinking works the same for the
    // first node as for a later one.
    VDLogoNode* node = *link;
    if (width < 0 || height < 0) {
        if (!node) return E_INVALIDARG;
        *link = node->next;
        FreeLogo(node);
    } else {
        if (!node) {
            int size = 0, type = 0;
            void* data = nullptr;
            if (FetchImage(&size, &type, url, &data) != S_OK) {
                std::free(data);
                return E_INVALIDARG;
            }
            WCHAR* copy = DupString(url);
            node = copy ? new (std::nothrow) VDLogoNode{} : nullptr;
            // Covers both a failed string copy and a failed node; free accepts the null copy in
            // the first case.
            if (!node) {
                std::free(copy);
                std::free(data);
                return E_OUTOFMEMORY;
            }
            node->data = static_cast<BYTE*>(data);
            node->size = size;
            node->type = type;
            node->url = copy;
            // The node joins the list only once its image and URL are set, so the error paths
            // above never leave a half-filled entry.
            Append(p->logos, node);
        }
        node->x = x;
        node->y = y;
        node->width = width;
        node->height = height;
        node->alpha = alpha;
    }
    // After the last logo is removed the head is null, which clears the decoder's list as well.
    return SendRefreshing(VDPARAM_LOGOS, p->logos);
}

// Position and both times together form the key. A second call with the same x, y, begin and end
// changes size, style and density; the same position with another begin adds a second mask. Zero
// width or height removes the matching mask.
HRESULT DShowPlayer::AddMosaicMaskEx(int x, int y, int width, int height, int style, int density,
                                     int begin, int end) {
    CritSecLock lock(&m_lock);
    DecoderParams* p = Params();
    if (!p) return E_OUTOFMEMORY;
    VDMosaicNode** link = &p->mosaics;
    while (*link &&
           !((*link)->x == x && (*link)->y == y && (*link)->begin == begin && (*link)->end == end))
        link = &(*link)->next;
    VDMosaicNode* node = *link;
    if (width != 0 && height != 0) {
        if (!node) {
            node = new (std::nothrow) VDMosaicNode{};
            if (!node) return E_OUTOFMEMORY;
            node->x = x;
            node->y = y;
            node->begin = begin;
            node->end = end;
            Append(p->mosaics, node);
        }
        node->width = width;
        node->height = height;
        node->style = style;
        node->density = density;
    } else {
        if (!node) return E_INVALIDARG;
        *link = node->next;
        delete node;
    }
    return SendRefreshing(VDPARAM_MOSAICS, p->mosaics);
}

HRESULT DShowPlayer::ClearMosaicMask() {
    CritSecLock lock(&m_lock);
    // Reads m_params directly, since clearing gives no reason to create the records.
    if (!m_params || !m_params->mosaics) return S_OK;
    m_params->ClearMosaics();
    return SendRefreshing(VDPARAM_MOSAICS, nullptr);
}

// The text render is prepared before the text is looked at, so even a call with empty text, which
// clears the overlays, can create it. Non-empty text appends a new overlay, also when an identical
// one exists.
HRESULT DShowPlayer::SetDisplayString(LPCWSTR text, LPCWSTR fontName, int fontSize,
                                      DWORD fontColour, int fontAlpha, DWORD backColour,
                                      int backAlpha, int x, int y, int width, int height,
                                      int destWidth, int destHeight, int startTime, int endTime) {
    CritSecLock lock(&m_lock);
    DecoderParams* p = Params();
    if (!p) return E_OUTOFMEMORY;
    // The text render belongs to one medium's graph.
    if (p->textRender && p->textRenderGraph != m_graphGeneration) {
        p->textRender->Release();
        p->textRender = nullptr;
    }
    // Tried again on each call while no render is held, so an earlier failure is not final.
    if (m_builder && !p->textRender) {
        IBaseFilter* component = nullptr;
        if (SUCCEEDED(m_builder->AddFilterByClsid(CLSID_Captionrender, nullptr, &component, 0)) &&
            component) {
            if (SUCCEEDED(component->QueryInterface(__uuidof(ITextRender),
                                                    reinterpret_cast<void**>(&p->textRender))))
                p->textRenderGraph = m_graphGeneration;
            else
                p->textRender = nullptr;
            // The reference from QueryInterface keeps the component alive after this one is
            // dropped.
            component->Release();
        }
        // Sent even when it is null, so that the decoder does not go on with the render released
        // above.
        if (m_decoderControl)
            m_decoderControl->SetParameter(VDPARAM_TEXT_RENDER, p->textRender, nullptr);
    }
    if (!text || !*text) {
        if (!p->overlays) return S_OK;
        p->ClearOverlays();
        return SendRefreshing(VDPARAM_TEXT_OVERLAYS, nullptr);
    }
    if (width < 0 || height < 0) return E_INVALIDARG;
    auto* node = new (std::nothrow) VDTextOverlayNode{};
    if (!node) return E_OUTOFMEMORY;
    char* ansiText = ToAnsi(text, &node->textLength);
    char* ansiFont = ToAnsi(fontName, &node->fontNameLength);
    // Both conversions run before the check, and delete[] accepts null, so one cleanup serves
    // either failure.
    if (!ansiText || !ansiFont) {
        delete[] ansiText;
        delete[] ansiFont;
        delete node;
        return E_OUTOFMEMORY;
    }
    node->text = ansiText;
    node->fontName = ansiFont;
    node->fontSize = fontSize;
    node->fontColour = static_cast<INT32>(fontColour);
    node->fontAlpha = fontAlpha;
    node->backColour = static_cast<INT32>(backColour);
    node->backAlpha = backAlpha;
    node->x = x;
    node->y = y;
    node->width = width;
    node->height = height;
    node->destWidth = destWidth;
    node->destHeight = destHeight;
    node->startTime = startTime;
    node->endTime = endTime;
    Append(p->overlays, node);
    return SendRefreshing(VDPARAM_TEXT_OVERLAYS, p->overlays);
}
