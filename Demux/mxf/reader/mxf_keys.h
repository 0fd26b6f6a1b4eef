// Fixed KLV keys and key tests. Byte 7 is the registry version byte, which
// most comparisons ignore.
#pragma once

#include <win32/types.h>

namespace MxfKeys {

inline bool Match(const BYTE* key, const BYTE* pattern, int count, bool ignoreVersion = true) {
    for (int i = 0; i < count; ++i)
        if (key[i] != pattern[i] && !(ignoreVersion && i == 7)) return false;
    return true;
}

inline constexpr BYTE kHeaderPartition[14] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01,
                                              0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x02};
inline constexpr BYTE kPrimerPack[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                         0x0D, 0x01, 0x02, 0x01, 0x01, 0x05, 0x01, 0x00};
inline constexpr BYTE kRandomIndexPack[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                              0x0D, 0x01, 0x02, 0x01, 0x01, 0x11, 0x01, 0x00};
inline constexpr BYTE kEssenceElement[12] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02,
                                             0x01, 0x01, 0x0D, 0x01, 0x03, 0x01};
inline constexpr BYTE kAvidEssenceElement[12] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02,
                                                 0x01, 0x01, 0x0E, 0x04, 0x03, 0x01};
inline constexpr BYTE kSystemItem[13] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01,
                                         0x01, 0x0D, 0x01, 0x03, 0x01, 0x04};
inline constexpr BYTE kEncryptedTriplet[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x04, 0x01, 0x07,
                                               0x0D, 0x01, 0x03, 0x01, 0x02, 0x7E, 0x01, 0x00};

// Both tests take byte 5 as 53 or 13 and ignore byte 7.
inline bool MatchSetKey(const BYTE* k, const BYTE* p, int count) {
    if (k[5] != 0x53 && k[5] != 0x13) return false;
    for (int i = 0; i < count; ++i)
        if (i != 5 && i != 7 && k[i] != p[i]) return false;
    return true;
}

inline bool IsStructuralSet(const BYTE* k) {
    static constexpr BYTE p[13] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01,
                                   0x01, 0x0D, 0x01, 0x01, 0x01, 0x01};
    return MatchSetKey(k, p, 13);
}

inline bool IsIndexSegment(const BYTE* k) {
    static constexpr BYTE p[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01,
                                   0x0D, 0x01, 0x02, 0x01, 0x01, 0x10, 0x01, 0x00};
    return MatchSetKey(k, p, 16);
}

inline bool IsEssence(const BYTE* k) {
    return Match(k, kEssenceElement, 12, false) || Match(k, kAvidEssenceElement, 12, false);
}

inline bool IsEssenceOrSystem(const BYTE* k) {
    return Match(k, kEncryptedTriplet, 16, false) || IsEssence(k) ||
           Match(k, kSystemItem, 13, false);
}

}  // namespace MxfKeys
