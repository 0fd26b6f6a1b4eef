// Opening a file: probe, random index pack, partition walk and header scan.
#include "mxf_keys.h"
#include "mxf_no_throw.h"
#include "mxfreader/mxf_parser.h"

#include <algorithm>
#include <cstdio>
#include <new>

CMxfParser::CMxfParser(void* owner) : m_owner(owner) {}

CMxfParser::~CMxfParser() { Close(); }

// The format and its va_list are handed on unexpanded, so the callback has to use the arguments
// before it returns. Without a callback the message is dropped.
void CMxfParser::Log(int level, const char* format, ...) {
    if (!m_logFn) return;
    va_list args;
    va_start(args, format);
    m_logFn(m_logContext, level, format, args);
    va_end(args);
}

void CMxfParser::ResetState() { m_state.reset(new MxfFileState()); }

ULONGLONG CMxfParser::GetLength() {
    return m_stream ? static_cast<ULONGLONG>(m_stream->Size()) : 0;
}

// Hands out non-owning pointers into the current state: Close, ResetState and a new Open replace
// that state, so the list must be fetched again afterwards.
std::vector<StreamRecord*> CMxfParser::Streams() {
    std::vector<StreamRecord*> out;
    HRESULT hr = MxfNoThrow([&] {
        if (m_state)
            for (auto& s : m_state->streams) out.push_back(s.get());
        return MXF_S_OK;
    });
    // If the vector could not grow, the partial list is dropped, so the caller sees all the
    // streams or none.
    if (hr != MXF_S_OK) out.clear();
    return out;
}

void CMxfParser::Close() {
    m_stream.reset();
    m_state.reset();
}

int CMxfParser::LookupEssenceContainer(const BYTE label[16], MxfEssenceContainerRow* row) {
    return MxfLookupEssenceContainer(label, row);
}

HRESULT CMxfParser::Open() {
    HRESULT hr = MxfNoThrow([&] { return OpenOnce(); });
    // Fast open skips body partitions; when that left holes in the index
    // the reads would land in the wrong places, so read the whole header.
    if (hr == MXF_S_OK && m_bFastOpen && !IndexIsContiguous()) {
        Log(4, "0x%x parser 0x%x fast open index incomplete, full open", OwnerId(), SelfId());
        // IsFastOpenComplete reads this flag, so clearing it makes the second pass follow the back
        // links through the body partitions. It is set again afterwards so that the next Open
        // tries the fast way first.
        m_bFastOpen = 0;
        hr = MxfNoThrow([&] { return OpenOnce(); });
        m_bFastOpen = 1;
    }
    return hr;
}

// Sorts copies of the pointers, leaving the tables untouched, and checks that each segment starts
// where the one before it ended, the first at 0. Segments (start 0, duration 250) and (250, 250)
// pass; if the second started at 500, the expected 250 would not be met and the result is false.
// With no index tables it returns true.
bool CMxfParser::IndexIsContiguous() {
    for (auto& table : m_state->indexTables) {
        std::vector<const IndexSegmentRecord*> segments;
        for (auto& s : table->segments) segments.push_back(s.get());
        std::sort(segments.begin(), segments.end(),
                  [](auto* a, auto* b) { return a->IndexStartPosition < b->IndexStartPosition; });
        uint64_t next = 0;
        for (auto* s : segments) {
            if (s->IndexStartPosition != next) return false;
            next = s->IndexStartPosition + s->IndexDuration;
        }
    }
    return true;
}

// Runs one complete pass on a new stream and a new state, so nothing from an earlier attempt leaks
// in. The order matters: Probe supplies the run-in and key version that ReadHeader needs,
// ReadHeader collects the partitions that ComputeEssenceLengths measures, and the index tables are
// computed only once all segments have been gathered.
HRESULT CMxfParser::OpenOnce() {
    if (!m_source) return MXF_E_FAIL;
    m_stream.reset(new (std::nothrow) CMxfByteStream(m_source));
    m_state.reset(new (std::nothrow) MxfFileState());
    if (!m_stream || !m_state) return MXF_E_OUTOFMEMORY;
    if (!m_stream->Restart()) return MXF_E_FAIL;
    m_bMpeg2 = 0;
    m_gopBase = 0;
    if (!Probe()) {
        Log(2, "0x%x parser 0x%x probe failed , not  mxf format", OwnerId(), SelfId());
        return MXF_E_FAIL;
    }
    if (!ReadHeader()) return MXF_E_FAIL;
    ComputeEssenceLengths();
    // Only these two patterns are supported. A label that DetectOperationalPattern does not
    // recognise has already been turned into OP1a and therefore passes.
    if (m_state->pattern != kOp1a && m_state->pattern != kOpAtom) return MXF_E_FAIL;
    MXF::CMaterialPackage* package = FindMaterialPackage();
    if (!package) {
        Log(4, "0x%x parser 0x%x Not found Material Package", OwnerId(), SelfId());
        return MXF_E_FAIL;
    }
    ResolveStreams(package);
    DetermineWrapping();
    PlaceClipWrappedEssence();
    if (!ComputeIndexTables()) return MXF_E_FAIL;
    FindCodecPrivateData();
    m_state->currentEditUnit = 0;
    return MXF_S_OK;
}

