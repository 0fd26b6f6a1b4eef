// Pieces shared by the playlist and clip information records: the stream
// entry and attribute blocks and the extension data directory.
#pragma once

#include <cstdint>

#include "seqlist/seqlist.h"

// Stream reference of an STN table (10 bytes in the file).
struct StreamEntry {
    uint8_t length;
    uint8_t stream_type;
    uint8_t ref_to_SubPath_id;               // types 2 and 3
    uint8_t ref_to_subClip_entry_id;         // type 2
    uint16_t ref_to_stream_PID_of_mainClip;  // types 1 and 3
    uint16_t ref_to_stream_PID_of_subClip;   // type 2
    uint8_t stored[8];                       // bytes 2-9 as stored
};

// Coding attributes: the first 6 bytes of the block as stored.
struct StreamAttributes {
    uint8_t length;
    uint8_t stream_coding_type;
    uint8_t stored[4];  // format/rate or presentation/frequency nibbles, language code
};

struct ExtDataEntry {
    uint16_t ID1;
    uint16_t ID2;
    uint32_t ext_data_start_address;  // from the start of ExtensionData
    uint32_t ext_data_length;
};

struct ExtensionData {
    uint32_t length;
    uint32_t data_block_start_address;
    uint8_t reserved[3];
    uint8_t number_of_ext_data_entries;
    SeqArray* entries;  // ExtDataEntry*
    // Copy of the bytes from data_block_start_address to the end; its first
    // byte lies at offset data_block_start_address of ExtensionData.
    uint8_t* dataBlock;
    uint32_t dataBlockSize;
};

// Stream coding types of the clip and playlist formats.
enum BdCodingType : uint8_t {
    kCodingMpeg2Video = 0x02,
    kCodingAvc = 0x1B,
    kCodingMvc = 0x20,
    kCodingLpcm = 0x80,
    kCodingAc3 = 0x81,
    kCodingDts = 0x82,
    kCodingTrueHd = 0x83,
    kCodingEac3 = 0x84,
    kCodingDtsHd = 0x85,
    kCodingDtsHdMaster = 0x86,
    kCodingPg = 0x90,
    kCodingIg = 0x91,
    kCodingTextSubtitle = 0x92,
    kCodingSecondaryEac3 = 0xA1,
    kCodingSecondaryDtsHd = 0xA2,
    kCodingVc1 = 0xEA,
};

bool BD_IsVideoCoding(uint8_t codingType);
bool BD_IsAudioCoding(uint8_t codingType);
