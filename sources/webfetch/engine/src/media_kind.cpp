// The media kind tables.
#include "webfetch_engine/media_kind.h"

// Translates between pairs of media kind and sub-kind and a single content type number, with one
// switch for each direction. Several kinds can share a content type, so the way back picks one
// representative: kind 267 gives 22, and 22 gives 278. Starting from a content type the round trip
// is exact, as with 15, which gives {257, 107} and then 15 again. Unknown input yields 0 or {0,
// 0}. A new content type needs a case in both switches to keep that round trip.
int ContentTypeFromMediaKind(int kind, int sub) {
    switch (kind) {
        case 1:
            return 12;
        case 2:
            return 21;
        case 10:
        case 267:
        case 268:
        case 278:
            return 22;
        case 256:
            return 2;
        case 257:
            // Kind 257 is split by sub-kind, and 107 belongs with 100 to 102 although it lies past
            // the range tested next.
            if (sub == 100 || sub == 101 || sub == 102 || sub == 107) return 15;
            if (sub >= 103 && sub <= 106) return 4;
            return 0;
        case 258:
            return 8;
        case 259:
            return 6;
        case 262:
            return 18;
        case 264:
            return 5;
        case 265:
            return 7;
        case 269:
            return 13;
        case 270:
            return 16;
        case 271:
            return 14;
        case 274:
            return 19;
        case 276:
            return 17;
        case 773:
        case 1025:
            return 10;
        case 1024:
            return 11;
        case 1280:
            return sub == 6 ? 20 : 0;
        case 2304:
            return 23;
        default:
            return 0;
    }
}

MediaKindPair MediaKindFromContentType(int type) {
    switch (type) {
        case 2:
            return {256, 0};
        case 4:
            return {257, 106};
        case 5:
            return {264, 0};
        case 6:
            return {259, 0};
        case 7:
            return {265, 0};
        case 8:
            return {258, 0};
        case 10:
            return {1025, 0};
        case 11:
            return {1024, 0};
        case 12:
            return {1, 0};
        case 13:
            return {269, 0};
        case 14:
            return {271, 0};
        case 15:
            return {257, 107};
        case 16:
            return {270, 0};
        case 17:
            return {276, 0};
        case 18:
            return {262, 0};
        case 19:
            return {274, 0};
        case 20:
            return {1280, 6};
        case 21:
            return {2, 0};
        case 22:
            return {278, 0};
        case 23:
            return {2304, 0};
        default:
            return {0, 0};
    }
}
