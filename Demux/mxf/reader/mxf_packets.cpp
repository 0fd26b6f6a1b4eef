// Packet reading (KLV by KLV, or edit unit by edit unit through the index)
// and seeking.
#include "mxf_keys.h"
#include "mxf_no_throw.h"
#include "mxfreader/mxf_parser.h"
#include "mxfreader/mxf_result.h"

#include <algorithm>
#include <cmath>
#include <numeric>

using namespace MXF;

namespace {

constexpr struct {
    int num, den;
    int cycle[6];
} kSamplesPerFrame[] = {
    {1001, 24000, {2002, 0, 0, 0, 0, 0}},
    {1, 24, {2000, 0, 0, 0, 0, 0}},
    {1001, 30000, {1602, 1601, 1602, 1601, 1602, 0}},
    {1001, 60000, {801, 801, 801, 801, 800, 0}},
    {1, 25, {1920, 0, 0, 0, 0, 0}},
    {1, 50, {960, 0, 0, 0, 0, 0}},
};

LONGLONG RoundHalfAway(double v) {
    double r = std::round(v);
    if (!(r > -9.2e18 && r < 9.2e18)) return 0;
    return static_cast<LONGLONG>(r);
}

LONGLONG ToTime(LONGLONG count, int32_t num, int32_t den) {
    // count units of den/num seconds in 100 ns, truncated toward zero.
    if (num <= 0 || den <= 0) return 0;
    double t = static_cast<double>(count) * 1e7 * den / num;
    if (!(t > -9.2e18 && t < 9.2e18)) return 0;
    return static_cast<LONGLONG>(t);
}

int TemporalReference(const BYTE* data, LONG size) {
    for (LONG i = 0; i + 5 < size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0) {
            int type = (data[i + 5] >> 3) & 7;
            if (type >= 1 && type <= 3) return data[i + 4] * 4 + (data[i + 5] >> 6);
        }
    }
    return 0;
}

}  // namespace

LONGLONG CMxfParser::EditUnitTime(LONGLONG position, const Rational& editRate) {
    return ToTime(position, editRate.num, editRate.den);
}

const int* CMxfParser::GetSamplesPerFrame(const Rational& tb, int* count, CMxfParser* log) {
    const int* found = nullptr;
    for (const auto& row : kSamplesPerFrame)
        if (static_cast<int64_t>(tb.num) * row.den == static_cast<int64_t>(tb.den) * row.num) {
            found = row.cycle;
            break;
        }
    if (!found && tb.den != 0) {
        double t = static_cast<double>(tb.num) / tb.den;
        for (const auto& row : kSamplesPerFrame)
            if (std::fabs(t - static_cast<double>(row.num) / row.den) < 0.0001) {
                if (log)
                    log->Log(
                        3,
                        "0x%x parser 0x%x %d/%d input time base matched %d/%d container time base",
                        log->OwnerId(), log->SelfId(), tb.num, tb.den, row.num, row.den);
                found = row.cycle;
                break;
            }
    }
    if (!found) return nullptr;
    int n = 0;
    while (n < 6 && found[n] != 0) ++n;
    *count = n;
    return found;
}

StreamRecord* CMxfParser::FindStreamByTrackNumber(const BYTE* key) {
    uint32_t number =
        (uint32_t(key[12]) << 24) | (uint32_t(key[13]) << 16) | (uint32_t(key[14]) << 8) | key[15];
    for (auto& s : m_state->streams)
        if (s->sourceTrack && s->sourceTrack->TrackNumber == number) return s.get();
    if (m_state->pattern == kOpAtom && m_state->streams.size() == 1)
        return m_state->streams.front().get();
    return nullptr;
}

