// Streams of the material package: tracks, source clips, descriptors and the
// wrapping of the essence.
#include "mxf_keys.h"
#include "mxfreader/mxf_parser.h"

#include <libavcodec/codec_id.h>

#include <algorithm>

using namespace MXF;

// Turns the metadata sets already held in m_state->closedSets into playable stream records.
// ResolveStreams follows each material track through its sequence, source clip, source package and
// source track to a descriptor, and a record is added once that chain holds. The records point at
// those sets, so the sets must outlive them. DetermineWrapping decides between frame and clip
// wrapping from the preface labels and must run before PlaceClipWrappedEssence, which acts on the
// result. FindCodecPrivateData reads the essence itself and needs the streams resolved first.
MXF::CMaterialPackage* CMxfParser::FindMaterialPackage() {
    if (!m_state) return nullptr;
    for (const SetEntry& e : m_state->closedSets)
        if (auto* p = dynamic_cast<CMaterialPackage*>(e.set)) return p;
    return nullptr;
}

MXF::CPreface* CMxfParser::FindPreface() {
    if (!m_state) return nullptr;
    for (const SetEntry& e : m_state->closedSets)
        if (auto* p = dynamic_cast<CPreface*>(e.set)) return p;
    return nullptr;
}

// Needs m_state to be set, unlike the two finders above. If two packages share a UMID, the first
// in closedSets wins.
CSourcePackage* CMxfParser::FindSourcePackage(const UMID& umid) {
    for (const SetEntry& e : m_state->closedSets)
        if (auto* p = dynamic_cast<CSourcePackage*>(e.set); p && p->PackageUID == umid) return p;
    return nullptr;
}

// ResolveStreams builds video for class 3 and audio for class 4; the other results give no stream.
// A label match wins over the components, which are looked at only when no row fits.
int CMxfParser::ClassifyDataDefinition(CSequence* sequence) {
    static constexpr struct {
        BYTE ul[16];
        int cls;
    } table[] = {
        {{0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x01, 0x03, 0x02, 0x02, 0x01, 0, 0, 0},
         3},
        {{0x80, 0x7D, 0x00, 0x60, 0x08, 0x14, 0x3E, 0x6F, 0x6F, 0x3C, 0x8C, 0xE1, 0x6C, 0xEF, 0x11,
          0xD2},
         3},
        {{0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x01, 0x03, 0x02, 0x02, 0x02, 0, 0, 0},
         4},
        {{0x80, 0x7D, 0x00, 0x60, 0x08, 0x14, 0x3E, 0x6F, 0x78, 0xE1, 0xEB, 0xE1, 0x6C, 0xEF, 0x11,
          0xD2},
         4},
        {{0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x01, 0x03, 0x02, 0x02, 0x03, 0, 0, 0},
         5},
        {{0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x01, 0x03, 0x02, 0x01, 0x10, 0, 0, 0},
         2},
    };
    for (const auto& row : table)
        if (MxfKeys::Match(sequence->DataDefinition.data(), row.ul, 16)) return row.cls;
    // The kind is passed as 0 here because dynamic_cast does the type test. One timecode component
    // is enough for class 1.
    for (const UID& ref : sequence->StructuralComponents)
        if (dynamic_cast<CTimecodeComponent*>(FindSetByUid(ref, 0))) return 1;
    return 0;
}

// Starts from an empty list, which destroys the old records, so StreamRecord pointers taken before
// this call dangle afterwards. A track that fails is logged and left out without stopping the
// others.
void CMxfParser::ResolveStreams(CMaterialPackage* package) {
    m_state->streams.clear();
    for (const UID& ref : package->Tracks) {
        // static_cast checks nothing at run time, so the kind argument is what guarantees the type
        // of the returned set.
        auto* track = static_cast<CTimelineTrack*>(FindSetByUid(ref, kTimelineTrack));
        if (!track) {
            Log(5, "0x%x parser 0x%x do not resolve material timeline track", OwnerId(), SelfId());
            continue;
        }
        auto* sequence = static_cast<CSequence*>(FindSetByUid(track->Sequence, kSequence));
        if (!sequence) {
            Log(5, "0x%x parser 0x%x could not resolve material track sequence strong ref",
                OwnerId(), SelfId());
            continue;
        }
        int cls = ClassifyDataDefinition(sequence);
        if (cls == 3 && !BuildStream(track, sequence, true))
            Log(4, "0x%x parser 0x%x could not parse video track sequence %d", OwnerId(), SelfId(),
                static_cast<int>(track->TrackID));
        else if (cls == 4 && !BuildStream(track, sequence, false))
            Log(4, "0x%x parser 0x%x could not parse audio track sequence %d", OwnerId(), SelfId(),
                static_cast<int>(track->TrackID));
    }
}

