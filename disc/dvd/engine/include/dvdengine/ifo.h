// Records of the DVD-Video information files (VIDEO_TS.IFO, VTS_nn_0.IFO).
// Numbers named here are in host order; every other byte is kept as stored.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "dvdengine/dvd_file_ops.h"

template <typename T>
using DvdList = std::vector<T>;

using DvdBcdTime = std::array<uint8_t, 4>;
using DvdCommand = std::array<uint8_t, 8>;

enum DvdCellBlock : uint8_t {
    DVD_BLOCK_NONE = 0,
    DVD_BLOCK_FIRST = 1,
    DVD_BLOCK_MIDDLE = 2,
    DVD_BLOCK_LAST = 3
};

struct DvdCell {
    uint8_t category[4];
    DvdBcdTime playbackTime;
    uint32_t firstSector;   // first video object unit start
    uint32_t firstIlvuEnd;  // first interleaved unit end
    uint32_t lastVobuStart;
    uint32_t lastVobuEnd;
    uint16_t vobId;
    uint8_t cellId;
    DvdCellBlock Block() const { return static_cast<DvdCellBlock>(category[0] >> 6); }
    bool AngleBlock() const { return ((category[0] >> 4) & 3) == 1; }
    bool Interleaved() const { return category[0] & 0x04; }
    bool StcDiscontinuity() const { return category[0] & 0x02; }
    bool SeamlessAngle() const { return category[0] & 0x01; }
};

struct DvdPgc {
    uint8_t head[236];  // as stored, but for the fields below
    uint8_t programCount;
    uint8_t cellCount;
    DvdBcdTime playbackTime;
    uint32_t prohibitedOps;
    uint16_t nextPgc, prevPgc, goUpPgc;
    uint16_t commandOffset, programMapOffset, cellPlaybackOffset, cellPositionOffset;
    uint16_t preCount = 0, postCount = 0, cellCommandCount = 0, commandEnd = 0;
    DvdList<DvdCommand> commands;  // pre, post, cell commands in that order
    DvdList<uint8_t> programMap;   // entry cell number per program
    DvdList<DvdCell> cells;
    const uint8_t* AudioControl(int stream) const { return head + 0x0C + 2 * stream; }
    const uint8_t* SubpictureControl(int stream) const { return head + 0x1C + 4 * stream; }
    const uint8_t* Palette() const { return head + 0xA4; }
};

struct DvdPgcSearch {
    uint16_t category;
    uint16_t parentalMask;
    uint32_t offset;
    int32_t pgcIndex;  // -1 when no chain starts at the offset
};

struct DvdPgcit {
    uint16_t count = 0;
    uint32_t endAddress = 0;
    DvdList<DvdPgcSearch> search;
    DvdList<DvdPgc> pgcs;  // in reading order; chain number n is pgcs[n - 1]
};

struct DvdMenuUnit {
    uint32_t languageAndFlags;
    uint32_t offset;
    DvdPgcit pgcit;
};

struct DvdPgciUt {
    uint16_t count = 0;
    uint32_t endAddress = 0;
    DvdList<DvdMenuUnit> units;
};

struct DvdTitleEntry {
    uint8_t playbackType;
    uint8_t angles;
    uint16_t pttCount;
    uint16_t parentalMask;
    uint8_t titleSet;
    uint8_t vtsTitle;
    uint32_t vtsStartSector;
};

struct DvdTtSrpt {
    uint16_t count = 0;
    uint32_t endAddress = 0;
    DvdList<DvdTitleEntry> titles;
};

struct DvdPtt {
    uint16_t pgcn;
    uint16_t pgn;  // as stored
};

struct DvdPttSrpt {
    uint16_t count = 0;
    uint32_t endAddress = 0;
    DvdList<uint32_t> offsets;
    DvdList<DvdList<DvdPtt>> titles;
};

struct DvdTimeMap {
    uint8_t timeUnit;
    uint16_t entryCount;
    DvdList<uint32_t> entries;  // bit 31 discontinuity, bits 30-0 sector
};

