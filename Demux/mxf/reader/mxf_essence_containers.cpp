/*
 * Finds which known essence container a 16-byte label stands for, and which FFmpeg codec goes with
 * it. The lookup walks a constant table from the top and stops at the first row whose leading
 * bytes agree, ignoring byte 7. The container type is the return value, and the caller may also
 * ask for a copy of the whole row. A return of 0 with a zeroed row means that no row matched.
 */
#include "mxfreader/mxf_essence_containers.h"

#include <libavcodec/codec_id.h>

#include <cstring>

// v fills byte 7 and t fills byte 13, so the 14 bytes these rows compare end exactly with t and
// the two trailing zeros take no part in the match.
#define MXF_GC(v, t) \
    { 0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, v, 0x0D, 0x01, 0x03, 0x01, 0x02, t, 0x00, 0x00 }
#define MXF_AVID(a, b, c, d) \
    { 0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0E, 0x04, a, 0x01, 0x02, b, c, d }

// The declared row count must equal the rows listed: a row without an initialiser would be all
// zero, compare no bytes and match every label.
const MxfEssenceContainerRow g_mxfEssenceContainers[kMxfEssenceContainerRows] = {
    {MXF_GC(0x01, 0x01), 14, 1, AV_CODEC_ID_MPEG2VIDEO},  // D-10
    {MXF_GC(0x01, 0x02), 14, 2, AV_CODEC_ID_DVVIDEO},
    {MXF_GC(0x01, 0x03), 14, 3, AV_CODEC_ID_MPEG2VIDEO},  // D-11
    {MXF_GC(0x02, 0x04), 14, 4, AV_CODEC_ID_MPEG2VIDEO},  // MPEG elementary streams
    {MXF_GC(0x01, 0x05), 14, 5, AV_CODEC_ID_RAWVIDEO},
    {MXF_GC(0x01, 0x06), 14, 6, AV_CODEC_ID_PCM_S16LE},  // AES3 / BWF
    {MXF_GC(0x02, 0x07), 14, 7, AV_CODEC_ID_NONE},       // MPEG PES
    {MXF_GC(0x02, 0x08), 14, 8, AV_CODEC_ID_NONE},       // MPEG PS
    {MXF_GC(0x02, 0x09), 14, 9, AV_CODEC_ID_NONE},       // MPEG TS
    {MXF_GC(0x03, 0x0A), 14, 10, AV_CODEC_ID_NONE},      // A-law
    {MXF_GC(0x07, 0x0B), 14, 11, AV_CODEC_ID_NONE},      // encrypted
    {MXF_GC(0x07, 0x0C), 14, 12, AV_CODEC_ID_JPEG2000},
    {MXF_GC(0x0A, 0x0F), 14, 15, AV_CODEC_ID_H264},   // AVC NAL units
    {MXF_GC(0x0A, 0x10), 14, 16, AV_CODEC_ID_H264},   // AVC byte stream
    {MXF_GC(0x0A, 0x11), 14, 17, AV_CODEC_ID_DNXHD},  // VC-3
    {MXF_GC(0x0A, 0x12), 14, 18, AV_CODEC_ID_VC1},
    {MXF_AVID(0x02, 0x04, 0x01, 0x00), 16, 17, AV_CODEC_ID_DNXHD},
    {MXF_AVID(0x03, 0x06, 0x01, 0x01), 16, 17, AV_CODEC_ID_DNXHD},
    {MXF_AVID(0x03, 0x06, 0x01, 0x02), 16, 17, AV_CODEC_ID_DNXHD},
    {MXF_AVID(0x03, 0x06, 0x01, 0x03), 16, 17, AV_CODEC_ID_DNXHD},
    {MXF_AVID(0x03, 0x06, 0x01, 0x04), 16, 17, AV_CODEC_ID_DNXHD},
    {MXF_AVID(0x03, 0x06, 0x02, 0x01), 16, 17, AV_CODEC_ID_DNXHD},
    {MXF_AVID(0x03, 0x06, 0x02, 0x02), 16, 17, AV_CODEC_ID_DNXHD},
    {MXF_AVID(0x03, 0x06, 0x02, 0x03), 16, 17, AV_CODEC_ID_DNXHD},
    {MXF_AVID(0x03, 0x06, 0x03, 0x01), 16, 17, AV_CODEC_ID_DNXHD},
    {MXF_AVID(0x03, 0x06, 0x03, 0x02), 16, 17, AV_CODEC_ID_DNXHD},
    {MXF_AVID(0x03, 0x06, 0x03, 0x03), 16, 17, AV_CODEC_ID_DNXHD},
    {MXF_AVID(0x03, 0x06, 0x02, 0x04), 16, 17, AV_CODEC_ID_DNXHD},
};

int MxfLookupEssenceContainer(const BYTE label[16], MxfEssenceContainerRow* row) {
    for (const MxfEssenceContainerRow& r : g_mxfEssenceContainers) {
        if (r.compared > 16) continue;
        bool match = true;
        // Byte 7 holds the registry version, which can differ between files that mean the same
        // container.
        for (int i = 0; i < r.compared && match; ++i) match = i == 7 || label[i] == r.label[i];
        if (match) {
            if (row) *row = r;
            return r.ecType;
        }
    }
    if (row) std::memset(row, 0, sizeof(*row));
    return 0;
}
