// Index table segments, presentation and key-frame tables, and the mapping of
// edit units to file positions.
#include "mxfreader/mxf_parser.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace {

// Index segments may be repeated in several partitions. These five fields decide that two are the
// same; the entries themselves are not compared.
bool SameSegment(const IndexSegmentRecord& a, const IndexSegmentRecord& b) {
    return a.InstanceUID == b.InstanceUID && a.IndexStartPosition == b.IndexStartPosition &&
           a.IndexDuration == b.IndexDuration && a.EditUnitByteCount == b.EditUnitByteCount &&
           a.BodySID == b.BodySID;
}

// Entries are bounded by the bytes their tag holds.
uint32_t EntriesThatFit(uint32_t count, LONGLONG room, LONGLONG entrySize) {
    if (room <= 0 || entrySize <= 0) return 0;
    // A tag that claims 1000 entries of 11 bytes but has only 550 bytes left yields 50, so a false
    // count cannot cause a huge allocation.
    return static_cast<uint32_t>(std::min<LONGLONG>(count, room / entrySize));
}

// An index that marks B-pictures yet gives every temporal offset as 0 (as
// ffmpeg writes H.264) holds decode order only: each picture would show at
// its decode position. The presentation order comes from the picture types
// instead: an anchor shows after the B-pictures that follow it, each of them
// one place earlier. Runs of more than two B-pictures may be decoded out of
// order (a B-picture the others refer to first), which the index does not
// tell: their pictures keep their decode positions.
void PresentFromPictureTypes(const std::vector<bool>& bPicture, std::vector<LONGLONG>* pts) {
    constexpr size_t kLongestOrderedRun = 2;
    const size_t n = bPicture.size();
    size_t longest = 0;
    for (size_t x = 0, run = 0; x < n; ++x) {
        run = bPicture[x] ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    // The table stays as it is when there are no B-pictures, when a run is too long to judge, or
    // when the sizes differ.
    if (longest == 0 || longest > kLongestOrderedRun || pts->size() != n) return;
    // Decode order I P B B P B B becomes 0 3 1 2 6 4 5: the P at 1 moves behind its two B-pictures
    // to 3, and these move up to 1 and 2. A B-picture at position 0 has nowhere earlier to go and
    // stays.
    for (size_t x = 0; x < n; ++x) {
        size_t shown = x;
        if (bPicture[x]) {
            if (x > 0) --shown;
        } else {
            for (size_t b = x + 1; b < n && bPicture[b]; ++b) ++shown;
        }
        (*pts)[x] = static_cast<LONGLONG>(shown);
    }
}

}  // namespace

