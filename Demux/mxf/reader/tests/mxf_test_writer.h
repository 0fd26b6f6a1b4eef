// Writes small MXF byte fixtures: partition packs, primer packs, local sets
// and essence elements, field by field.
#pragma once

#include <win32/types.h>

#include <string>
#include <vector>

namespace mxftest {

using Bytes = std::vector<BYTE>;

struct Tag {
    uint16_t tag;
    Bytes value;
};

Bytes U8(uint8_t v);
Bytes U16(uint16_t v);
Bytes U32(uint32_t v);
Bytes U64(uint64_t v);
Bytes Rational(int32_t num, int32_t den);
Bytes Uid(BYTE n);   // 16 bytes, all n
Bytes Umid(BYTE n);  // 32 bytes, all n
Bytes Batch(const std::vector<Bytes>& items, uint32_t itemLength);
Bytes Text(const std::u16string& text);
Bytes Cat(std::initializer_list<Bytes> parts);
extern const Bytes kPictureDataDef;

struct PartitionFields {
    BYTE kind = 2;    // key byte 13: 2 header, 3 body, 4 footer
    BYTE status = 4;  // key byte 14: 4 closed complete, 1 open incomplete
    uint32_t kag = 1;
    uint64_t previous = 0, footer = 0;
    uint32_t bodySid = 0;
    BYTE op12 = 1, op13 = 1;  // OP1a
};

class MxfWriter {
public:
    Bytes out;

    size_t Size() const { return out.size(); }
    void Klv(const Bytes& key, const Bytes& value);
    void Partition(const PartitionFields& f);
    void Primer(const std::vector<std::pair<uint16_t, Bytes>>& entries);
    void Set(BYTE byte14, const std::vector<Tag>& tags);
    void Essence(uint32_t trackNumber, const Bytes& value);
};

}  // namespace mxftest
