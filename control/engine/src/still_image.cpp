// Still images: fetched whole into one block and shown without a graph.
#include <cstdlib>

#include "critsec_lock.h"
#include "plovexengine/player.h"
#include "wirewarden/wirewarden.h"

namespace {
constexpr LONGLONG kFirstBlock = 8LL << 20;
constexpr LONGLONG kLargestBlock = 128LL << 20;
constexpr HRESULT kFetchKeepBlock = 0x10000;
}  // namespace

void DShowPlayer::FreeStillImage() {
    CritSecLock lock(&m_lock);
    std::free(m_stillImage.exchange(nullptr));
    m_stillImageSize = 0;
}

HRESULT DShowPlayer::OpenStillImage(LPCWSTR url, char* protocolInfo, int protocolInfoSize) {
    HRESULT hr;
    {
        CritSecLock lock(&m_lock);
        FreeStillImage();
        LONGLONG capacity = kFirstBlock;
        auto* block = static_cast<BYTE*>(std::malloc(static_cast<size_t>(capacity)));
        if (!block) {
            hr = E_OUTOFMEMORY;
        } else {
            for (;;) {
                char contentType[128] = "image/*";
                LONGLONG size = capacity;
                SMI_FETCH_REQUEST rq{url,
                                     0,
                                     0,
                                     block,
                                     &size,
                                     contentType,
                                     sizeof contentType,
                                     protocolInfo,
                                     protocolInfo ? static_cast<UINT_PTR>(protocolInfoSize) : 0};
                hr = smiFetchResource(&rq);
                m_stillImageSize = size;
                bool more = hr > 0 && (hr & SMI_FETCH_MORE_DATA) && !(hr & SMI_FETCH_NO_GROWTH);
                if (!more) break;
                LONGLONG wanted = (hr & SMI_FETCH_DOUBLE) ? capacity * 2 : size;
                if (wanted <= capacity || wanted > kLargestBlock) break;
                auto* grown = static_cast<BYTE*>(std::realloc(block, static_cast<size_t>(wanted)));
                if (!grown) break;
                block = grown;
                capacity = wanted;
            }
            if (hr == S_OK || hr == kFetchKeepBlock) {
                if (hr == S_OK && m_stillImageSize > 0 && m_stillImageSize < capacity) {
                    if (auto* shrunk = static_cast<BYTE*>(
                            std::realloc(block, static_cast<size_t>(m_stillImageSize))))
                        block = shrunk;
                }
                m_stillImage = block;
                std::free(m_url);
                m_url = DupString(url);
            } else {
                std::free(block);
            }
        }
        if (hr == S_OK || hr == kFetchKeepBlock) {
            SetState(kStateStopped);
        } else {
            if (hr > 0) hr = kStillImageFetchFailed;
            m_lastFailure = hr;
            m_stillImageSize = 0;
            SetState(kStateClosed);
        }
    }
    SendNotify(m_stillImage.load() ? kNotifyOpened : kNotifyOpenFailed, 0);
    return hr;
}