// Appends a record only after every check has passed, so a false return leaves the stream list
// unchanged. With several source clips, the last one resolved supplies the source package and
// start position.
bool CMxfParser::BuildStream(CTimelineTrack* track, CSequence* sequence, bool video) {
    CSourceClip* clip = nullptr;
    CSourcePackage* package = nullptr;
    CTimelineTrack* sourceTrack = nullptr;
    for (const UID& ref : sequence->StructuralComponents) {
        auto* c = static_cast<CSourceClip*>(FindSetByUid(ref, kSourceClip));
        // A component that is not a source clip is passed over, whereas a source clip whose
        // package is missing rejects the whole track.
        if (!c) continue;
        clip = c;
        package = FindSourcePackage(c->SourcePackageID);
        if (!package) {
            Log(1, "0x%x parser 0x%x Can't find Source Package", OwnerId(), SelfId());
            return false;
        }
        for (const UID& tref : package->Tracks) {
            auto* t = static_cast<CTimelineTrack*>(FindSetByUid(tref, kTimelineTrack));
            // An unresolved reference fails the stream only if it comes before the wanted track,
            // since the search stops at the match.
            if (!t) {
                Log(1, "0x%x parser 0x%x Can't find Source track %d in Source Package", OwnerId(),
                    SelfId(), static_cast<int>(c->SourceTrackID));
                return false;
            }
            if (t->TrackID == c->SourceTrackID) {
                sourceTrack = t;
                break;
            }
        }
        if (!sourceTrack)
            Log(1,
                video ? "0x%x parser 0x%x material track %d: no corresponding source track found"
                      : "0x%x parser 0x%x material track %d: no corresponding source track found\n",
                OwnerId(), SelfId(), static_cast<int>(track->TrackID));
    }
    if (!clip || !sourceTrack || !package) return false;
    // The source sequence only has to exist; duration is taken from the material sequence further
    // down.
    if (!FindSetByUid(sourceTrack->Sequence, kSequence)) return false;
    CFileDescriptor* descriptor = ResolveDescriptor(package, sourceTrack->TrackID);
    if (!descriptor) {
        Log(5, "0x%x parser 0x%x could not resolve video descriptor strong ref", OwnerId(),
            SelfId());
        return false;
    }
    if (video && !dynamic_cast<CGenericPictureEssenceDescriptor*>(descriptor)) return false;
    // Every later division by these happens without further checks.
    if (track->EditRate.num <= 0 || track->EditRate.den <= 0) return false;
    if (!video) {
        // The limits apply only to a generic sound descriptor; an audio track with another
        // descriptor type passes without them.
        auto* sound = dynamic_cast<CGenericSoundEssenceDescriptor*>(descriptor);
        if (sound && (sound->ChannelCount == 0 || sound->ChannelCount > 1024 ||
                      sound->QuantizationBits < 8 || sound->QuantizationBits > 64 ||
                      sound->AudioSamplingRate.num <= 0 || sound->AudioSamplingRate.den <= 0))
            return false;
    }
    auto s = std::make_unique<StreamRecord>();
    s->kind = video ? MxfStreamKind::Video : MxfStreamKind::Audio;
    // The id is that of the source track, which also selected the descriptor, while the edit rate
    // comes from the material track.
    s->trackId = static_cast<int>(sourceTrack->TrackID);
    s->sourcePackage = package;
    s->descriptor = descriptor;
    s->sourceTrack = sourceTrack;
    s->startPosition = static_cast<LONGLONG>(clip->StartPosition);
    s->editRate = track->EditRate;
    // The time base is the inverted edit rate: 30000/1001 becomes 1001/30000 seconds per unit.
    s->timeBase = {track->EditRate.den, track->EditRate.num};
    // An absent duration becomes 0, and large ones are capped, so 3000000000 edit units become
    // 2147483647.
    s->duration = sequence->Duration
                      ? static_cast<LONGLONG>(std::min<uint64_t>(sequence->Duration.v, INT32_MAX))
                      : 0;
    m_state->streams.push_back(std::move(s));
    return true;
}

