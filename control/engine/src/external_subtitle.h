// What the external subtitle files share: passing the record's settings on
// to a text decoder.
#pragma once

#include "plovexengine/subtitles.h"
#include "subtitle_api/text_interfaces.h"

// SetSubtitleVerticalPos from a stored position.
HRESULT SendSubtitlePosition(ITextSTControl* control, DWORD position);
// Every setting of the record, in the order a new decoder receives them.
void SendSubtitleSettings(ITextSTControl* control, const ExternalSubtitle& record);
