// Searches over one clip's EP map: which map serves a PID, STC sequence
// bounds, entry points at or before a time or a packet number, their packet
// ranges, the entry points bounding a play item, angle-change points.
#pragma once

#include <cstdint>

#include "bddata/clpi.h"

enum EpResult : uint32_t {
    kEpOk = 0,
    kEpBadArgument = 0x80000002u,  // bad argument, wrong map kind, time outside the STC sequence
    kEpNotFound = 0x80000004u,
    kEpIndexRange = 0x80000006u,
    kEpNoTable = 0x80000007u,
};

// Times are 33-bit 90 kHz values unless named 45 kHz.
uint32_t EPMAP_FindStream(const ClipInfoFile* clip, uint16_t pid, uint32_t* t);
uint32_t EPMAP_GetStcRange(const ClipInfoFile* clip, uint32_t s, uint32_t* spnStart,
                           uint32_t* spnEnd, uint32_t* ptsStart45, uint32_t* ptsEnd45);
uint32_t EPMAP_FindBySpn(const ClipInfoFile* clip, uint32_t t, uint32_t s, uint32_t spn,
                         uint32_t* c, uint32_t* f);
uint32_t EPMAP_FindByPts(const ClipInfoFile* clip, uint32_t t, uint32_t s, uint64_t pts,
                         uint32_t* c, uint32_t* f);
uint32_t EPMAP_GetEntrySpn(const ClipInfoFile* clip, uint32_t t, uint32_t c, uint32_t f,
                           uint32_t* spn);
uint32_t EPMAP_GetEntryPts(const ClipInfoFile* clip, uint32_t t, uint32_t c, uint32_t f,
                           uint64_t* pts);
uint32_t EPMAP_GetEntrySpnRange(const ClipInfoFile* clip, uint32_t t, uint32_t c, uint32_t f,
                                uint32_t* first, uint32_t* last);
// mode 1: IN point; mode 0: OUT point. outPts carries the previous time in (see the tie-break).
uint32_t EPMAP_SearchEntry(const ClipInfoFile* clip, uint32_t t, uint32_t s, int mode, uint64_t pts,
                           uint64_t* outPts, uint32_t* outSpn, int flag);
uint32_t EPMAP_NextAngleChange(const ClipInfoFile* clip, uint16_t pid, uint32_t s, uint64_t* pts);
uint32_t EPMAP_CoarseOfFine(const ClipInfoFile* clip, uint32_t t, uint32_t f, uint32_t* c);