struct DvdTmapt {
    uint16_t count = 0;
    uint32_t endAddress = 0;
    DvdList<uint32_t> offsets;
    DvdList<DvdTimeMap> maps;
};

struct DvdCellAddress {
    uint16_t vobId;
    uint8_t cellId;
    uint32_t startSector;
    uint32_t lastSector;
};

struct DvdCadt {
    uint16_t vobCount = 0;
    uint32_t endAddress = 0;
    DvdList<DvdCellAddress> cells;
};

struct DvdVobuAdmap {
    uint32_t endAddress = 0;
    DvdList<uint32_t> sectors;
};

struct DvdPtlCountry {
    uint16_t countryCode;
    uint16_t masksOffset;
    DvdList<uint16_t> masks;  // 8 levels x (title sets + 1)
};

struct DvdPtlMait {
    uint16_t countryCount = 0;
    uint16_t titleSetCount = 0;
    uint32_t endAddress = 0;
    DvdList<DvdPtlCountry> countries;
};

struct DvdVtsAtrt {
    uint16_t count = 0;
    uint32_t endAddress = 0;
    DvdList<uint32_t> offsets;
    DvdList<std::array<uint8_t, 776>> records;
};

struct VmgInfo {
    uint8_t mat[1024];
    uint32_t lastSector, lastInfoSector;
    uint16_t volumeCount, volumeNumber;
    uint32_t matEnd, firstPlayOffset, menuVobSector;
    uint32_t ttSrptSector, menuPgciUtSector, ptlMaitSector, vtsAtrtSector, txtdtSector,
        menuCadtSector, menuVobuAdmapSector;
    bool hasFirstPlay = false;
    DvdPgc firstPlay;
    DvdTtSrpt ttSrpt;
    DvdPgciUt menuPgciUt;
    DvdPtlMait ptlMait;
    DvdVtsAtrt vtsAtrt;
    DvdCadt menuCadt;
    DvdVobuAdmap menuVobuAdmap;
};

struct VtsInfo {
    uint8_t mat[2048];
    uint32_t lastSector, lastInfoSector, matEnd;
    uint32_t menuVobSector, titleVobSector;
    uint32_t pttSrptSector, pgcitSector, menuPgciUtSector, tmaptSector, menuCadtSector,
        menuVobuAdmapSector, cadtSector, vobuAdmapSector;
    DvdPttSrpt pttSrpt;
    DvdPgcit pgcit;
    DvdPgciUt menuPgciUt;
    DvdTmapt tmapt;
    DvdCadt menuCadt;
    DvdVobuAdmap menuVobuAdmap;
    DvdCadt cadt;
    DvdVobuAdmap vobuAdmap;
    const uint8_t* VideoAttributes() const { return mat + 0x200; }
    const uint8_t* AudioAttributes(int stream) const { return mat + 0x204 + 8 * stream; }
    const uint8_t* SubpictureAttributes(int stream) const { return mat + 0x256 + 6 * stream; }
};

// Result of the loads when neither the file nor its backup parses.
constexpr int32_t kDvdLoadFailed = static_cast<int32_t>(0x800B8002);

// Parsers over a whole file in memory; false when a table, entry or count
// reaches beyond the bytes given.
bool ParseVmgInfo(const uint8_t* data, uint64_t size, VmgInfo* info);
bool ParseVtsInfo(const uint8_t* data, uint64_t size, VtsInfo* info);

// The file, else its backup; null when neither reads and parses.
std::unique_ptr<VmgInfo> LoadVmgInfo(DvdFileOps* table);
std::unique_ptr<VtsInfo> LoadVtsInfo(DvdFileOps* table, int titleSet);

// The chain of a title's first part (title counted from 1), or null.
const DvdPgc* DvdFirstPartPgc(const VtsInfo& vts, uint8_t title);

// Milliseconds of a BCD time; frames count at 30 per second when the rate
// bits say so, else at 25.
uint32_t DvdBcdMilliseconds(const DvdBcdTime& time);
// The same at a rate the caller knows (25 or 30 frames per second).
uint32_t DvdBcdMilliseconds(const DvdBcdTime& time, uint32_t rate);