// Looks for the first 14 bytes of a header partition key within the first 64 KiB, since an MXF
// file may begin with a run-in of other data. Byte 7 is accepted whatever its value and kept as
// the version for IsPartitionKey.
bool CMxfParser::Probe() {
    LONGLONG limit = std::min<LONGLONG>(m_stream->Size(), 65536);
    if (m_stream->Seek(0, 0) < 0) return false;
    int matched = 0;
    BYTE version = 1;
    for (LONGLONG i = 0; i < limit; ++i) {
        int b = m_stream->ReadByte();
        if (matched == 7) {
            version = static_cast<BYTE>(b);
            ++matched;
        } else if (b == MxfKeys::kHeaderPartition[matched]) {
            ++matched;
        } else {
            // The byte that broke the match may itself be the first byte of the real key, so it is
            // not thrown away.
            matched = b == 0x06 ? 1 : 0;
        }
        if (matched == 14) {
            // i is the position of the 14th matched byte: a key at the very start of the file
            // completes at i = 13 and gives a run-in of 0.
            m_state->runIn = i + 1 - 14;
            m_headerVersion = version;
            return true;
        }
    }
    return false;
}

// Moves to just behind the next four-byte label prefix, skipping whatever lies between. This lets
// the scan pick up again after damaged data.
bool CMxfParser::ScanForKey() {
    static constexpr BYTE prefix[4] = {0x06, 0x0E, 0x2B, 0x34};
    int matched = 0;
    while (matched < 4) {
        if (m_stream->AtEnd()) return false;
        int b = m_stream->ReadByte();
        if (b == prefix[matched])
            ++matched;
        else
            matched = b == 0x06 ? 1 : 0;
    }
    return true;
}

// Leaves the stream at the first byte of the value, while klv->offset points back at the key.
// Callers rely on both: Tell() gives the value's position and the offset gives that of the whole
// packet.
bool CMxfParser::ReadKlv(KlvHeader* klv) {
    if (!ScanForKey()) return false;
    klv->offset = m_stream->Tell() - 4;
    klv->key[0] = 0x06;
    klv->key[1] = 0x0E;
    klv->key[2] = 0x2B;
    klv->key[3] = 0x34;
    for (int i = 4; i < 16; ++i) klv->key[i] = static_cast<BYTE>(m_stream->ReadByte());
    klv->length = m_stream->ReadBerLength();
    return klv->length >= 0;
}

bool CMxfParser::IsPartitionKey(const BYTE* key) const {
    BYTE pattern[13];
    std::memcpy(pattern, MxfKeys::kHeaderPartition, 13);
    // The version found by Probe replaces the one in the constant, so the partitions are compared
    // with what this file's header uses. Byte 13 then tells header, body and footer apart, and
    // byte 14 gives the open or complete status.
    pattern[7] = m_headerVersion;
    return MxfKeys::Match(key, pattern, 13, false) && key[13] >= 2 && key[13] <= 4 &&
           key[14] >= 1 && key[14] <= 4;
}

// Reads the optional table of partition offsets at the end of the file. A missing or malformed
// pack is not an error: the method still returns true and puts the stream back at the run-in,
// where ReadHeader starts. Only a file of four bytes or less fails.
bool CMxfParser::ReadRandomIndexPack() {
    MxfFileState& st = *m_state;
    LONGLONG length = m_stream->Size();
    if (length <= 4) return false;
    if (m_stream->Seek(length - 4, 0) >= 0) {
        uint32_t packLength = m_stream->ReadBE32();
        if (packLength > 32 && static_cast<LONGLONG>(packLength) < length &&
            m_stream->Seek(length - packLength, 0) >= 0) {
            KlvHeader klv;
            if (ReadKlv(&klv) && MxfKeys::Match(klv.key, MxfKeys::kRandomIndexPack, 16, false) &&
                klv.length + 20 == static_cast<LONGLONG>(packLength)) {
                LONGLONG count = (klv.length - 4) / 12;
                if (count > 0) {
                    auto rip = std::make_unique<RipRecord>();
                    rip->entries.reserve(static_cast<size_t>(count));
                    for (LONGLONG i = 0; i < count; ++i) {
                        RipEntry e;
                        e.BodySID = m_stream->ReadBE32();
                        e.ByteOffset = m_stream->ReadBE64();
                        rip->entries.push_back(e);
                    }
                    if (static_cast<LONGLONG>(rip->entries.front().ByteOffset) == st.runIn)
                        st.ripLastPartition = rip->entries.back().ByteOffset;
                    st.rip = std::move(rip);
                }
            }
        }
    }
    m_stream->Seek(st.runIn, 0);
    return true;
}