bool CMxfParser::ReadD10Aes3(MxfSample* sample, LONGLONG length,
                             const CGenericSoundEssenceDescriptor& d) {
    const uint32_t channels = d.ChannelCount;
    // SMPTE 331M stores 8 channels of 4 bytes per sample.
    if (length > 61444 || length > sample->capacity || channels == 0 || channels > 8) return false;
    const int size = static_cast<int>(length);
    if (m_stream->Read(sample->data, size) != size) return false;
    BYTE* data = sample->data;
    int in = 4;
    int out = 0;
    const int words = static_cast<int>(channels) * 4;
    while (size - in >= words) {
        for (uint32_t c = 0; c < channels; ++c) {
            const BYTE* w = data + in + 4 * c;
            uint32_t v = uint32_t(w[0]) | (uint32_t(w[1]) << 8) | (uint32_t(w[2]) << 16) |
                         (uint32_t(w[3]) << 24);
            if (d.QuantizationBits == 24) {
                v >>= 4;
                data[out++] = static_cast<BYTE>(v);
                data[out++] = static_cast<BYTE>(v >> 8);
                data[out++] = static_cast<BYTE>(v >> 16);
            } else {
                v >>= 12;
                data[out++] = static_cast<BYTE>(v);
                data[out++] = static_cast<BYTE>(v >> 8);
            }
        }
        in += 32;
    }
    sample->length = out;
    return true;
}

bool CMxfParser::SetAudioTimes(MxfSample* sample, StreamRecord& s) {
    auto* sound = dynamic_cast<CGenericSoundEssenceDescriptor*>(s.descriptor);
    if (!sound) return false;
    LONGLONG bytesPerSample =
        static_cast<LONGLONG>(sound->QuantizationBits / 8) * sound->ChannelCount;
    if (bytesPerSample <= 0) return false;
    LONGLONG count = sample->length / bytesPerSample;
    const Rational& r = sound->AudioSamplingRate;
    sample->start = ToTime(s.audioSamplePosition, r.num, r.den);
    s.audioSamplePosition =
        s.audioSamplePosition > INT64_MAX - count ? INT64_MAX : s.audioSamplePosition + count;
    sample->stop = ToTime(s.audioSamplePosition, r.num, r.den);
    sample->timeSet = true;
    // Every PCM packet can start playback.
    sample->syncPoint = true;
    sample->preroll = sample->start < 0;
    return true;
}

bool CMxfParser::InLastIndexedEditUnit(LONGLONG klvOffset) {
    // The next edit unit of the last one cannot be mapped, but the last one
    // itself still has its index entry.
    IndexTableRecord& t = *m_state->indexTables.front();
    LONGLONG cur = m_state->currentEditUnit;
    if (cur < 0 || cur >= static_cast<LONGLONG>(t.pts.size())) return false;
    LONGLONG eu = 0, pos = 0;
    return OffsetOfEditUnit(t, cur, &eu, &pos) && eu == cur && pos <= klvOffset;
}

bool CMxfParser::SetVideoTimes(MxfSample* sample, StreamRecord& s, LONGLONG editUnit,
                               bool useIndex) {
    LONGLONG p = editUnit;
    bool key = true;
    if (useIndex && !m_state->indexTables.empty()) {
        IndexTableRecord& t = *m_state->indexTables.front();
        if (editUnit >= 0 && editUnit < static_cast<LONGLONG>(t.pts.size()) &&
            t.pts[static_cast<size_t>(editUnit)] != kMxfNoPts)
            p = t.pts[static_cast<size_t>(editUnit)];
        // Only key frames are sync points when the index tells them apart.
        if (editUnit >= 0 && editUnit < static_cast<LONGLONG>(t.keyFrames.size()))
            key = t.keyFrames[static_cast<size_t>(editUnit)].keyFrame;
    }
    sample->start = EditUnitTime(p, s.editRate);
    sample->stop = EditUnitTime(p + 1, s.editRate);
    sample->timeSet = true;
    sample->syncPoint = key;
    sample->preroll = sample->start < 0;
    return true;
}

HRESULT CMxfParser::ReadPacket(MxfSample* sample, StreamRecord** stream) {
    *stream = nullptr;
    if (!m_state || !m_stream || !sample) return MXF_E_FAIL;
    sample->length = 0;
    sample->timeSet = false;
    return MxfNoThrow([&] {
        if (m_state->pattern == kOpAtom) return ReadEditUnits(sample, stream);
        if (m_state->wrapping == MxfWrapping::Clip && m_bPreciseSeek)
            return m_state->pattern == kOp1a ? ReadEditUnits(sample, stream) : MXF_S_OK;
        return ReadKlvPacket(sample, stream);
    });
}

