// Big-endian byte building for hand-made playlist and clip information files.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace bdtest {

using Bytes = std::vector<uint8_t>;

// Appends to one growing buffer and returns itself from each write, so a record reads as a chain
// in file order. Wider values are split into u8 calls, high byte first.
class ByteBuilder {
public:
    ByteBuilder& u8(uint32_t v) {
        // The cast keeps the low 8 bits, so callers may pass shifted values without masking the
        // upper part.
        b_.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    ByteBuilder& u16(uint32_t v) { return u8(v >> 8).u8(v); }
    ByteBuilder& u32(uint32_t v) { return u16(v >> 16).u16(v); }
    ByteBuilder& raw(const Bytes& v) {
        b_.insert(b_.end(), v.begin(), v.end());
        return *this;
    }
    ByteBuilder& str(const std::string& s) { return raw(Bytes(s.begin(), s.end())); }
    ByteBuilder& zeros(size_t n) { return raw(Bytes(n, 0)); }
    size_t size() const { return b_.size(); }
    // Returns a copy; the builder can be extended afterwards without touching it.
    Bytes bytes() const { return b_; }

private:
    Bytes b_;
};

// body preceded by its 16- or 32-bit length.
Bytes Len16(const Bytes& body);
Bytes Len32(const Bytes& body);

// Playlist pieces.
Bytes StreamEntryBytes(uint16_t pid);
// extra lengthens the entry with zeros and raises its length byte to match.
Bytes AttributeBytes(uint8_t coding, const std::string& lang, int extra = 0);
struct StnCounts {
    int video = 1, audio = 0, pg = 0, ig = 0, secondaryAudio = 0, secondaryVideo = 0, pipPg = 0;
};
Bytes StnBytes(const StnCounts& counts, const Bytes& streams);
Bytes PlayItemBytes(const std::string& clip, const Bytes& angleBlock, const Bytes& stn, int pad = 0,
                    uint32_t in = 1000, uint32_t out = 2000);
// marks and ext must bring their own length prefix; empty ones are left out and get offset 0.
Bytes MplsBytes(const std::vector<Bytes>& items, const Bytes& marks, const Bytes& ext,
                bool noPlayList = false);
// ExtensionData with its directory; dataStart 0 places the blocks after the directory.
Bytes ExtensionBytes(const std::vector<std::tuple<uint16_t, uint16_t, Bytes>>& blocks,
                     uint32_t dataStart = 0);

// Clip information pieces.
Bytes ClipInfoBytes(uint8_t applicationType, uint32_t packets, bool atcDelta, int fonts);
Bytes SequenceBytes(uint32_t start45, uint32_t end45);
Bytes ProgramBytes(
    const std::vector<std::pair<uint16_t, Bytes>>& streams);  // pid, StreamCodingInfo
// Stored as 18 bits of ref, 14 of pts and 32 of spn; higher bits of ref and pts are dropped. ref
// is the index of the first fine entry this one owns.
struct EpCoarseBytes {
    uint32_t ref;
    uint16_t pts;
    uint32_t spn;
};
// pts keeps 11 bits and spn 17, so a full packet number may be given and its upper part is cut
// off.
struct EpFineBytes {
    int angle, iend;
    uint16_t pts;
    uint32_t spn;
};
Bytes CpiBytes(uint16_t pid, const std::vector<EpCoarseBytes>& coarse,
               const std::vector<EpFineBytes>& fine, uint32_t fineGap = 0,
               int coarseCountOverride = -1, int fineCountOverride = -1);
Bytes ClpiBytes(const Bytes& clipInfo, const Bytes& sequence, const Bytes& program,
                const Bytes& cpi, const Bytes& ext);

}  // namespace bdtest