// Scans forward from the run-in up to the first essence element. JumpAtEssence then either ends
// the scan or moves to the last known partition, from where StepBackPartition follows the back
// links. Metadata and index segments met on the way go through DispatchKlv.
bool CMxfParser::ReadHeader() {
    MxfFileState& st = *m_state;
    if (!m_stream->Restart()) return false;
    if (!ReadRandomIndexPack()) return false;
    for (;;) {
        if (m_stream->AtEnd()) return true;
        KlvHeader klv;
        if (!ReadKlv(&klv)) {
            // Going forward, an unreadable packet is passed over and the search for the next key
            // goes on. Going backward it marks the end of this partition's usable data.
            if (!st.parsingBackward) continue;
            if (StepBackPartition() > 0) continue;
            return true;
        }
        if (MxfKeys::IsEssenceOrSystem(klv.key)) {
            PartitionRecord* p = st.currentPartition;
            if (!p) return false;
            // Recorded once for each partition, at its first essence element. OffsetWithoutIndex
            // uses the header partition's value to find the start of a clip.
            if (p->firstEssenceValue == 0) {
                p->firstEssenceValue = m_stream->Tell();
                p->firstEssenceLength = klv.length;
            }
            if (p->essenceOffset == 0) {
                // For OP-Atom the offset is that of the clip's payload, behind key and length;
                // otherwise it is where the first essence packet begins, or where the partition's
                // sizes say it begins.
                if (st.pattern == kOpAtom) {
                    p->essenceOffset = m_stream->Tell();
                    p->essenceLength = klv.length;
                } else if (p->PreviousPartition == 0 && p->IndexByteCount == 0 && p->BodySID != 0) {
                    p->essenceOffset = klv.offset;
                } else {
                    // Rounds up to the next multiple of the KAG, as each part of a partition is
                    // padded to that grid. With a KAG of 512, a partition at 0 with a 136-byte
                    // pack, 14000 header bytes and 300 index bytes gives 512 + 14336 + 512 =
                    // 15360.
                    auto round = [&](uint64_t v) -> uint64_t {
                        uint64_t kag = p->KAGSize ? p->KAGSize : 1;
                        if (v > UINT64_MAX - kag) return v;
                        return (v + kag - 1) / kag * kag;
                    };
                    uint64_t off = round(p->ThisPartition + static_cast<uint64_t>(p->packLength)) +
                                   round(p->HeaderByteCount) + round(p->IndexByteCount);
                    // The cap leaves room for later additions, such as the 24 bytes
                    // OffsetWithoutIndex adds, without overflowing.
                    p->essenceOffset =
                        static_cast<LONGLONG>(std::min<uint64_t>(off, INT64_MAX / 2));
                }
            }
            // A failed jump ends the scan in the same way as a finished one, and the open goes on
            // with what has been read so far.
            if (JumpAtEssence() > 0) continue;
            return true;
        }
        // In the backward phase a partition key met while a partition is current belongs to the
        // next partition in the file, so this one is done. After a jump the current partition is
        // null, which lets the target's own key through to DispatchKlv.
        if (IsPartitionKey(klv.key) && st.currentPartition && st.parsingBackward) {
            if (StepBackPartition() > 0) continue;
            return true;
        }
        if (DispatchKlv(klv) < 0) return false;
    }
}

// Hands the value to the reader for its key and then seeks to the value's end, however much was
// read. The readers' own results are not looked at: the only failure is a reader that ran past the
// end. Unknown keys are skipped.
int CMxfParser::DispatchKlv(const KlvHeader& klv) {
    LONGLONG start = m_stream->Tell();
    LONGLONG end = klv.length > INT64_MAX - start ? INT64_MAX : start + klv.length;
    if (IsPartitionKey(klv.key)) {
        ReadPartitionPack(klv);
    } else if (MxfKeys::Match(klv.key, MxfKeys::kPrimerPack, 16)) {
        ReadPrimerPack(klv);
    } else if (MxfKeys::IsStructuralSet(klv.key)) {
        ReadLocalSet(klv);
    } else if (MxfKeys::IsIndexSegment(klv.key)) {
        ReadIndexTableSegment(klv);
    } else {
        m_stream->Seek(end, 0);
        return 0;
    }
    if (m_stream->Tell() > end) return -1;
    m_stream->Seek(end, 0);
    return 0;
}

