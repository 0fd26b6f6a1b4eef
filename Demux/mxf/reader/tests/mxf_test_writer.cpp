/*
 * Builds MXF bytes in memory, with numbers in big-endian order. The free functions turn values
 * into byte vectors that Cat joins, and the MxfWriter methods assemble a key and a value from them
 * and append both to out through Klv. Calls therefore have to be made in file order, and a
 * partition pack takes its own position from the size of out at that moment. Lengths and counts
 * are written as given, without checks, so a test can also describe odd input.
 */
#include "mxf_test_writer.h"

namespace mxftest {

Bytes U8(uint8_t v) { return {v}; }
Bytes U16(uint16_t v) { return {static_cast<BYTE>(v >> 8), static_cast<BYTE>(v)}; }
Bytes U32(uint32_t v) {
    return Cat({U16(static_cast<uint16_t>(v >> 16)), U16(static_cast<uint16_t>(v))});
}
Bytes U64(uint64_t v) {
    return Cat({U32(static_cast<uint32_t>(v >> 32)), U32(static_cast<uint32_t>(v))});
}
// A negative number goes out in two's complement: -1 becomes FF FF FF FF.
Bytes Rational(int32_t num, int32_t den) {
    return Cat({U32(static_cast<uint32_t>(num)), U32(static_cast<uint32_t>(den))});
}
Bytes Uid(BYTE n) { return Bytes(16, n); }
Bytes Umid(BYTE n) { return Bytes(32, n); }

// Writes the item count, the item length and then the items. itemLength is not compared with the
// real sizes, and an empty list still gives the 8-byte head.
Bytes Batch(const std::vector<Bytes>& items, uint32_t itemLength) {
    Bytes b = Cat({U32(static_cast<uint32_t>(items.size())), U32(itemLength)});
    for (const Bytes& i : items) b.insert(b.end(), i.begin(), i.end());
    return b;
}

// UTF-16 big-endian without a terminator; a surrogate pair passes through as its two units.
Bytes Text(const std::u16string& text) {
    Bytes b;
    for (char16_t c : text) {
        b.push_back(static_cast<BYTE>(c >> 8));
        b.push_back(static_cast<BYTE>(c));
    }
    return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

const Bytes kPictureDataDef = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                               0x01, 0x03, 0x02, 0x02, 0x01, 0x00, 0x00, 0x00};

void MxfWriter::Klv(const Bytes& key, const Bytes& value) {
    out.insert(out.end(), key.begin(), key.end());
    size_t n = value.size();
    // 0x83 announces three length bytes, used for short values too, so the head of an element is a
    // constant 4 bytes after the key. A value of 300 bytes gives 83 00 01 2C; the form holds up to
    // 16777215.
    out.push_back(0x83);
    out.push_back(static_cast<BYTE>(n >> 16));
    out.push_back(static_cast<BYTE>(n >> 8));
    out.push_back(static_cast<BYTE>(n));
    out.insert(out.end(), value.begin(), value.end());
}

void MxfWriter::Partition(const PartitionFields& f) {
    Bytes key = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05,   0x01,     0x01,
                 0x0D, 0x01, 0x02, 0x01, 0x01, f.kind, f.status, 0x00};
    Bytes op = {0x06, 0x0E, 0x2B, 0x34, 0x04,   0x01,   0x01, 0x01,
                0x0D, 0x01, 0x02, 0x01, f.op12, f.op13, 0x09, 0x00};
    // out.size() is read before Klv appends anything, so it is the offset of this pack's own key.
    // The header and index byte counts, index SID and body offset stay zero, and the container
    // batch at the end is empty.
    Klv(key, Cat({U16(1), U16(3), U32(f.kag), U64(out.size()), U64(f.previous), U64(f.footer),
                  U64(0), U64(0), U32(0), U64(0), U32(f.bodySid), op, U32(0), U32(16)}));
}

void MxfWriter::Primer(const std::vector<std::pair<uint16_t, Bytes>>& entries) {
    // 18 is the size of one entry, a 2-byte tag and a 16-byte label, so e.second has to hold 16
    // bytes.
    Bytes value = Cat({U32(static_cast<uint32_t>(entries.size())), U32(18)});
    for (const auto& e : entries) {
        Bytes item = Cat({U16(e.first), e.second});
        value.insert(value.end(), item.begin(), item.end());
    }
    Klv({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x05, 0x01,
         0x00},
        value);
}

void MxfWriter::Set(BYTE byte14, const std::vector<Tag>& tags) {
    Bytes value;
    for (const Tag& t : tags) {
        // Tag and length take two bytes each, which limits a value to 65535 bytes.
        Bytes item = Cat({U16(t.tag), U16(static_cast<uint16_t>(t.value.size())), t.value});
        value.insert(value.end(), item.begin(), item.end());
    }
    Klv({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x01, 0x01, 0x01, byte14,
         0x00},
        value);
}

void MxfWriter::Essence(uint32_t trackNumber, const Bytes& value) {
    Bytes key = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01};
    // The track number forms the last four key bytes: 0x15010500 gives 15 01 05 00.
    Bytes number = U32(trackNumber);
    key.insert(key.end(), number.begin(), number.end());
    Klv(key, value);
}

}  // namespace mxftest
