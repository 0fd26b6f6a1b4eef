// The filters the engine adds by CLSID and the interfaces it drives them
// through, from each filter's own header.
#pragma once

#include "bdsource/bdmv_source_ctrl.h"
#include "essencedemux/essencedemux.h"
#include "linkfetch/linkfetch.h"
#include "packetdemux/packetdemux.h"
#include "relayfeed/relayfeed.h"
#include "speechdemux/speechdemux.h"
#include "wmdemux/wmdemux.h"