// Picks the descriptor that describes the given source track, or null, which makes BuildStream
// give up.
CFileDescriptor* CMxfParser::ResolveDescriptor(CSourcePackage* package, uint32_t trackId) {
    CInterChangeObject* set = FindSetByUid(package->Descriptor, 0);
    if (!set) return nullptr;
    if (auto* multiple = dynamic_cast<CMultipleDescriptor*>(set)) {
        for (const UID& ref : multiple->SubDescriptorUIDs) {
            auto* sub = dynamic_cast<CFileDescriptor*>(FindSetByUid(ref, 0));
            if (!sub) {
                Log(1, "0x%x parser 0x%x could not resolve sub descriptor strong ref", OwnerId(),
                    SelfId());
                continue;
            }
            // A sub descriptor without a linked track id never matches, even under OP-Atom.
            if (sub->LinkedTrackID && sub->LinkedTrackID.v == trackId) return sub;
        }
        return nullptr;
    }
    if (auto* file = dynamic_cast<CFileDescriptor*>(set)) {
        // Under OP-Atom a lone file descriptor is accepted whatever track it links to; other
        // patterns need the ids to agree.
        if (m_state->pattern == kOpAtom ||
            (file->LinkedTrackID && file->LinkedTrackID.v == trackId))
            return file;
        return nullptr;
    }
    Log(1, "0x%x parser 0x%x could not resolve sub descriptor strong ref", OwnerId(), SelfId());
    return nullptr;
}

// Returns 1 for frame and 2 for clip wrapping; DetermineWrapping counts neither 0 nor 3. Which
// label byte decides depends on the container type, and some types have a fixed answer. For type
// 6, a byte 14 of 3 gives 1 and a 4 gives 2.
int CMxfParser::WrappingOfContainer(int ecType, const BYTE* label) {
    switch (ecType) {
        case 2:
            return label[15] == 1 ? 1 : label[15] == 2 ? 2 : 0;
        case 3:
        case 11:
            return 1;
        case 4:
        case 7:
        case 15:
        case 16:
            return label[15] == 1 ? 1 : label[15] == 2 ? 2 : 3;
        case 6:
            return (label[14] == 1 || label[14] == 3)   ? 1
                   : (label[14] == 2 || label[14] == 4) ? 2
                                                        : 3;
        case 8:
        case 9:
            return 2;
        case 10:
            return label[14] == 1 ? 1 : label[14] == 2 ? 2 : 3;
        case 12:
        case 17:
        case 18:
            return label[14] == 1 ? 1 : label[14] == 2 ? 2 : 0;
        default:
            return 0;
    }
}

// Without a preface the wrapping keeps its earlier value.
void CMxfParser::DetermineWrapping() {
    CPreface* preface = FindPreface();
    if (!preface) return;
    int frame = 0, clip = 0;
    for (const UL& label : preface->EssenceContainers) {
        int e = LookupEssenceContainer(label.data(), nullptr);
        if (e == 0) continue;
        // Type 1 counts as frame wrapped here because WrappingOfContainer would return 0 for it.
        int w = e == 1 ? 1 : WrappingOfContainer(e, label.data());
        if (w == 1)
            ++frame;
        else if (w == 2)
            ++clip;
    }
    // The patterns break ties in opposite ways. One frame and one clip label give Clip under OP1a
    // but Frame under OP-Atom; with no votes at all, OP1a falls back to Frame and OP-Atom to Clip.
    if (m_state->pattern == kOp1a)
        m_state->wrapping = (clip >= frame && clip > 0) ? MxfWrapping::Clip : MxfWrapping::Frame;
    else if (m_state->pattern == kOpAtom)
        m_state->wrapping = (frame >= clip && frame > 0) ? MxfWrapping::Frame : MxfWrapping::Clip;
    else
        m_state->wrapping = MxfWrapping::Unknown;
}

void CMxfParser::PlaceClipWrappedEssence() {
    // A clip-wrapped container holds its essence in one KLV; edit-unit
    // offsets count from the value, as they do under OP-Atom.
    if (m_state->pattern != kOp1a || m_state->wrapping != MxfWrapping::Clip) return;
    for (auto& p : m_state->partitions) {
        // Partitions without a body stream or a located first essence element keep their offsets.
        if (p->BodySID == 0 || p->firstEssenceValue == 0) continue;
        p->essenceOffset = p->firstEssenceValue;
        p->essenceLength = p->firstEssenceLength;
    }
}

