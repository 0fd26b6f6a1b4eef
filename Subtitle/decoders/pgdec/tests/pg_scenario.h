// What the tests know of the .sup writer's full scenario.
#pragma once

#include "ffmpeg_oracle.h"

namespace pgtest {

// The scenario's cropped object, cut by hand: pgssub ignores cropping.
inline void CropByHand(oracle::Subtitle* s) {
    for (oracle::Rect& r : s->rects) {
        if (r.x != 1250 || r.y != 120 || r.w != 300) continue;
        oracle::Rect c = r;
        c.w = 200, c.h = 100;
        c.indices.clear();
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x)
                c.indices.push_back(r.indices[size_t(10 + y) * 300 + 20 + x]);
        r = c;
    }
}

}  // namespace pgtest