// Reads the value of one local tag into the segment. Unknown tags read nothing, because
// ReadIndexTableSegment seeks to the end of the tag in any case.
bool CMxfParser::ReadIndexTag(IndexSegmentRecord& seg, uint16_t tag, LONGLONG tagEnd) {
    CMxfByteStream& bs = *m_stream;
    switch (tag) {
        case 0x3C0A:
            bs.Read(seg.InstanceUID.data(), 16);
            break;
        case 0x3F0B:
            seg.IndexEditRate.num = static_cast<int32_t>(bs.ReadBE32());
            seg.IndexEditRate.den = static_cast<int32_t>(bs.ReadBE32());
            break;
        case 0x3F0C:
            seg.IndexStartPosition = bs.ReadBE64();
            break;
        case 0x3F0D:
            seg.IndexDuration = bs.ReadBE64();
            break;
        case 0x3F05:
            seg.EditUnitByteCount = bs.ReadBE32();
            break;
        case 0x3F06:
            seg.IndexSID = bs.ReadBE32();
            break;
        case 0x3F07:
            seg.BodySID = bs.ReadBE32();
            break;
        case 0x3F08:
            seg.SliceCount = static_cast<BYTE>(bs.ReadByte());
            break;
        case 0x3F0E:
            seg.PosTableCount = static_cast<BYTE>(bs.ReadByte());
            break;
        case 0x3F09: {
            uint32_t count = bs.ReadBE32();
            // The second word is the stored entry size. It is read only to step over it; the size
            // used is 6 bytes, made of two single bytes and a 32-bit delta.
            bs.ReadBE32();
            count = EntriesThatFit(count, tagEnd - bs.Tell(), 6);
            std::vector<DeltaEntryRecord> deltas(count);
            for (auto& d : deltas) {
                d.PosTableIndex = static_cast<int8_t>(bs.ReadByte());
                d.Slice = static_cast<BYTE>(bs.ReadByte());
                d.ElementDelta = bs.ReadBE32();
            }
            seg.DeltaEntries = std::move(deltas);
            break;
        }
        case 0x3F0A: {
            uint32_t count = bs.ReadBE32();
            bs.ReadBE32();
            int slices = seg.SliceCount;
            int posTables = seg.PosTableCount ? seg.PosTableCount.v : 0;
            // An entry has 11 fixed bytes (three single bytes and a 64-bit offset), 4 for each
            // slice and 8 for each position table item. With one slice and no position table that
            // is 15, so 1500 bytes hold at most 100 entries. The slice and position counts must
            // already have been read from earlier tags of this segment.
            count = EntriesThatFit(count, tagEnd - bs.Tell(), 11 + 4LL * slices + 8LL * posTables);
            seg.IndexEntries.assign(count, IndexEntryRecord());
            for (auto& e : seg.IndexEntries) {
                e.TemporalOffset = static_cast<int8_t>(bs.ReadByte());
                e.KeyFrameOffset = static_cast<int8_t>(bs.ReadByte());
                e.Flags = static_cast<BYTE>(bs.ReadByte());
                e.StreamOffset = bs.ReadBE64();
                if (slices) {
                    e.SliceOffset.resize(static_cast<size_t>(slices));
                    for (auto& s : e.SliceOffset) s = bs.ReadBE32();
                }
                if (posTables) {
                    e.PosTable.resize(static_cast<size_t>(posTables));
                    for (auto& p : e.PosTable) {
                        p.num = static_cast<int32_t>(bs.ReadBE32());
                        p.den = static_cast<int32_t>(bs.ReadBE32());
                    }
                }
            }
            break;
        }
        case 0x3F0F:
            seg.ExtStartOffset = bs.ReadBE64();
            break;
        case 0x3F10:
            seg.VBEByteCount = bs.ReadBE64();
            break;
        default:
            break;
    }
    return true;
}

// Walks the local tags, each a 2-byte tag and a 2-byte size before its value, and gives the
// finished segment to AddIndexSegment. An empty segment is logged and ignored.
bool CMxfParser::ReadIndexTableSegment(const KlvHeader& klv) {
    if (klv.length == 0) {
        Log(3,
            "0x%x parser 0x%x index table segment encounter klv.leng is zero and klv.offset is "
            "lld%%",
            OwnerId(), SelfId());
        return true;
    }
    auto seg = std::make_unique<IndexSegmentRecord>();
    LONGLONG pos = m_stream->Tell();
    LONGLONG end = klv.length > INT64_MAX - pos ? INT64_MAX : pos + klv.length;
    while (m_stream->Tell() + 4 < end && !m_stream->AtEnd()) {
        uint16_t tag = m_stream->ReadBE16();
        uint16_t size = m_stream->ReadBE16();
        LONGLONG tagEnd = m_stream->Tell() + size;
        if (size == 0) continue;
        ReadIndexTag(*seg, tag, tagEnd);
        LONGLONG now = m_stream->Tell();
        // A read past the end of the segment drops the segment as a whole, since it has not been
        // added to a table yet.
        if (now > end) return false;
        if (now > tagEnd)
            Log(3, "0x%x parser 0x%x Local Tag error, tag is %d, size is %d. next offset is %lld",
                OwnerId(), SelfId(), tag, size, static_cast<long long>(tagEnd));
        // Every tag ends at its declared size, so a value that was read too short or too long does
        // not shift the tags behind it.
        m_stream->Seek(tagEnd, 0);
    }
    AddIndexSegment(std::move(seg));
    return true;
}

// Takes ownership of the segment. All segments of a table share one IndexSID, so looking at the
// first is enough to find the right table; an exact repeat is discarded, and an unknown IndexSID
// starts a new table.
void CMxfParser::AddIndexSegment(std::unique_ptr<IndexSegmentRecord> segment) {
    for (auto& table : m_state->indexTables) {
        if (table->segments.empty() || table->segments.front()->IndexSID != segment->IndexSID)
            continue;
        for (auto& s : table->segments)
            if (SameSegment(*s, *segment)) return;
        table->segments.push_back(std::move(segment));
        return;
    }
    auto table = std::make_unique<IndexTableRecord>();
    table->segments.push_back(std::move(segment));
    m_state->indexTables.push_back(std::move(table));
}