namespace {

// Parameter-set NAL units (SPS, PPS) of an Annex B access unit, each behind
// a three-byte start code and running to the next start code, the way
// FFmpeg's decoders take them as extradata.
std::vector<BYTE> ParameterSets(const BYTE* data, size_t size) {
    std::vector<BYTE> out;
    // Returns size when no start code is left, so the result also serves as the end of the last
    // unit.
    auto nextStart = [&](size_t from) -> size_t {
        for (size_t k = from; k + 3 <= size; ++k)
            if (data[k] == 0 && data[k + 1] == 0 && data[k + 2] == 1) return k;
        return size;
    };
    // A four-byte start code is matched at its second zero. In 00 00 00 01 67 AA 00 00 00 01 68 BB
    // the first match is at 1 and the next at 7, so the copied unit is 67 AA 00, with a trailing
    // zero that Annex B permits.
    for (size_t i = nextStart(0); i < size;) {
        const size_t nal = i + 3;
        const size_t next = nextStart(nal);
        if (nal < size) {
            // The low five bits hold the unit type: 0x67 gives 7 (SPS) and 0x68 gives 8 (PPS).
            // Types such as 6 or 9 are skipped without ending the scan.
            int type = data[nal] & 0x1F;
            if (type == 7 || type == 8) {
                static constexpr BYTE code[3] = {0, 0, 1};
                out.insert(out.end(), code, code + 3);
                out.insert(out.end(), data + nal, data + next);
            } else if (type >= 1 && type <= 5) {
                break;  // parameter sets precede the first slice
            }
        }
        i = next;
    }
    return out;
}

}  // namespace

void CMxfParser::FindCodecPrivateData() {
    // Only H.264 streams carry their parameter sets in the essence; the
    // splitter wants them up front.
    std::vector<StreamRecord*> avc;
    for (auto& s : m_state->streams) {
        MxfEssenceContainerRow row;
        // row is read only after the lookup has succeeded, and BuildStream guarantees a non-null
        // descriptor.
        if (s->kind == MxfStreamKind::Video &&
            LookupEssenceContainer(s->descriptor->EssenceContainer.data(), &row) &&
            row.engine == AV_CODEC_ID_H264)
            avc.push_back(s.get());
    }
    if (avc.empty()) return;
    LONGLONG start = 0;
    for (auto& p : m_state->partitions)
        if (p->BodySID != 0 && p->essenceOffset > 0) {
            start = p->essenceOffset;
            break;
        }
    // The stream is shared with the rest of the parser, so its position is saved here and put back
    // after the loop.
    LONGLONG resume = m_stream->Tell();
    if (start <= 0 || m_stream->Seek(start, 0) < 0) return;
    // These bounds limit the work: at most 64 KLVs are visited, and a value above 4194304 bytes is
    // stepped over unread. The size limit also keeps the int casts below in range.
    constexpr int kMaxKlvs = 64;
    constexpr LONGLONG kMaxBytes = 4 << 20;
    for (int i = 0; i < kMaxKlvs && !avc.empty(); ++i) {
        KlvHeader klv;
        if (!ReadKlv(&klv)) break;
        LONGLONG valueStart = m_stream->Tell();
        if (MxfKeys::IsEssence(klv.key) && klv.length > 0 && klv.length <= kMaxBytes) {
            if (StreamRecord* s = FindStreamByTrackNumber(klv.key)) {
                auto it = std::find(avc.begin(), avc.end(), s);
                if (it != avc.end()) {
                    std::vector<BYTE> data(static_cast<size_t>(klv.length));
                    // A short read ends the search with break, not return, so the saved position
                    // is still restored.
                    if (m_stream->Read(data.data(), static_cast<int>(data.size())) !=
                        static_cast<int>(data.size()))
                        break;
                    s->codecPrivate = ParameterSets(data.data(), data.size());
                    // Each stream gets one attempt: it is dropped after its first essence element
                    // even if no parameter sets were found, leaving codecPrivate empty.
                    avc.erase(it);
                }
            }
        }
        // The seek counts from the value start because the value may or may not have been read.
        // Testing the length against the remaining range first keeps the sum from overflowing.
        if (klv.length > INT64_MAX - valueStart || m_stream->Seek(valueStart + klv.length, 0) < 0)
            break;
    }
    m_stream->Seek(resume, 0);
}
