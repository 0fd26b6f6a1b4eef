// IBasicAudio's volume and balance applied to PCM or float samples in place.
#pragma once

#include <cstddef>

#include "dshow/dshow.h"

// volume and balance in hundredths of a decibel (-10000..0, -10000..10000).
void ApplyVolume(BYTE* data, size_t size, WORD channels, WORD bitsPerSample, bool isFloat,
                 LONG volume, LONG balance);