// Sorts each table by start position and then builds its presentation table. The sort has to come
// first, because BuildPtsTable numbers the edit units by simply counting through the segments.
bool CMxfParser::ComputeIndexTables() {
    for (auto& table : m_state->indexTables) {
        auto& segs = table->segments;
        // Insertion sort: stable, and safe with an order that is only partial.
        for (size_t i = 1; i < segs.size(); ++i) {
            for (size_t j = i; j > 0; --j) {
                const IndexSegmentRecord& a = *segs[j];
                const IndexSegmentRecord& b = *segs[j - 1];
                // Segments are only swapped within the same BodySID, so one with another BodySID
                // stops the movement.
                if (a.IndexSID != b.IndexSID || a.BodySID != b.BodySID ||
                    a.IndexStartPosition >= b.IndexStartPosition)
                    break;
                std::swap(segs[j], segs[j - 1]);
            }
        }
        if (!BuildPtsTable(*table)) return false;
    }
    return true;
}

// Fills three things for a table: pts, which gives the presentation position for each stored
// position, the key-frame flags, and the first decode time. It returns false only when the total
// duration is unusable, which makes the open fail.
bool CMxfParser::BuildPtsTable(IndexTableRecord& table) {
    // Without entries there is no reordering to describe, as with segments of a fixed edit unit
    // size. The table then simply has no presentation data, which is not an error.
    for (auto& s : table.segments)
        if (s->IndexEntries.empty()) return true;
    int64_t n = 0;
    for (auto& s : table.segments) n += static_cast<uint32_t>(s->IndexDuration & 0xFFFFFFFFu);
    // Every edit unit needs at least one byte of the file.
    LONGLONG fileLength = m_stream ? m_stream->Size() : 0;
    // Checked before the vectors are sized from n, so a false duration cannot request memory out
    // of proportion to the file.
    if (n <= 0 || n > INT32_MAX || (m_stream && n > fileLength)) return false;
    table.pts.assign(static_cast<size_t>(n), kMxfNoPts);
    table.keyFrames.assign(static_cast<size_t>(n), KeyFrameEntry());
    // The lowest value a signed 8-bit temporal offset can take, so the first valid entry replaces
    // it or equals it.
    int maxOffset = -128;
    bool reordered = false;
    std::vector<bool> bPicture(static_cast<size_t>(n), false);
    int64_t x = 0;
    for (auto& segPtr : table.segments) {
        IndexSegmentRecord& s = *segPtr;
        int64_t count = static_cast<int64_t>(s.IndexEntries.size());
        int step = 1;
        // Some indexes hold two entries for each edit unit and one extra at the end. A duration of
        // 100 with 201 entries is read as 200 entries in steps of 2, giving 100 units. Temporal
        // offsets count entries too, so they are halved as well.
        if (static_cast<uint64_t>(count) == 2 * s.IndexDuration + 1) {
            step = 2;
            --count;
        }
        for (int64_t j = 0; j < count; j += step) {
            const IndexEntryRecord& e = s.IndexEntries[static_cast<size_t>(j)];
            int offset = e.TemporalOffset / step;
            // Leaves only this segment's loop: entries beyond the total duration have no place in
            // the tables.
            if (x >= n) {
                Log(4,
                    "0x%x parser 0x%x x >= pts vector size - IndexEntryCount %i < IndexDuration %i",
                    OwnerId(), SelfId(), static_cast<int>(count),
                    static_cast<int>(s.IndexDuration));
                break;
            }
            // Both bits of 0x30 clear means a key frame, and both set means a B-picture.
            table.keyFrames[static_cast<size_t>(x)] = {x, (e.Flags & 0x30) == 0};
            bPicture[static_cast<size_t>(x)] = (e.Flags & 0x30) == 0x30;
            reordered |= offset != 0;
            // Entry x describes the picture shown at x, and the offset leads to where it is
            // stored. For stored order I P B B the offsets are 0, 1, 1, -2, which gives pts 0 3 1
            // 2.
            int64_t index = x + offset;
            if (index < 0 || index >= n) {
                Log(4,
                    "0x%x parser 0x%x index entry %i + TemporalOffset %i = %i, which is out of "
                    "bounds",
                    OwnerId(), SelfId(), static_cast<int>(x), offset, static_cast<int>(index));
            } else {
                table.pts[static_cast<size_t>(index)] = x;
                maxOffset = std::max(maxOffset, offset);
            }
            ++x;
        }
    }
    // Decoding has to start ahead of display by the largest offset. In the I P B B case that is 1,
    // so decode times start at -1 and stay at or below each picture's presentation time.
    table.firstDts = -maxOffset;
    // Guessing from picture types is only right when no entry carried an offset and every edit
    // unit had an entry; real offsets take precedence.
    if (!reordered && x == n) PresentFromPictureTypes(bPicture, &table.pts);
    return true;
}