void CMxfParser::DetectOperationalPattern(const BYTE* ul, PartitionRecord* partition) {
    // Codes 1 to 9 follow (b12 - 1) * 3 + b13, so bytes 02 03 give 6.
    static constexpr struct {
        BYTE b12, b13;
        int code;
    } table[] = {{0x01, 0x01, 1}, {0x01, 0x02, 2}, {0x01, 0x03, 3}, {0x02, 0x01, 4},
                 {0x02, 0x02, 5}, {0x02, 0x03, 6}, {0x03, 0x01, 7}, {0x03, 0x02, 8},
                 {0x03, 0x03, 9}, {0x40, 0x01, 11}};
    int code = 0;
    for (const auto& row : table)
        if (ul[12] == row.b12 && ul[13] == row.b13) code = row.code;
    if (!code && ul[12] == 0x10) {
        code = kOpAtom;
        if (ul[13] == 0x00)
            Log(5, "0x%x parser 0x%x MXF-OP Atom 1 Track 1 SourceClip", OwnerId(), SelfId());
        else if (ul[13] == 0x01)
            Log(5, "0x%x parser 0x%x MXF-OP Atom 1 Track N SourceClip", OwnerId(), SelfId());
    }
    if (!code) {
        code = kOp1a;
        Log(4, "0x%x parser 0x%x unknown op, force set it to op1a.", OwnerId(), SelfId());
    }
    partition->externalEssence = (ul[14] & 0x02) != 0;
    partition->nonStream = (ul[14] & 0x04) != 0;
    partition->multiTrack = (ul[14] & 0x08) != 0;
    m_state->pattern = code;
}

// Fields are read strictly in file order, so each read must stay even if its value is unused. The
// partition joins the state only at the end; an early return leaves the current partition as it
// was.
bool CMxfParser::ReadPartitionPack(const KlvHeader& klv) {
    MxfFileState& st = *m_state;
    auto p = std::make_unique<PartitionRecord>();
    p->keyOffset = klv.offset;
    p->packLength = m_stream->Tell() - klv.offset + klv.length;
    switch (klv.key[13]) {
        case 2:
            p->kind = MxfPartitionKind::Header;
            break;
        case 3:
            p->kind = MxfPartitionKind::Body;
            break;
        case 4:
            p->kind = MxfPartitionKind::Footer;
            break;
        default:
            return false;
    }
    // Odd status values mean open and even ones closed; 3 and 4 mean complete. A footer counts as
    // closed whatever its status says.
    p->closed = p->kind == MxfPartitionKind::Footer || (klv.key[14] & 1) == 0;
    p->complete = klv.key[14] > 2;
    p->MajorVersion = m_stream->ReadBE16();
    p->MinorVersion = m_stream->ReadBE16();
    p->KAGSize = m_stream->ReadBE32();
    p->ThisPartition = m_stream->ReadBE64();
    p->PreviousPartition = m_stream->ReadBE64();
    uint64_t footer = m_stream->ReadBE64();
    p->HeaderByteCount = m_stream->ReadBE64();
    p->IndexByteCount = m_stream->ReadBE64();
    p->IndexSID = m_stream->ReadBE32();
    p->BodyOffset = m_stream->ReadBE64();
    p->BodySID = m_stream->ReadBE32();
    BYTE op[16];
    for (BYTE& b : op) b = static_cast<BYTE>(m_stream->ReadByte());
    p->essenceContainerCount = m_stream->ReadBE32();
    DetectOperationalPattern(op, p.get());
    if (m_stream->ReadBE32() != 16) return false;
    // The batch cannot hold more labels than the pack has bytes for.
    LONGLONG room = klv.offset + p->packLength - m_stream->Tell();
    if (room < 0 || p->essenceContainerCount > static_cast<uint64_t>(room / 16)) return false;
    p->essenceContainers.resize(static_cast<size_t>(p->essenceContainerCount));
    for (auto& ul : p->essenceContainers) m_stream->Read(ul.data(), 16);
    // ReadHeader divides by this value. The fallback depends on the pattern, so
    // DetectOperationalPattern has to run first.
    if (p->KAGSize == 0 || p->KAGSize > 1048576) {
        p->KAGSize = st.pattern == kOp40 ? 512 : 1;
        Log(4, "0x%x parser 0x%x change KagSize", OwnerId(), SelfId());
    }
    // The first non-zero footer offset wins, and later packs that disagree are ignored.
    if (footer != 0 && (st.footerPartition == 0 || st.footerPartition == footer))
        st.footerPartition = footer;
    PartitionRecord* raw = p.get();
    if (st.parsingBackward) {
        // Keeps the list in file order although partitions arrive from the back. With one forward
        // partition H, reading F, B2 and B1 gives H F, then H B2 F, then H B1 B2 F.
        // ComputeEssenceLengths and AbsoluteEssenceOffset depend on this order.
        size_t at = std::min(st.forwardPartitionCount, st.partitions.size());
        st.partitions.insert(st.partitions.begin() + static_cast<std::ptrdiff_t>(at), std::move(p));
    } else {
        st.partitions.push_back(std::move(p));
        ++st.forwardPartitionCount;
    }
    st.currentPartition = raw;
    return true;
}

