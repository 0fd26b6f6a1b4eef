// Video decoder parameter records and the frame rate.
#include "plovexengine/player.h"

double DShowPlayer::GetFrameRate() {
    const double rate = m_videoInfo.frameRate;
    return rate > 0 ? rate : 25.0;
}