bool CMxfParser::ClipLike() const {
    // OP-Atom essence is one clip whatever its label claims.
    return m_state->pattern == kOpAtom || m_state->wrapping == MxfWrapping::Clip;
}

// Turns an edit unit into a file position in two steps: first the byte offset within the essence,
// from a fixed unit size or from an index entry, then AbsoluteEssenceOffset for the place in the
// file. outEditUnit receives the unit actually used, which can be later than the one asked for.
bool CMxfParser::OffsetOfEditUnit(IndexTableRecord& table, LONGLONG editUnit, LONGLONG* outEditUnit,
                                  LONGLONG* outPos) {
    if (table.segments.empty()) return false;
    const bool atom = m_state->pattern == kOpAtom;
    IndexSegmentRecord& first = *table.segments.front();
    if (atom && ClipLike() && first.EditUnitByteCount != 0) {
        // With 1920 bytes per unit and a start of 0, unit 25 gives 48000. The product is formed in
        // 128 bits, so the range check sees the true value and not a wrapped one.
        __int128 off =
            static_cast<__int128>(editUnit - static_cast<LONGLONG>(first.IndexStartPosition)) *
            first.EditUnitByteCount;
        if (off < INT64_MIN || off > INT64_MAX) return false;
        *outEditUnit = editUnit;
        return AbsoluteEssenceOffset(first.BodySID, static_cast<LONGLONG>(off), outPos);
    }
    __int128 o = 0;
    for (auto& segPtr : table.segments) {
        IndexSegmentRecord& s = *segPtr;
        // Both values are capped at half the range, so start + duration cannot overflow.
        LONGLONG start =
            static_cast<LONGLONG>(std::min<uint64_t>(s.IndexStartPosition, INT64_MAX / 2));
        LONGLONG duration =
            static_cast<LONGLONG>(std::min<uint64_t>(s.IndexDuration, INT64_MAX / 2));
        uint64_t b = s.EditUnitByteCount;
        // A unit that falls into a gap before this segment is moved up to the segment's first
        // unit.
        if (editUnit < start) editUnit = start;
        if (editUnit < start + duration) {
            if (b) {
                o += static_cast<__int128>(editUnit - start) * b;
            } else {
                if (s.IndexEntries.empty()) return false;
                LONGLONG i = editUnit - start;
                // The same double-entry layout that BuildPtsTable recognises: unit i has its first
                // entry at 2 * i.
                if (s.IndexEntries.size() == static_cast<size_t>(2 * duration + 1)) i *= 2;
                if (i < 0 || i >= static_cast<LONGLONG>(s.IndexEntries.size())) return false;
                o = s.IndexEntries[static_cast<size_t>(i)].StreamOffset;
            }
        } else {
            if (!b) continue;
            if (atom)
                o += static_cast<__int128>(editUnit - start) * b;
            else
                o += static_cast<__int128>(b) * (duration ? duration : editUnit);
        }
        if (o < 0 || o > INT64_MAX) return false;
        *outEditUnit = editUnit;
        return AbsoluteEssenceOffset(s.BodySID, static_cast<LONGLONG>(o), outPos);
    }
    return false;
}

// Treats the partitions of one BodySID as a single run of essence and uses up their lengths in
// file order. With partitions of 1000 bytes at 2000 and 500 bytes at 4000, offset 1200 leaves 200
// in the second and gives 4200. A length of 0 means the extent is unknown, and such a partition
// takes whatever offset is left.
bool CMxfParser::AbsoluteEssenceOffset(uint32_t bodySid, LONGLONG offset, LONGLONG* outPos) {
    for (auto& p : m_state->partitions) {
        if (p->BodySID != bodySid) continue;
        if (offset < p->essenceLength || p->essenceLength == 0) {
            if (offset > INT64_MAX - p->essenceOffset) return false;
            *outPos = p->essenceOffset + offset;
            return true;
        }
        offset -= p->essenceLength;
    }
    return false;
}