// Decides what happens once essence is reached. A result of 1 means the stream was moved and the
// scan goes on, 0 that the scan may stop, and -1 that the seek failed.
int CMxfParser::JumpAtEssence() {
    MxfFileState& st = *m_state;
    if (st.parsingBackward) return IsFastOpenComplete() ? 0 : StepBackPartition();
    uint64_t f = st.footerPartition ? st.footerPartition : st.ripLastPartition;
    // Without precise seeking the scan may stop at the essence, except for
    // OP-Atom: its edit-unit reading needs the index behind the essence.
    if ((f == 0 || (!m_bPreciseSeek && st.pattern != kOpAtom)) && !st.closedSets.empty()) return 0;
    // StepBackPartition compares against this position to notice when the back links reach the
    // part already read going forward.
    st.lastForwardPosition = m_stream->Tell();
    if (f > static_cast<uint64_t>(INT64_MAX - st.runIn) ||
        m_stream->Seek(st.runIn + static_cast<LONGLONG>(f), 0) < 0)
        return -1;
    st.currentPartition = nullptr;
    st.parsingBackward = true;
    return 1;
}

// Returns 1 when the stream stands at an earlier partition that still has to be read. With a
// forward scan that ended at 20000, links from 900000 to 500000 are followed, but a link to 0 ends
// the walk because that part is already known.
int CMxfParser::StepBackPartition() {
    MxfFileState& st = *m_state;
    PartitionRecord* p = st.currentPartition;
    if (!p) return 0;
    // Back links must go strictly backwards, or a hostile file walks forever.
    if (p->PreviousPartition > static_cast<uint64_t>(INT64_MAX - st.runIn)) return 0;
    LONGLONG target = st.runIn + static_cast<LONGLONG>(p->PreviousPartition);
    st.currentPartition = nullptr;
    if (target >= p->keyOffset || target >= st.backwardLimit) return 0;
    st.backwardLimit = target;
    if (m_stream->Seek(target, 0) < 0) return 0;
    return target <= st.lastForwardPosition ? 0 : 1;
}

// Fast open may leave out the body partitions only if header and footer are both closed and
// complete, the header carries metadata, the footer carries index bytes, and both sets and index
// tables were in fact read.
bool CMxfParser::IsFastOpenComplete() {
    MxfFileState& st = *m_state;
    if (!m_bFastOpen || st.footerPartition == 0) return false;
    PartitionRecord* header = nullptr;
    PartitionRecord* footer = nullptr;
    for (auto& p : st.partitions) {
        if (p->kind == MxfPartitionKind::Header)
            header = p.get();
        else if (p->kind == MxfPartitionKind::Footer)
            footer = p.get();
    }
    return header && footer && header->closed && header->complete && footer->closed &&
           footer->complete && header->HeaderByteCount != 0 && footer->IndexByteCount != 0 &&
           !st.closedSets.empty() && !st.indexTables.empty();
}

// Essence is taken to reach from its offset to the next partition: an offset of 15360 with the
// next partition at 1000000 gives 984640 bytes. The last partition has no successor and keeps the
// length it got in ReadHeader.
void CMxfParser::ComputeEssenceLengths() {
    auto& parts = m_state->partitions;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        PartitionRecord& p = *parts[i];
        if (p.BodySID == 0) continue;
        LONGLONG next =
            static_cast<LONGLONG>(std::min<uint64_t>(parts[i + 1]->ThisPartition, INT64_MAX));
        p.essenceLength = next > p.essenceOffset ? next - p.essenceOffset : 0;
    }
}
