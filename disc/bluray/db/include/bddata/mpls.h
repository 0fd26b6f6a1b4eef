// The playlist file record (.mpls, .MPL). Integers named in the format are in
// host order; bit-packed flags, names and language codes stay as stored.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bddata/ext_data.h"

struct StnStream {
    StreamEntry stream_entry;
    StreamAttributes stream_attributes;
};

// Stream numbers a secondary stream may combine with.
struct StnCombination {
    uint8_t count;
    uint8_t reserved;
    SeqArray* refs;  // one-byte stream numbers as values
};

struct StnSecondaryAudio {
    StnStream stream;
    StnCombination primaryAudioRefs;
};

struct StnSecondaryVideo {
    StnStream stream;
    StnCombination secondaryAudioRefs;
    StnCombination pipPgTextSTRefs;
};

struct STN_table {
    uint16_t length;
    uint8_t reserved[2];
    uint8_t number_of_primary_video_stream_entries;
    uint8_t number_of_primary_audio_stream_entries;
    uint8_t number_of_PG_textST_stream_entries;
    uint8_t number_of_IG_stream_entries;
    uint8_t number_of_secondary_audio_stream_entries;
    uint8_t number_of_secondary_video_stream_entries;
    uint8_t number_of_PiP_PG_textST_stream_entries_plus;
    uint8_t reserved2[5];
    SeqArray* primaryVideos;    // StnStream*
    SeqArray* primaryAudios;    // StnStream*
    SeqArray* pgTextSTs;        // StnStream*, PG and PiP PG entries in one list
    SeqArray* igs;              // StnStream*
    SeqArray* secondaryAudios;  // StnSecondaryAudio*
    SeqArray* secondaryVideos;  // StnSecondaryVideo*
};

// Angle entry of a play item, or clip entry of a sub play item (10 bytes, as stored).
struct ClipRef {
    char Clip_Information_file_name[5];
    char Clip_codec_identifier[4];
    uint8_t ref_to_STC_id;
};

struct PlayItem {
    uint16_t length;
    char Clip_Information_file_name[5];
    char Clip_codec_identifier[4];
    uint8_t flags[2];  // is_multi_angle bit 4 and connection_condition low 4 bits of the second
    uint8_t ref_to_STC_id;
    uint32_t IN_time;   // 45 kHz
    uint32_t OUT_time;  // 45 kHz
    uint8_t UO_mask_table[8];
    uint8_t random_access;  // PlayItem_random_access_flag in bit 7
    uint8_t still_mode;
    uint16_t still_time;  // host order only when still_mode is 1
    uint8_t number_of_angles;
    uint8_t angle_flags;  // is_different_audios bit 1, is_seamless_angle_change bit 0
    SeqArray* angles;     // ClipRef*, number_of_angles - 1 of them
    STN_table stn;
};

struct SubPlayItem {
    uint16_t length;
    char Clip_Information_file_name[5];
    char Clip_codec_identifier[4];
    uint8_t flags[4];  // SP_connection_condition bits 4-1, is_multi_Clip_entries bit 0 of the last
    uint8_t ref_to_STC_id;
    uint32_t IN_time;
    uint32_t OUT_time;
    uint16_t sync_PlayItem_id;
    uint32_t sync_start_PTS_of_PlayItem;
    uint8_t number_of_multi_Clip_entries;
    uint8_t reserved;
    SeqArray* clips;  // ClipRef*, count - 1 of them
};

struct SubPath {
    uint32_t length;
    uint8_t reserved;
    uint8_t SubPath_type;
    uint8_t flags[2];  // is_repeat_SubPath in bit 0 of the second
    uint8_t reserved2;
    uint8_t number_of_SubPlayItems;
    SeqArray* subPlayItems;  // SubPlayItem*
};

struct PlayListMarkEntry {
    uint8_t reserved;
    uint8_t mark_type;
    uint16_t ref_to_PlayItem_id;
    uint32_t mark_time_stamp;  // 45 kHz
    uint16_t entry_ES_PID;
    uint32_t duration;
};