HRESULT CMxfParser::ReadKlvPacket(MxfSample* sample, StreamRecord** stream) {
    MxfFileState& st = *m_state;
    // A source that fails to read ends the loop with an error, not as data end.
    auto endOfData = [&]() { return m_stream->Error() ? MXF_E_FAIL : MXF_S_OK; };
    bool haveVideo = false;
    for (auto& s : st.streams) haveVideo |= s->selected && s->kind == MxfStreamKind::Video;
    for (;;) {
        if (m_stream->AtEnd()) return endOfData();
        KlvHeader klv;
        if (!ReadKlv(&klv)) return endOfData();
        LONGLONG valueStart = m_stream->Tell();
        if (klv.length > INT64_MAX - valueStart) return endOfData();
        LONGLONG klvEnd = valueStart + klv.length;
        if (MxfKeys::Match(klv.key, MxfKeys::kEncryptedTriplet, 16, false)) {
            Log(4, "0x%x parser 0x%x Encounter encrypted triplet key. need to do!! ", OwnerId(),
                SelfId());
            return MXF_S_OK;
        }
        StreamRecord* s = MxfKeys::IsEssence(klv.key) ? FindStreamByTrackNumber(klv.key) : nullptr;
        bool wanted = s && klv.length > 0 && s->selected && !s->skip &&
                      (s->kind == MxfStreamKind::Video || s->kind == MxfStreamKind::Audio);
        // Playback after a start or seek begins with video, when there is any.
        if (wanted && s->kind == MxfStreamKind::Audio && sample->discontinuity &&
            st.pattern != kOpAtom && haveVideo)
            wanted = false;
        if (!wanted) {
            if (m_stream->Seek(klvEnd, 0) < 0) return endOfData();
            continue;
        }
        if (s->kind == MxfStreamKind::Video) {
            LONGLONG next = AdvanceEditUnitTo(klv.offset);
            LONGLONG size = klv.length;
            if (next >= 0 && next < klvEnd && st.pattern == kOp1a) {
                Log(4,
                    "0x%x parser 0x%x KLV for edit unit %i extends into next edit unit - OPAtom "
                    "misinterpreted as OP1a?",
                    OwnerId(), SelfId(), static_cast<int>(st.currentEditUnit));
                size = next - valueStart;
            }
            if (size <= 0 || size > sample->capacity) return MXF_E_FAIL;
            if (m_stream->Read(sample->data, static_cast<int>(size)) != size) return MXF_E_FAIL;
            sample->length = static_cast<LONG>(size);
            int tref = TemporalReference(sample->data, sample->length);
            bool useIndex =
                !st.indexTables.empty() && (next >= 0 || InLastIndexedEditUnit(klv.offset));
            LONGLONG p = st.currentEditUnit;
            if (!useIndex && m_bMpeg2) {
                if (tref == 0) m_gopBase = st.currentEditUnit;
                p = m_gopBase + tref;
            }
            SetVideoTimes(sample, *s, useIndex ? st.currentEditUnit : p, useIndex);
            *stream = s;
            ++st.currentEditUnit;
            if (sample->discontinuity && !useIndex) m_stream->Seek(klvEnd, 0);
            return MXF_S_OK;
        }
        if (klv.length > sample->capacity) return MXF_E_FAIL;
        auto* sound = dynamic_cast<CGenericSoundEssenceDescriptor*>(s->descriptor);
        if (!sound) return MXF_E_FAIL;
        if (klv.key[12] == 0x06 && klv.key[13] == 0x01 && klv.key[14] == 0x10) {
            if (!ReadD10Aes3(sample, klv.length, *sound)) {
                Log(4, "0x%x parser 0x%x read D-10 aes3 frame error", OwnerId(), SelfId());
                return MXF_E_FAIL;
            }
        } else {
            if (m_stream->Read(sample->data, static_cast<int>(klv.length)) != klv.length)
                return MXF_E_FAIL;
            sample->length = static_cast<LONG>(klv.length);
        }
        if (!SetAudioTimes(sample, *s)) return MXF_E_FAIL;
        *stream = s;
        return MXF_S_OK;
    }
}

