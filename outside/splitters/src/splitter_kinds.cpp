/*
 * Holds the fixed table that ties each class id to its display name, its accepted libavformat
 * names and two capability flags. Registration-style callers can walk it through SplitterKinds,
 * while FindSplitterKind picks out one row.
 */
#include "splitter_kinds.h"

#include "outside_splitters/splitter_interfaces.h"

namespace outside_splitters {

namespace {
const SplitterKind kKinds[] = {
    {&CLSID_VelquinMP4Splitter, u"Velquin MP4 Splitter", "mov,mp4,m4a,3gp,3g2,mj2", false, false},
    {&CLSID_VelquinMatroskaSplitter, u"Velquin Matroska Splitter", "matroska,webm", false, true},
    {&CLSID_VelquinFLVSplitter, u"Velquin FLV Splitter", "flv,live_flv", false, false},
    {&CLSID_VelquinWMVSplitter, u"Velquin WMV Splitter", "asf", false, false},
    {&CLSID_VelquinDvrMsSplitter, u"Velquin dvr-ms splitter", "asf", false, false},
    {&CLSID_VelquinDemuxer, u"Velquin Demuxer", "mpegts", false, false},
    {&CLSID_WindowsMpeg1Splitter, u"MPEG-I Stream Splitter", "mp3,mpeg,mpegvideo", false, false},
    {&CLSID_WindowsMpeg2Demultiplexer, u"MPEG-2 Demultiplexer", "mpeg,mpegts", false, false},
    {&CLSID_WindowsMpeg2Splitter, u"MPEG-2 Splitter", "mpeg", false, false},
    {&CLSID_H265SourceFilter, u"H265 Source Filter", "hevc", true, false},
};
}  // namespace

// The count follows the table's size, so a new row needs no other change here. The pointer is to
// static data and must not be freed.
const SplitterKind* SplitterKinds(int* count) {
    *count = static_cast<int>(sizeof kKinds / sizeof kKinds[0]);
    return kKinds;
}

const SplitterKind* FindSplitterKind(REFCLSID clsid) {
    // Ids are compared by value, not by address; an unknown id gives null.
    for (const SplitterKind& k : kKinds)
        if (*k.clsid == clsid) return &k;
    return nullptr;
}

}  // namespace outside_splitters
