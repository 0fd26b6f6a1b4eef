// The cut-time image: shown outside (mode 0) or inside the cut intervals,
// handed to the decoder as timed images over the medium's duration.
#include <algorithm>
#include <cstdlib>
#include <new>

#include "critsec_lock.h"
#include "decoder_params.h"

// Turns one image and a list of cut intervals into a list of timed images that covers the medium,
// and gives it to the decoder. SetCutTimeImage and AddCutTime store their half under m_lock and
// then call SendCutImage, which builds the nodes, sends them and frees them again. The nodes
// borrow the image bytes from the stored CutTimeImage, so freeing a list leaves the image intact.
void FreeTimedImages(VDTimedImageNode* list) {
    while (VDTimedImageNode* n = list) {
        list = n->next;
        delete n;
    }
}

// Walks the cuts with a as the end of the time already handled, relying on ascending begin times.
// For cuts 1000-2000 and 5000-6000 in a medium of 10000 ms, mode 0 yields 0-1000, 2000-5000 and
// 6000-10000; any other mode yields the two cuts themselves.
VDTimedImageNode* BuildTimedImages(const CutTimeImage& image, const TimedEntry* cuts,
                                   int durationMs, bool* failed) {
    *failed = false;
    VDTimedImageNode* head = nullptr;
    // Holds the address of the last link, so nodes are appended in time order without walking the
    // list.
    VDTimedImageNode** tail = &head;
    auto add = [&](int start, int end) {
        auto* n = new (std::nothrow)
            VDTimedImageNode{image.data,   image.size,  image.type, image.x, image.y, image.width,
                             image.height, image.alpha, start,      end,     nullptr};
        if (!n) {
            *failed = true;
            return;
        }
        *tail = n;
        tail = &n->next;
    };
    int a = 0;
    const int b = durationMs;
    for (const TimedEntry* e = cuts; e && a < b && !*failed; e = e->next) {
        const int begin = e->key, end = e->value;
        if (end <= a || begin >= b) continue;
        if (image.mode == 0) {
            if (a < begin) add(a, begin);
            if (end >= b) break;
            a = end;
            // After the last cut that starts within the medium, the remaining stretch up to the
            // duration is added here, as no later pass would do it.
            if (!e->next || e->next->key >= b) add(end, b);
        } else {
            // Clipping at a keeps overlapping cuts from showing the image twice: after 1000-2000,
            // a cut 1500-3000 adds just 2000-3000. Clipping at b ends a cut 9000-12000 at 10000.
            add(std::max(a, begin), std::min(end, b));
            if (end >= b) break;
            a = end;
        }
    }
    // A partial list is never returned; the nodes built so far are freed.
    if (*failed) {
        FreeTimedImages(head);
        return nullptr;
    }
    return head;
}

HRESULT DShowPlayer::SetCutTimeImage(LPCWSTR url, int x, int y, int width, int height, int alpha,
                                     int mode) {
    CritSecLock lock(&m_lock);
    DecoderParams* p = Params();
    if (!p) return E_OUTOFMEMORY;
    if (url && *url) {
        int size = 0, type = 0;
        void* data = nullptr;
        // The fetch comes before the stored record is touched, so a failure leaves the earlier
        // image in place.
        if (FetchImage(&size, &type, url, &data) != S_OK) {
            std::free(data);
            return E_INVALIDARG;
        }
        // The braces zero the new record, so the free of its old data below is harmless the first
        // time.
        if (!p->cutImage) p->cutImage = new (std::nothrow) CutTimeImage{};
        if (!p->cutImage) {
            std::free(data);
            return E_OUTOFMEMORY;
        }
        std::free(p->cutImage->data);
        *p->cutImage =
            CutTimeImage{static_cast<BYTE*>(data), size, type, x, y, width, height, alpha, mode};
    } else {
        if (!p->cutImage) return E_INVALIDARG;
        p->ClearCutImage();
    }
    // The image is already stored at this point, so it stays kept even when sending fails, for
    // instance because the duration is not yet known.
    if (m_decoderControl) return SendCutImage(1);
    return S_OK;
}

HRESULT DShowPlayer::AddCutTime(int begin, int end) {
    CritSecLock lock(&m_lock);
    DecoderParams* p = Params();
    if (!p) return E_OUTOFMEMORY;
    HRESULT hr = EditTimedEntry(&p->cutTimes, begin, end, nullptr, nullptr, 0, 0);
    if (FAILED(hr)) return hr;
    if (m_decoderControl && p->cutImage) return SendCutImage(1);
    return S_OK;
}

HRESULT DShowPlayer::SendCutImage(int refresh) {
    CritSecLock lock(&m_lock);
    DecoderParams* p = Params();
    if (!p) return E_OUTOFMEMORY;
    if (!m_decoderControl) return S_OK;
    HRESULT hr;
    if (p->cutImage) {
        int duration = 0;
        GetDurations(nullptr, &duration);
        // Without a duration there is no end for the last interval, so nothing is sent.
        if (duration < 1) return E_FAIL;
        bool failed = false;
        VDTimedImageNode* list = BuildTimedImages(*p->cutImage, p->cutTimes, duration, &failed);
        if (failed) return E_OUTOFMEMORY;
        // A null list without failure, as when no cut times exist, also reaches the decoder and
        // has the same form as the removal below.
        hr = m_decoderControl->SetParameter(VDPARAM_CUT_IMAGES, list, nullptr);
        FreeTimedImages(list);
    } else {
        hr = m_decoderControl->SetParameter(VDPARAM_CUT_IMAGES, nullptr, nullptr);
    }
    if (refresh && SUCCEEDED(hr)) RefreshPicture();
    return hr;
}