HRESULT CMxfParser::ReadEditUnits(MxfSample* sample, StreamRecord** stream) {
    MxfFileState& st = *m_state;
    StreamRecord* s = nullptr;
    for (auto& r : st.streams)
        if (r->selected && r->kind == MxfStreamKind::Video) {
            s = r.get();
            break;
        }
    if (!s)
        for (auto& r : st.streams)
            if (r->selected && r->kind == MxfStreamKind::Audio) {
                s = r.get();
                break;
            }
    if (!s) {
        Log(2, "0x%x parser 0x%x no select video or audio track.", OwnerId(), SelfId());
        return MXF_E_FAIL;
    }
    *stream = s;
    IndexTableRecord* table = st.indexTables.empty() ? nullptr : st.indexTables.front().get();
    if (!table && st.pattern == kOpAtom) {
        Log(2, "0x%x parser 0x%x no find op-atom index table.", OwnerId(), SelfId());
        return MXF_E_FAIL;
    }
    LONGLONG e = st.currentEditUnit;
    if (e >= s->duration) {
        s->skip = true;
        return MXF_S_OK;
    }
    LONGLONG n = 1;
    // Sound in sample-rate edit units goes out 1920 samples at a time.
    if (s->kind == MxfStreamKind::Audio && st.pattern == kOpAtom &&
        s->editRate.num / s->editRate.den >= 1000)
        n = 1920;
    n = std::min(n, s->duration - e);
    LONGLONG eu = 0, position = 0, next = 0;
    auto offsetOf = [&](LONGLONG unit, LONGLONG* pos) {
        return table ? OffsetOfEditUnit(*table, unit, &eu, pos) : OffsetWithoutIndex(*s, unit, pos);
    };
    if (!offsetOf(e, &position)) return MXF_E_FAIL;
    if (!offsetOf(e + n, &next)) {
        if (!table) {
            Log(4, "0x%x parser 0x%x Unable to compute the size of the %lld editunit pos",
                OwnerId(), SelfId(), static_cast<long long>(e + n));
            return MXF_E_FAIL;
        }
        next = EssenceEnd(table->segments.front()->BodySID);
        if (next <= 0) {
            Log(4, "0x%x parser 0x%x Unable to compute the size of the last packet", OwnerId(),
                SelfId());
            return MXF_E_FAIL;
        }
    }
    LONGLONG size = next - position;
    if (size < 1) {
        Log(4, "0x%x parser 0x%x find bad size: %i", OwnerId(), SelfId(), static_cast<int>(size));
        return MXF_E_FAIL;
    }
    if (size > sample->capacity) return MXF_E_FAIL;
    if (m_stream->Seek(position, 0) < 0) return MXF_E_FAIL;
    if (m_stream->Read(sample->data, static_cast<int>(size)) != size) return MXF_E_FAIL;
    sample->length = static_cast<LONG>(size);
    if (s->kind == MxfStreamKind::Audio) {
        if (!SetAudioTimes(sample, *s)) return MXF_E_FAIL;
    } else {
        SetVideoTimes(sample, *s, e, table != nullptr);
        if (sample->discontinuity && !table) m_stream->Seek(next, 0);
    }
    st.currentEditUnit = e + n;
    if (s->kind == MxfStreamKind::Audio && !ComputeAudioSamplePositions()) return MXF_E_FAIL;
    return MXF_S_OK;
}

bool CMxfParser::ComputeAudioSamplePositions() {
    const LONGLONG e = m_state->currentEditUnit;
    for (auto& sp : m_state->streams) {
        StreamRecord& s = *sp;
        if (s.kind != MxfStreamKind::Audio) continue;
        auto* sound = dynamic_cast<CGenericSoundEssenceDescriptor*>(s.descriptor);
        if (!sound) return false;
        const Rational& t = s.timeBase;
        const Rational& r = sound->AudioSamplingRate;
        int len = 0;
        const int* cycle = nullptr;
        if (r.den > 0 && r.num / r.den == 48000) cycle = GetSamplesPerFrame(t, &len, this);
        if (cycle && len > 1 && !s.audioCycleRead) {
            // Muxers disagree on where the short edit unit stands; the file's
            // own audio decides when its first cycle can be read.
            s.audioCycleRead = true;
            std::vector<int> own;
            if (ReadAudioCycle(s, len, &own) && std::accumulate(own.begin(), own.end(), 0) ==
                                                    std::accumulate(cycle, cycle + len, 0))
                s.audioCycle = std::move(own);
        }
        if (cycle && static_cast<int>(s.audioCycle.size()) == len) cycle = s.audioCycle.data();
        if (cycle) {
            if (len == 0) {
                Log(1, "0x%x parser 0x%x Frame size is zero,compute sample count error!", OwnerId(),
                    SelfId());
                s.audioSamplePosition = 0;
                continue;
            }
            LONGLONG sum = 0;
            for (int i = 0; i < len; ++i) sum += cycle[i];
            __int128 pos = static_cast<__int128>(e / len) * sum;
            for (int i = 0; i < e % len; ++i) pos += cycle[i];
            s.audioSamplePosition = pos > INT64_MAX ? INT64_MAX : static_cast<LONGLONG>(pos);
            continue;
        }
        __int128 num = static_cast<__int128>(t.num) * r.num;
        __int128 den = static_cast<__int128>(t.den) * r.den;
        if (den <= 0) {
            s.audioSamplePosition = 0;
            continue;
        }
        __int128 pos = static_cast<__int128>(e) * num / den;
        s.audioSamplePosition = pos > INT64_MAX   ? INT64_MAX
                                : pos < INT64_MIN ? INT64_MIN
                                                  : static_cast<LONGLONG>(pos);
        if (num % den != 0)
            Log(3,
                "0x%x parser 0x%x seeking detected on stream #%d with time base (%d/%d) and sample "
                "rate (%d/%d), "
                "audio pts won't be accurate",
                OwnerId(), SelfId(), s.trackId, t.num, t.den, r.num, r.den);
    }
    return true;
}