struct PipMetadataBlock {
    uint16_t ref_to_PlayItem_id;
    uint8_t ref_to_secondary_video_stream_id;
    uint8_t reserved;
    uint8_t stored[6];  // timeline type, luma key and trick flags, luma key limit
    uint32_t metadata_block_data_start_address;
};

struct PipMetadataEntry {
    uint32_t pip_metadata_time_stamp;
    uint8_t stored[4];  // position and scaling bits
};

struct PipMetadataData {
    uint16_t number_of_pip_metadata_entries;
    SeqArray* entries;  // PipMetadataEntry*
};

struct PipMetadata {
    uint32_t length;
    uint16_t number_of_metadata_block_entries;
    SeqArray* blocks;     // PipMetadataBlock*
    SeqArray* blockData;  // PipMetadataData*, one per block
};

struct StnSsVideo {
    StreamEntry stream_entry;
    StreamAttributes stream_attributes;
    uint8_t stored[2];  // number_of_offset_sequences in the low 6 bits
};

struct StnSsPg {
    uint8_t PG_textST_offset_sequence_id_ref;
    uint8_t flags;  // is_SS_PG bit 2, is_top_PG bit 1, is_bottom_PG bit 0
    StreamEntry left;
    StreamEntry right;
    uint8_t ssStored[2];
    StreamEntry top;
    uint8_t topStored[2];
    StreamEntry bottom;
    uint8_t bottomStored[2];
};

struct StnSsIg {
    uint8_t head[4];  // IG_offset_sequence_id_ref first; is_SS_IG bit 0 of the fourth
    StreamEntry left;
    StreamEntry right;
    uint8_t stored[2];
};

struct STN_table_SS {
    uint16_t length;
    uint8_t flags[2];
    SeqArray* videos;  // StnSsVideo*
    SeqArray* pgs;     // StnSsPg*
    SeqArray* igs;     // StnSsIg*
};

struct SubPathExtension {
    uint32_t length;
    uint16_t number_of_SubPaths;
    SeqArray* subPaths;  // SubPath*
};

struct PlayListFile {
    // Header.
    char type_indicator[4];
    char version_number[4];
    uint32_t PlayList_start_address;
    uint32_t PlayListMark_start_address;
    uint32_t ExtensionData_start_address;
    uint8_t reserved[20];
    // AppInfoPlayList.
    uint32_t appInfoLength;
    uint8_t appInfoReserved;
    uint8_t PlayList_playback_type;
    uint16_t playback_count;  // host order only for playback types 2 and 3
    uint8_t UO_mask_table[8];
    uint8_t appInfoFlags[2];  // random access bit 7, audio mix bit 6, lossless bypass bit 5
    // PlayList.
    uint32_t playListLength;
    uint8_t playListReserved[2];
    uint16_t number_of_PlayItems;
    uint16_t number_of_SubPaths;
    SeqArray* playItems;  // PlayItem*
    SeqArray* subPaths;   // SubPath*
    // PlayListMark.
    uint32_t markLength;
    uint16_t number_of_PlayList_marks;
    SeqArray* marks;  // PlayListMarkEntry*
    ExtensionData extensionData;
    PipMetadata pip_metadata;
    SeqArray* stnTableSS;  // STN_table_SS*, one per play item
    SubPathExtension SubPath_extension;
    uint8_t staticExtension[8];  // the (1, 5) / (2, 3) block
};

// Parses a whole playlist image; 1 on success, 0 on failure (record left empty).
int MPLS_Parse(PlayListFile* record, const uint8_t* image, size_t size);
void MPLS_Free(PlayListFile* record);

// Connection condition and multi-angle flag of a play item.
inline uint8_t MPLS_ConnectionCondition(const PlayItem* p) { return p->flags[1] & 0x0F; }
inline bool MPLS_IsMultiAngle(const PlayItem* p) { return (p->flags[1] & 0x10) != 0; }
