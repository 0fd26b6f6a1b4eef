/*
 * Classifies stream coding types and reads the structures that playlist parsing shares: stream
 * entries, stream attributes and the extension data section. Stream blocks are copied into a
 * zeroed buffer by their stored length and decoded from there. For extensions, ReadExtensionAt
 * leads to ParseExtensionData, which lists the entries and copies the data block out of the image.
 * ExtensionBlock then turns an entry into a window on that copy, so its readers must not be used
 * after FreeExtensionData.
 */
#include "byte_reader.h"

bool BD_IsVideoCoding(uint8_t t) {
    return t == kCodingMpeg2Video || t == kCodingAvc || t == kCodingMvc || t == kCodingVc1;
}

// The range test relies on the numeric order of the coding constants; the two secondary types are
// tested separately.
bool BD_IsAudioCoding(uint8_t t) {
    return (t >= kCodingLpcm && t <= kCodingDtsHdMaster) || t == kCodingSecondaryEac3 ||
           t == kCodingSecondaryDtsHd;
}

namespace bddata {

// A block is its length byte plus length bytes; later format versions lengthen
// it, so the walk steps by the stored length and keeps the fields it knows.
static void ReadLengthBlock(ByteReader& r, uint8_t* head, size_t keep) {
    // Zeroed first, so fields that a short block lacks, or that a failed read never reaches, come
    // out as 0.
    std::memset(head, 0, keep);
    uint8_t length = r.U8();
    // Starts one byte back so that head[0] is the length itself. With length 12 and keep 10, the
    // window has 13 bytes, 10 are kept, and r still moves past all 13.
    ByteReader block = r.Window(r.pos() - 1, size_t{length} + 1);
    r.Skip(length);
    if (!r.ok()) return;
    size_t n = block.size() < keep ? block.size() : keep;
    block.Bytes(head, n);
}

void ReadStreamEntry(ByteReader& r, StreamEntry* out) {
    uint8_t b[10];
    ReadLengthBlock(r, b, sizeof b);
    *out = StreamEntry{};
    out->length = b[0];
    out->stream_type = b[1];
    std::memcpy(out->stored, b + 2, sizeof out->stored);
    // The PID moves with the type: byte 2 for type 1, byte 4 for type 2, byte 3 for type 3. Other
    // types leave the references at 0 and keep only the raw bytes.
    switch (b[1]) {
        case 1:
            out->ref_to_stream_PID_of_mainClip = Be16(b + 2);
            break;
        case 2:
            out->ref_to_SubPath_id = b[2];
            out->ref_to_subClip_entry_id = b[3];
            out->ref_to_stream_PID_of_subClip = Be16(b + 4);
            break;
        case 3:
            out->ref_to_SubPath_id = b[2];
            out->ref_to_stream_PID_of_mainClip = Be16(b + 3);
            break;
        default:
            break;
    }
}

void ReadStreamAttributes(ByteReader& r, StreamAttributes* out) {
    uint8_t b[6];
    ReadLengthBlock(r, b, sizeof b);
    out->length = b[0];
    out->stream_coding_type = b[1];
    std::memcpy(out->stored, b + 2, sizeof out->stored);
}

// Returns 0 or -1. After -1, out may already own entries or a data block, which FreeExtensionData
// releases.
int ParseExtensionData(ByteReader r, ExtensionData* out) {
    *out = ExtensionData{};
    out->length = r.U32();
    if (!r.ok()) return -1;
    if (out->length == 0) return 0;
    // Everything lies inside the length's window.
    ByteReader w = r.Window(0, size_t{out->length} + 4);
    w.Skip(4);
    out->data_block_start_address = w.U32();
    w.Bytes(out->reserved, 3);
    out->number_of_ext_data_entries = w.U8();
    if (!w.ok() || out->data_block_start_address % 4 != 0) return -1;
    // An entry is 2 + 2 + 4 + 4 = 12 bytes, so the count is checked before anything is allocated
    // for it.
    if (!w.Fits(out->number_of_ext_data_entries, 12)) return -1;
    for (int i = 0; i < out->number_of_ext_data_entries; ++i) {
        auto* e = NewRecord<ExtDataEntry>();
        if (!e) return -1;
        e->ID1 = w.U16();
        e->ID2 = w.U16();
        e->ext_data_start_address = w.U32();
        e->ext_data_length = w.U32();
        if (!AddRecord(out->entries, e)) return -1;
    }
    // An address of 0, or one exactly at the window's end, means no data block and still succeeds.
    // With length 40 the window is 44 bytes, so address 24 copies 20.
    if (out->data_block_start_address != 0 && out->data_block_start_address < w.size()) {
        size_t n = w.size() - out->data_block_start_address;
        out->dataBlock = static_cast<uint8_t*>(std::malloc(n));
        if (!out->dataBlock) return -1;
        std::memcpy(out->dataBlock, w.data() + out->data_block_start_address, n);
        out->dataBlockSize = static_cast<uint32_t>(n);
    } else if (out->data_block_start_address > w.size()) {
        return -1;
    }
    return 0;
}

bool ReadExtensionAt(ByteReader image, uint32_t address, ExtensionData* out) {
    if (address == 0) return true;
    ByteReader ext = image.From(address);
    return ext.ok() && ParseExtensionData(ext, out) == 0;
}

void FreeExtensionData(ExtensionData* ext) {
    FreeRecords<ExtDataEntry>(ext->entries);
    std::free(ext->dataBlock);
    *ext = ExtensionData{};
}

// Entry addresses count from the start of the extension section, but the copy begins at the data
// block. An entry at 64 with the block at 40 therefore starts at offset 24.
ByteReader ExtensionBlock(const ExtensionData* ext, const ExtDataEntry* entry) {
    ByteReader copy(ext->dataBlock, ext->dataBlock ? ext->dataBlockSize : 0);
    if (!ext->dataBlock || entry->ext_data_start_address < ext->data_block_start_address)
        return copy.Window(1, copy.size());  // always fails
    return copy.Window(entry->ext_data_start_address - ext->data_block_start_address,
                       entry->ext_data_length);
}

}  // namespace bddata