bool CMxfParser::ReadAudioCycle(StreamRecord& s, int count, std::vector<int>* cycle) {
    MxfFileState& st = *m_state;
    auto* sound = dynamic_cast<CGenericSoundEssenceDescriptor*>(s.descriptor);
    if (st.indexTables.empty() || st.pattern == kOpAtom || !sound || !s.sourceTrack) return false;
    const LONGLONG bytesPerSample =
        static_cast<LONGLONG>(sound->QuantizationBits / 8) * sound->ChannelCount;
    if (bytesPerSample <= 0) return false;
    IndexTableRecord& table = *st.indexTables.front();
    const LONGLONG kept = m_stream->Tell();
    constexpr int kMaxElements = 16;  // elements looked at per edit unit
    bool ok = true;
    for (int unit = 0; unit < count && ok; ++unit) {
        LONGLONG eu = 0, position = 0, next = 0;
        ok = OffsetOfEditUnit(table, unit, &eu, &position) && eu == unit &&
             m_stream->Seek(position, 0) >= 0;
        if (!ok) break;
        if (!OffsetOfEditUnit(table, unit + 1, &eu, &next) || eu != unit + 1) next = INT64_MAX;
        int samples = -1;
        for (int i = 0; i < kMaxElements && samples < 0; ++i) {
            KlvHeader klv;
            if (!ReadKlv(&klv) || klv.offset >= next) break;
            const LONGLONG valueStart = m_stream->Tell();
            if (MxfKeys::IsEssence(klv.key) && FindStreamByTrackNumber(klv.key) == &s) {
                const bool aes3 = klv.key[12] == 0x06 && klv.key[13] == 0x01 && klv.key[14] == 0x10;
                // AES3 elements: a 4-byte header, then 8 channels of 4 bytes a sample.
                const LONGLONG n = aes3 ? (klv.length - 4) / 32 : klv.length / bytesPerSample;
                if (n > 0 && n < 1 << 20) samples = static_cast<int>(n);
                break;
            }
            if (klv.length > INT64_MAX - valueStart ||
                m_stream->Seek(valueStart + klv.length, 0) < 0)
                break;
        }
        ok = samples > 0;
        if (ok) cycle->push_back(samples);
    }
    m_stream->Seek(kept, 0);
    return ok;
}