// Returns 0 when the end is unknown, either because a partition of this BodySID has no length or
// because there is none at all.
LONGLONG CMxfParser::EssenceEnd(uint32_t bodySid) {
    PartitionRecord* last = nullptr;
    for (auto& p : m_state->partitions) {
        if (p->BodySID != bodySid) continue;
        if (p->essenceLength == 0) return 0;
        last = p.get();
    }
    return last ? last->essenceOffset + last->essenceLength : 0;
}

// Moves currentEditUnit forward to the unit that contains filePos and returns where the next unit
// starts. With units at 0, 100, 200 and 300, starting from unit 0, position 250 ends at unit 2 and
// returns 300. It does not go backward, so currentEditUnit must not lie beyond filePos on entry.
LONGLONG CMxfParser::AdvanceEditUnitTo(LONGLONG filePos) {
    MxfFileState& st = *m_state;
    if (st.indexTables.empty()) return -1;
    IndexTableRecord& table = *st.indexTables.front();
    LONGLONG previous = -1;
    LONGLONG found = -1;
    while (st.currentEditUnit >= 0) {
        LONGLONG eu = 0, pos = 0;
        if (!OffsetOfEditUnit(table, st.currentEditUnit + 1, &eu, &pos)) return -1;
        // Positions have to grow with each unit. If the index repeats one, the loop could no
        // longer tell units apart, so it gives up; steps already taken remain in currentEditUnit.
        if (pos <= previous) {
            Log(4, "0x%x parser 0x%x next_ofs didn't change. not deriving packet timestamps",
                OwnerId(), SelfId());
            return -1;
        }
        found = pos;
        if (pos > filePos) break;
        previous = pos;
        ++st.currentEditUnit;
    }
    return st.currentEditUnit >= 0 ? found : -1;
}

// Fallback for clip-wrapped OP1a, where the position can be worked out from the data rate alone.
bool CMxfParser::OffsetWithoutIndex(StreamRecord& stream, LONGLONG editUnit, LONGLONG* outPos) {
    MxfFileState& st = *m_state;
    if (st.pattern != kOp1a || st.wrapping != MxfWrapping::Clip) return false;
    PartitionRecord* header = nullptr;
    for (auto& p : st.partitions)
        if (p->kind == MxfPartitionKind::Header) {
            header = p.get();
            break;
        }
    if (!header) return false;
    // The clip's value start when its KLV was seen; otherwise skip a key and
    // an 8-byte length.
    const LONGLONG base =
        header->firstEssenceValue ? header->firstEssenceValue : header->essenceOffset + 24;
    // Other kinds have no known fixed size per unit, so every edit unit maps to the start of the
    // clip.
    if (stream.kind != MxfStreamKind::Audio) {
        *outPos = base;
        return true;
    }
    auto* sound = dynamic_cast<MXF::CGenericSoundEssenceDescriptor*>(stream.descriptor);
    if (!sound || stream.editRate.num <= 0 || stream.editRate.den <= 0) return false;
    __int128 perEditUnit;
    // The wave descriptor is tried first because it is the more specific type and states a byte
    // rate. At 192000 bytes per second and 25 units per second a unit has 7680 bytes, so unit 10
    // lies 76800 behind the base.
    if (auto* wave = dynamic_cast<MXF::CWaveAudioDescriptor*>(sound)) {
        perEditUnit =
            static_cast<__int128>(wave->AvgBps) * stream.editRate.den / stream.editRate.num;
    } else {
        __int128 den = static_cast<__int128>(sound->AudioSamplingRate.den) * stream.editRate.num;
        if (den <= 0) return false;
        // Samples per unit times bytes per sample times channels: 48000 Hz at 25 units per second
        // is 1920 samples, and with 24 bits and 2 channels 1920 * 3 * 2 = 11520 bytes. The samples
        // are divided first, which keeps the result on a whole sample frame.
        perEditUnit = static_cast<__int128>(sound->AudioSamplingRate.num) * stream.editRate.den /
                      den * (sound->QuantizationBits / 8) * sound->ChannelCount;
    }
    if (perEditUnit > INT64_MAX) return false;
    __int128 pos = static_cast<__int128>(perEditUnit) * editUnit + base;
    if (pos < 0 || pos > INT64_MAX) return false;
    *outPos = static_cast<LONGLONG>(pos);
    return true;
}
