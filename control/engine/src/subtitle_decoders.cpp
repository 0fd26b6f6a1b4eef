// The embedded subtitle decoder and what the text decoders are told of
// the picture.
#include "plovexengine/player.h"

HRESULT DShowPlayer::SendSubtitleMargins() { return S_OK; }

HRESULT DShowPlayer::SendFrameInfo() { return S_OK; }

HRESULT DShowPlayer::AddSubtitleDecoder() { return m_subtitleKind == 0 ? S_OK : E_NOTIMPL; }
