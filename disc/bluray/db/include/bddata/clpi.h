// The clip information record (.clpi, .CPI). Integers named in the format are
// in host order; flags, names and coding bytes stay as stored.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bddata/ext_data.h"

struct AtcDelta {
    uint32_t ATC_delta;
    char following_Clip_Information_file_name[5];
    char Clip_codec_identifier[4];
    uint8_t reserved;
};

struct FontFile {
    char font_file_name[5];
    uint8_t reserved;
};

struct StcSequence {
    uint16_t PCR_PID;
    uint32_t SPN_STC_start;
    uint32_t presentation_start_time;  // 45 kHz
    uint32_t presentation_end_time;    // 45 kHz
};

struct AtcSequence {
    uint32_t SPN_ATC_start;
    uint8_t number_of_STC_sequences;
    uint8_t offset_STC_id;
    SeqArray* stcSequences;  // StcSequence*
};

struct ProgramStream {
    uint16_t stream_PID;
    uint8_t StreamCodingInfo[22];  // length, stream_coding_type, attributes as stored
};

struct ClipProgram {
    uint32_t SPN_program_sequence_start;
    uint16_t program_map_PID;
    uint8_t number_of_streams_in_ps;
    uint8_t reserved;
    SeqArray* streams;  // ProgramStream*
};

struct ProgramInfo {
    uint32_t length;
    uint8_t reserved;
    uint8_t number_of_programs;
    SeqArray* programs;  // ClipProgram*
};

struct EpStreamEntry {
    uint16_t stream_PID;
    uint8_t stored[2];  // EP_stream_type in bits 5-2 of the second byte
    uint32_t number_of_EP_coarse_entries;
    uint32_t number_of_EP_fine_entries;
    uint32_t EP_map_for_one_stream_PID_start_address;  // from the start of EP_map
};

struct EpCoarse {
    uint32_t ref_to_EP_fine_id;
    uint16_t PTS_EP_coarse;  // 14 bits
    uint32_t SPN_EP_coarse;
};

struct EpFine {
    uint8_t is_angle_change_point;
    uint8_t I_end_position_offset;
    uint16_t PTS_EP_fine;  // 11 bits
    uint32_t SPN_EP_fine;  // 17 bits
};

struct EpTable {
    uint32_t EP_fine_table_start_address;
    SeqArray* coarse;  // EpCoarse*
    SeqArray* fine;    // EpFine*
};

struct CPI {
    uint32_t length;
    uint8_t type[2];  // CPI_type in the low 4 bits of the second byte
    uint8_t reserved;
    uint8_t number_of_stream_PID_entries;
    SeqArray* streamEntries;  // EpStreamEntry*
    SeqArray* epTables;       // EpTable*, one per stream entry
};

struct LpcmExtensionEntry {
    uint8_t stored[19];  // first byte: index of the LPCM stream in the first program
};

struct ClipInfoFile {
    // Header.
    char type_indicator[4];
    char version_number[4];
    uint32_t SequenceInfo_start_address;
    uint32_t ProgramInfo_start_address;
    uint32_t CPI_start_address;
    uint32_t ClipMark_start_address;
    uint32_t ExtensionData_start_address;
    uint8_t reserved[12];
    // ClipInfo.
    uint32_t clipInfoLength;
    uint8_t clipInfoReserved[2];
    uint8_t Clip_stream_type;
    uint8_t application_type;
    uint8_t clipInfoFlags[4];  // is_ATC_delta in bit 0 of the last byte
    uint32_t TS_recording_rate;
    uint32_t number_of_source_packets;
    uint8_t clipInfoReserved2[128];
    uint16_t tsTypeInfoLength;
    uint8_t TS_type_info_block[30];
    uint8_t atcDeltaReserved;
    uint8_t number_of_ATC_delta_entries;
    SeqArray* atcDeltas;  // AtcDelta*
    uint8_t fontReserved;
    uint8_t number_of_font_files;
    SeqArray* fonts;  // FontFile*
    // SequenceInfo.
    uint32_t sequenceInfoLength;
    uint8_t sequenceInfoReserved;
    uint8_t number_of_ATC_sequences;
    SeqArray* atcSequences;  // AtcSequence*
    ProgramInfo programInfo;
    CPI cpi;
    ExtensionData extensionData;
    // LPCM extension.
    uint32_t lpcmLength;
    uint16_t lpcmCount;
    SeqArray* lpcmEntries;  // LpcmExtensionEntry*
    // ExtentStartPoint.
    uint32_t extentLength;
    uint8_t extentReserved[2];
    uint16_t number_of_extent_start_points;
    SeqArray* extentStartPoints;  // SPN_extent_start values
    ProgramInfo programInfoSS;
    CPI cpiSS;
};

// Parses a whole clip information image; 1 on success, 0 on failure (record left empty).
int CLPI_Parse(ClipInfoFile* record, const uint8_t* image, size_t size);
void CLPI_Free(ClipInfoFile* record);

// The EP map in force: CPI when its length is not 0, else CPI_SS.
const CPI* CLPI_EpMap(const ClipInfoFile* clip);
// Entry-point values built from a coarse and a fine entry.
uint64_t CLPI_EntryPts(const EpCoarse* c, const EpFine* f);
uint32_t CLPI_EntrySpn(const EpCoarse* c, const EpFine* f);