LONGLONG CMxfParser::SearchKeyFrame(IndexTableRecord& table, LONGLONG position, int flags) {
    const LONGLONG n = static_cast<LONGLONG>(table.keyFrames.size());
    if (n == 0) return -1;
    auto eu = [&](LONGLONG i) { return table.keyFrames[static_cast<size_t>(i)].editUnit; };
    LONGLONG a = -1, b = n;
    if (eu(n - 1) < position) a = n - 1;
    while (b - a > 1) {
        LONGLONG m = (a + b) / 2;
        if (eu(m) >= position) b = m;
        if (eu(m) <= position) a = m;
    }
    LONGLONG m = (flags & 1) ? a : b;
    if (!(flags & 4)) {
        if (!(flags & 1)) {
            while (m < n && !table.keyFrames[static_cast<size_t>(m)].keyFrame) ++m;
            if (m >= n) return -1;
        } else {
            // A time before every key frame shows starts at the first one.
            LONGLONG earliest = -1;
            for (;; --m) {
                if (m < 0) return earliest;
                if (!table.keyFrames[static_cast<size_t>(m)].keyFrame) continue;
                earliest = m;
                if (static_cast<LONGLONG>(table.pts.size()) != n) {
                    Log(5,
                        "0x%x parser 0x%x Found open gop,but has not enough pts table.k frame is "
                        "%d",
                        OwnerId(), SelfId(), static_cast<int>(m));
                    break;
                }
                if (table.pts[static_cast<size_t>(m)] <= position) break;
                Log(5, "0x%x parser 0x%x Found open gop,seek to previous key frame", OwnerId(),
                    SelfId());
            }
        }
    }
    if (m >= n || m < 0) return -1;
    return m;
}

void CMxfParser::RescaleStreamPositions(const StreamRecord& seeking, LONGLONG position) {
    for (auto& s : m_state->streams) {
        double num = static_cast<double>(s->timeBase.den) * seeking.timeBase.num;
        double den = static_cast<double>(s->timeBase.num) * seeking.timeBase.den;
        s->seekPosition = den != 0 ? RoundHalfAway(static_cast<double>(position) * num / den) : 0;
    }
}

void CMxfParser::ClearSkipFlags() {
    if (!m_state) return;
    for (auto& s : m_state->streams)
        if (s->selected) s->skip = false;
}

HRESULT CMxfParser::Seek(LONGLONG position, int flags, int trackId) {
    return MxfNoThrow([&] { return SeekOnce(position, flags, trackId) ? MXF_S_OK : MXF_E_FAIL; });
}

bool CMxfParser::SeekOnce(LONGLONG position, int flags, int trackId) {
    if (!m_state || !m_stream) return false;
    StreamRecord* s = nullptr;
    for (auto& r : m_state->streams)
        if (r->trackId == trackId) {
            s = r.get();
            break;
        }
    if (!s) return false;
    // Edit units beyond 32 bits are outside what any file here holds.
    position = std::clamp<LONGLONG>(position, 0, INT32_MAX);
    if (!m_state->indexTables.empty()) {
        IndexTableRecord& table = *m_state->indexTables.front();
        if (!table.keyFrames.empty()) {
            position = SearchKeyFrame(table, position, flags);
            if (position < 0) return false;
        } else if (position > s->duration - 1) {
            position = std::max<LONGLONG>(s->duration - 1, 0);
        }
        LONGLONG eu = 0, filePos = 0;
        if (!OffsetOfEditUnit(table, position, &eu, &filePos)) return false;
        if (m_stream->Seek(filePos, 0) < 0) return false;
        RescaleStreamPositions(*s, eu);
        m_state->currentEditUnit = eu;
    } else {
        const Rational& er = s->editRate;
        double seconds = RoundHalfAway(static_cast<double>(position) * er.den / er.num);
        double duration = RoundHalfAway(static_cast<double>(s->duration) * er.den / er.num);
        double rate = 0;
        if (duration > 0) {
            rate = 8.0 * static_cast<double>(m_stream->Size()) / duration;
        } else if (s->kind == MxfStreamKind::Video) {
            auto* mpeg = dynamic_cast<CMPEG2VideoDescriptor*>(s->descriptor);
            if (!mpeg) return false;
            rate = mpeg->BitRate ? mpeg->BitRate.v : 0;
        } else {
            auto* wave = dynamic_cast<CWaveAudioDescriptor*>(s->descriptor);
            if (!wave) return false;
            double bps = wave->AvgBps;
            if (bps == 0 && wave->AudioSamplingRate.den > 0)
                bps = static_cast<double>(wave->AudioSamplingRate.num) /
                      wave->AudioSamplingRate.den * wave->BlockAlign;
            rate = bps * 8;
        }
        double filePos = rate / 8 * seconds;
        if (!(filePos >= 0 && filePos < 9.2e18) ||
            m_stream->Seek(static_cast<LONGLONG>(filePos), 0) < 0)
            return false;
        RescaleStreamPositions(*s, position);
        m_state->currentEditUnit = position;
    }
    return ComputeAudioSamplePositions();
}
