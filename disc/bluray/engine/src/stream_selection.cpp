// Stream selection: which of a play item's streams play, from the player's
// capabilities and language preferences in the registers.
#include <cstring>

#include "engine_context.h"
#include "registers.h"

namespace {

// Fills the player's stream-number registers for a play item. BDNAV_SelectStreams runs when
// streams are chosen for an item, and BDNAV_ChangeStream handles a request for one stream; both
// work through the same scans and checks. A selection keeps the current number while it still
// qualifies, and otherwise tries passes of falling strictness, taking the first entry that meets
// one. Order matters, because secondary audio depends on the primary audio and secondary video
// already chosen, and the display mode depends on the graphics number. Stream numbers count from
// 1, while lists and cross-references count from 0.
enum : uint32_t { kLanguageOnly = 1u << 16, kPipValid = 1u << 30, kSecondaryVideoShown = 1u << 31 };

// Turns a 1-based stream number into a list entry. Number 0 gives null without touching the list,
// so number - 1 cannot wrap.
const StnStream* Entry(SeqArray* list, uint32_t number) {
    return number ? reinterpret_cast<const StnStream*>(A_GetAt(list, number - 1)) : nullptr;
}

// The 2-bit capability field of a coding type, or -1 when it has none.
int AudioField(const BdnavRegisters* r, const StreamAttributes& a) {
    int shift;
    switch (a.stream_coding_type) {
        case kCodingLpcm:
            // LPCM has two fields, picked by the low nibble of the first attribute byte: 5 reads
            // bits 2-3, anything else reads bits 0-1.
            shift = (a.stored[0] & 0x0F) == 5 ? 2 : 0;
            break;
        case kCodingAc3:
        case kCodingEac3:
        case kCodingSecondaryEac3:
            shift = 4;
            break;
        case kCodingDts:
        case kCodingDtsHd:
        case kCodingSecondaryDtsHd:
            shift = 8;
            break;
        case kCodingTrueHd:
            shift = 12;
            break;
        default:
            return -1;
    }
    // With a register of 0x120, an AC-3 stream shifts by 4 to 0x12 and keeps the low two bits,
    // giving 2.
    return static_cast<int>(r->psr[kRegAudioCapability] >> shift & 3);
}

// Only a capability field of 0 rules a stream out. A coding type without a field yields -1 and so
// passes here, though AudioFits rejects it. The null test comes first, which lets callers pass a
// missing entry.
bool AudioDecodable(const BdnavRegisters* r, const StnStream* s) {
    return s && AudioField(r, s->stream_attributes) != 0;
}

// Compares the capability field with a limit derived from the stream's presentation nibble. Nibble
// 3 gives limit 1, so field 1 fits and field 2 does not; nibble 6 gives limit 2 and accepts both.
// Unlisted nibbles get 0xFF, which accepts every non-zero field. The stream must not be null, so
// callers test AudioDecodable first.
bool AudioFits(const BdnavRegisters* r, const StnStream* s) {
    const int field = AudioField(r, s->stream_attributes);
    const int presentation = s->stream_attributes.stored[0] >> 4;
    const int channels = presentation == 1                         ? 0
                         : presentation == 3 || presentation == 12 ? 1
                         : presentation == 6                       ? 2
                                                                   : 0xFF;
    return field > 0 && field <= channels;
}

// The register packs three characters with the first one highest: 0x656E67 matches the bytes 'e',
// 'n', 'g'. The top eight bits are ignored.
bool SameLanguage(uint32_t reg, const uint8_t* code) {
    return code[0] == (reg >> 16 & 0xFF) && code[1] == (reg >> 8 & 0xFF) && code[2] == (reg & 0xFF);
}

// The language follows the byte that holds the presentation nibble.
const uint8_t* AudioLanguage(const StnStream* s) { return s->stream_attributes.stored + 1; }

// Text subtitles store a character code in the first byte, which pushes their language one byte
// along; other graphics streams start with the language.
const uint8_t* GraphicsLanguage(const StnStream* s) {
    const StreamAttributes& a = s->stream_attributes;
    return a.stream_coding_type == kCodingTextSubtitle ? a.stored + 1 : a.stored;
}

bool GraphicsDecodable(const BdnavRegisters* r, const StnStream* s) {
    if (!s) return false;
    const StreamAttributes& a = s->stream_attributes;
    if (a.stream_coding_type == kCodingPg) return true;
    if (a.stream_coding_type != kCodingTextSubtitle) return false;
    const uint8_t code = a.stored[0];
    // Codes 3 to 7 each need the capability bit of the same number, so code 5 needs bit 5. Codes
    // outside that range pass without a test.
    return code < 3 || code > 7 || (r->psr[kRegTextCapability] >> code & 1);
}

// Tests whether the player has the language of a text subtitle; PG streams carry no such
// requirement. The stream must not be null, so GraphicsDecodable has to run first.
bool LanguageCapable(const BdnavRegisters* r, const StnStream* s) {
    const StreamAttributes& a = s->stream_attributes;
    if (a.stream_coding_type == kCodingPg) return true;
    if (a.stream_coding_type != kCodingTextSubtitle) return false;
    const int i = BDNAV_TextLanguageIndex(GraphicsLanguage(s));
    // The language bits run on across consecutive registers, 32 in each: index 40 is bit 8 of the
    // second one. A negative index means the language has no bit and counts as unsupported.
    return i >= 0 && (r->psr[kRegTextLanguages + i / 32] >> (i % 32) & 1);
}

// Formats 4, 5 and 6 need capability bit 0, and rates 3 and 6 need bit 1. A first byte of 0x63 is
// format 6 at rate 3, so it needs both bits. Unlisted formats or rates are refused.
bool VideoDecodable(const BdnavRegisters* r, const StnStream* s) {
    if (!s) return false;
    const uint8_t format = s->stream_attributes.stored[0] >> 4;
    const uint8_t rate = s->stream_attributes.stored[0] & 0x0F;
    const uint32_t caps = r->psr[kRegVideoCapability];
    bool ok = format == 1 || format == 2 || format == 3 || format == 7 ||
              ((format == 4 || format == 5 || format == 6) && (caps & 1));
    if (rate == 3 || rate == 6)
        ok = ok && (caps & 2);
    else if (rate != 1 && rate != 2 && rate != 4 && rate != 7)
        ok = false;
    return ok;
}

// True only for an entry of type 2 or 3 whose sub-path exists and has type 6. The type test comes
// first because the sub-path reference is used only for those entries.
bool Asynchronous(const PlayListFile* pl, const StreamEntry& e) {
    if (e.stream_type != 2 && e.stream_type != 3) return false;
    const auto* sub = reinterpret_cast<const SubPath*>(A_GetAt(pl->subPaths, e.ref_to_SubPath_id));
    return sub && sub->SubPath_type == 6;
}

// Linear search through a reference list. The references count from 0, so callers pass their
// stream number minus 1.
bool Listed(SeqArray* refs, uint32_t value) {
    const DWORD n = A_GetSize(refs);
    for (DWORD i = 0; i < n; ++i)
        if (A_GetAt(refs, i) == value) return true;
    return false;
}

// Returns the lowest number from 1 to n that satisfies the predicate, or 0 when none does. As 0 is
// never a stream number, callers can use the result as a truth value.
template <class Pred>
uint32_t FirstOf(uint32_t n, Pred pred) {
    for (uint32_t k = 1; k <= n; ++k)
        if (pred(k)) return k;
    return 0;
}

uint32_t ScanPrimaryAudio(const BdnavRegisters* r, const STN_table& stn) {
    const uint32_t n = stn.number_of_primary_audio_stream_entries;
    const uint32_t lang = r->psr[kRegAudioLanguage];
    auto at = [&](uint32_t k) { return Entry(stn.primaryAudios, k); };
    auto dec = [&](uint32_t k) { return AudioDecodable(r, at(k)); };
    // AudioDecodable rejects null entries, so it must stay to the left of tests that dereference
    // the entry.
    auto ofLang = [&](uint32_t k) { return dec(k) && SameLanguage(lang, AudioLanguage(at(k))); };
    // The passes loosen in turn: language and fit, language alone, fit alone, then anything
    // decodable. If entry 1 fits but has another language, and entry 2 has the right language but
    // does not fit, the second pass picks 2.
    uint32_t k = FirstOf(n, [&](uint32_t i) { return ofLang(i) && AudioFits(r, at(i)); });
    if (!k) k = FirstOf(n, ofLang);
    if (!k) k = FirstOf(n, [&](uint32_t i) { return dec(i) && AudioFits(r, at(i)); });
    if (!k) k = FirstOf(n, dec);
    return k ? k : kNoAudio;
}

// A decodable current stream stays even if another entry matches the language better; the scan
// runs only when the current one cannot be kept. With no entries the register is left as it was.
void PrimaryAudioProcedure(BdnavRegisters* r, const STN_table& stn) {
    const uint32_t n = stn.number_of_primary_audio_stream_entries;
    const uint32_t c = r->psr[kRegPrimaryAudio];
    if (n == 0) return;
    if (c >= 1 && c <= n && AudioDecodable(r, Entry(stn.primaryAudios, c))) return;
    r->psr[kRegPrimaryAudio] = ScanPrimaryAudio(r, stn);
}

bool PrimaryAudioRequest(BdnavRegisters* r, const STN_table& stn, uint32_t request) {
    const uint32_t n = stn.number_of_primary_audio_stream_entries;
    // A request for kNoAudio asks for an automatic choice. It succeeds whenever the item has
    // entries, even if the scan itself ends in kNoAudio.
    if (request == kNoAudio) {
        if (n == 0) return false;
        r->psr[kRegPrimaryAudio] = ScanPrimaryAudio(r, stn);
        return true;
    }
    if (n == 0 || request == 0 || request > n) return false;
    if (!AudioDecodable(r, Entry(stn.primaryAudios, request))) return false;
    r->psr[kRegPrimaryAudio] = request;
    return true;
}

// The graphics scan over entries 1..n that pass `extra`; 0 when none.
template <class Pred>
uint32_t ScanGraphics(const BdnavRegisters* r, const STN_table& stn, uint32_t n, Pred extra) {
    // When this bit is set, the language capability test is skipped for every entry.
    const bool languageOnly = r->psr[kRegTextCapability] & kLanguageOnly;
    const uint32_t lang = r->psr[kRegGraphicsLanguage];
    auto at = [&](uint32_t k) { return Entry(stn.pgTextSTs, k); };
    auto usable = [&](uint32_t k) {
        // The order matters: GraphicsDecodable filters out null entries before LanguageCapable
        // dereferences them.
        return GraphicsDecodable(r, at(k)) && extra(k) &&
               (languageOnly || LanguageCapable(r, at(k)));
    };
    // The preferred language wins among usable entries; failing that, the first usable entry is
    // taken.
    uint32_t k = FirstOf(
        n, [&](uint32_t i) { return usable(i) && SameLanguage(lang, GraphicsLanguage(at(i))); });
    return k ? k : FirstOf(n, usable);
}

// Applies the scan's capability tests to one number, without looking at the preferred language.
// Number 0 or one above n becomes a null entry, which GraphicsDecodable refuses.
bool GraphicsKeeps(const BdnavRegisters* r, const STN_table& stn, uint32_t c, uint32_t n) {
    const StnStream* s = c <= n ? Entry(stn.pgTextSTs, c) : nullptr;
    return GraphicsDecodable(r, s) &&
           ((r->psr[kRegTextCapability] & kLanguageOnly) || LanguageCapable(r, s));
}

// Replaces only the low 12 bits. The rest of the register, including the picture-in-picture number
// in bits 16-27, must survive.
void SetGraphics(BdnavRegisters* r, uint32_t number) {
    r->psr[kRegGraphics] = (r->psr[kRegGraphics] & ~0xFFFu) | (number & 0xFFF);
}

void GraphicsProcedure(BdnavRegisters* r, const STN_table& stn) {
    const uint32_t n = stn.number_of_PG_textST_stream_entries;
    const uint32_t c = r->psr[kRegGraphics] & 0xFFF;
    // A current value of 0 or above 255 is left alone, except kNoGraphics, which goes on to a new
    // scan so that a later item can supply a stream.
    if (n == 0 || ((c == 0 || c > 255) && c != kNoGraphics)) return;
    if (GraphicsKeeps(r, stn, c, n)) return;
    const uint32_t k = ScanGraphics(r, stn, n, [](uint32_t) { return true; });
    SetGraphics(r, k ? k : kNoGraphics);
}

bool GraphicsRequest(BdnavRegisters* r, const STN_table& stn, uint32_t request) {
    const uint32_t n = stn.number_of_PG_textST_stream_entries;
    if (n == 0) return false;
    if (request == kNoGraphics) {
        const uint32_t k = ScanGraphics(r, stn, n, [](uint32_t) { return true; });
        // If nothing is usable, kNoGraphics is stored only while language capability is being
        // enforced; with the kLanguageOnly bit set, the old number stays. Either way the request
        // counts as handled.
        if (k)
            SetGraphics(r, k);
        else if (!(r->psr[kRegTextCapability] & kLanguageOnly))
            SetGraphics(r, kNoGraphics);
        return true;
    }
    if (request == 0 || request > n || !GraphicsKeeps(r, stn, request, n)) return false;
    SetGraphics(r, request);
    return true;
}

// Drops the stereo mode when the selected graphics stream does not support it. It reads the
// graphics number from the register, so it must run after graphics selection. Nothing changes if
// bit 0 is clear or the item has no stereo entry for that number.
void DisplayModeCheck(BdnavRegisters* r, const PlayListFile* pl, uint16_t itemId) {
    uint32_t& reg = r->psr[kRegStereoOutput];
    if (!(reg & 1)) return;
    const auto* ss = reinterpret_cast<const STN_table_SS*>(A_GetAt(pl->stnTableSS, itemId));
    const uint32_t number = r->psr[kRegGraphics] & 0xFFF;
    const auto* pg =
        ss && number ? reinterpret_cast<const StnSsPg*>(A_GetAt(ss->pgs, number - 1)) : nullptr;
    if (!pg) return;
    const uint32_t mode = reg >> 1 & 3;
    // A register of 5 means mode 2, which needs flag 2. If the entry has only flag 1, the register
    // falls back to 1, keeping just the enable bit.
    const bool allowed = (mode == 2 && (pg->flags & 2)) || (mode == 3 && (pg->flags & 1));
    if (!allowed) reg &= 1;
}

uint32_t SecondaryVideo(const BdnavRegisters* r) { return r->psr[kRegSecondary] >> 8 & 0xFF; }

// Writes bits 8-15 only, leaving the secondary audio number below and the kSecondaryVideoShown bit
// above intact.
void SetSecondaryVideo(BdnavRegisters* r, uint32_t v) {
    r->psr[kRegSecondary] = (r->psr[kRegSecondary] & ~0xFF00u) | (v & 0xFF) << 8;
}

void SetSecondaryAudio(BdnavRegisters* r, uint32_t v) {
    r->psr[kRegSecondary] = (r->psr[kRegSecondary] & ~0xFFu) | (v & 0xFF);
}

// Keeps a decodable current stream, or else takes the first decodable one. An asynchronous choice
// is stored as kAsyncVideo instead of its number. With no entries the register does not change.
void SecondaryVideoProcedure(BdnavRegisters* r, const PlayListFile* pl, const STN_table& stn) {
    const uint32_t n = stn.number_of_secondary_video_stream_entries;
    const uint32_t c = SecondaryVideo(r);
    auto at = [&](uint32_t k) {
        auto* v = reinterpret_cast<const StnSecondaryVideo*>(A_GetAt(stn.secondaryVideos, k - 1));
        return v ? &v->stream : nullptr;
    };
    if (n == 0) return;
    if (c >= 1 && c <= n && VideoDecodable(r, at(c))) {
        if (Asynchronous(pl, at(c)->stream_entry)) SetSecondaryVideo(r, kAsyncVideo);
        return;
    }
    const uint32_t a = FirstOf(n, [&](uint32_t k) { return VideoDecodable(r, at(k)); });
    const uint32_t b = FirstOf(n, [&](uint32_t k) {
        return VideoDecodable(r, at(k)) && Asynchronous(pl, at(k)->stream_entry);
    });
    // Here b is the first stream that is both decodable and asynchronous, so b equals a only when
    // the first decodable stream is itself asynchronous. With entry 1 synchronous and entry 2
    // asynchronous, a is 1, b is 2, and 1 is stored.
    if (a && b == a)
        SetSecondaryVideo(r, kAsyncVideo);
    else
        SetSecondaryVideo(r, a ? a : kNoAudio);
}

const StnSecondaryVideo* SelectedSecondaryVideo(const BdnavRegisters* r, const STN_table& stn) {
    const uint32_t v = SecondaryVideo(r);
    return v ? reinterpret_cast<const StnSecondaryVideo*>(A_GetAt(stn.secondaryVideos, v - 1))
             : nullptr;
}

// Secondary audio: `fits(k)` says whether entry k (1-based) may play with
// what is selected.
template <class Fits>
void SecondaryAudioProcedure(BdnavRegisters* r, const STN_table& stn, const uint8_t* primaryLang,
                             Fits fits) {
    const uint32_t n = stn.number_of_secondary_audio_stream_entries;
    const uint32_t c = r->psr[kRegSecondary] & 0xFF;
    // Unlike the video procedure, there is no early exit for an empty list: both scans then find
    // nothing and the number becomes kNoAudio.
    if (c >= 1 && c <= n && fits(c)) return;
    auto at = [&](uint32_t k) {
        return reinterpret_cast<const StnSecondaryAudio*>(A_GetAt(stn.secondaryAudios, k - 1));
    };
    // The preferred language is that of the selected primary audio, not the language register. A
    // null primaryLang makes this pass fail, leaving the first entry that fits.
    uint32_t k = FirstOf(n, [&](uint32_t i) {
        return fits(i) && at(i) && primaryLang &&
               std::memcmp(at(i)->stream.stream_attributes.stored + 1, primaryLang, 3) == 0;
    });
    if (!k) k = FirstOf(n, fits);
    SetSecondaryAudio(r, k ? k : kNoAudio);
}

void PipGraphicsProcedure(BdnavRegisters* r, const STN_table& stn) {
    // The picture-in-picture entries are numbered on from the ordinary ones in the same list. With
    // 4 ordinary and 2 extra entries, numbers 5 and 6 are the extra ones.
    const uint32_t n =
        stn.number_of_PG_textST_stream_entries + stn.number_of_PiP_PG_textST_stream_entries_plus;
    const uint32_t c = r->psr[kRegGraphics] >> 16 & 0xFFF;
    const StnSecondaryVideo* video = SelectedSecondaryVideo(r, stn);
    // Only graphics that the selected secondary video refers to may be used, so with no such video
    // nothing combines and the result is kNoGraphics.
    auto combines = [&](uint32_t k) { return video && Listed(video->pipPgTextSTRefs.refs, k - 1); };
    if (c >= 1 && c <= n && combines(c) && GraphicsKeeps(r, stn, c, n)) return;
    const uint32_t k = ScanGraphics(r, stn, n, combines);
    // Only bits 16-27 are replaced, so kPipValid in bit 30 and the ordinary graphics number are
    // preserved.
    r->psr[kRegGraphics] = (r->psr[kRegGraphics] & ~0x0FFF0000u) | (k ? k : kNoGraphics) << 16;
}

}  // namespace

// Reselects every stream kind for a play item and reports in changes which selections differ from
// before. The presence flags are cleared first and rebuilt from this item's table;
// BDNAV_ChangeStream later relies on them.
void BDNAV_SelectStreams(BdnavRegisters* r, const PlayListFile* pl, const PlayItem* item,
                         uint16_t itemId, BdnavSelectionChanges* changes) {
    *changes = BdnavSelectionChanges{};
    BDNAV_ClearPresence(r);
    const STN_table& stn = item->stn;
    uint32_t* p = r->psr;
    r->multiAngle = MPLS_IsMultiAngle(item);

    r->hasPrimaryAudio = stn.number_of_primary_audio_stream_entries != 0;
    const uint32_t audio = p[kRegPrimaryAudio];
    // Must come before the secondary streams, which read the primary audio number and language.
    PrimaryAudioProcedure(r, stn);
    changes->primaryAudio = audio != p[kRegPrimaryAudio];

    const uint32_t profile = p[kRegProfile] >> 16 & 0xF;
    // Secondary streams are handled only for these two values of the profile field; otherwise
    // their register and presence flags are not touched.
    if (profile == 1 || profile == 3) {
        if (stn.number_of_secondary_video_stream_entries)
            r->secondaryPresence |= kHasSecondaryVideo;
        // One snapshot serves both halves of the register: bits 8-15 are compared for video and
        // bits 0-7 for audio.
        const uint32_t before = p[kRegSecondary];
        SecondaryVideoProcedure(r, pl, stn);
        changes->secondaryVideo = (before ^ p[kRegSecondary]) & 0xFF00;
        if (stn.number_of_secondary_audio_stream_entries)
            r->secondaryPresence |= kHasSecondaryAudio;
        const StnStream* primary = Entry(stn.primaryAudios, p[kRegPrimaryAudio]);
        const uint8_t* lang = primary ? AudioLanguage(primary) : nullptr;
        auto audioAt = [&](uint32_t k) {
            return reinterpret_cast<const StnSecondaryAudio*>(A_GetAt(stn.secondaryAudios, k - 1));
        };
        // With secondary video in the item, the selected video's references decide which audio may
        // play. Without it, each secondary audio entry lists the primary audio it can accompany;
        // primary number 2 is looked up as 1.
        if (stn.number_of_secondary_video_stream_entries) {
            const StnSecondaryVideo* video = SelectedSecondaryVideo(r, stn);
            SecondaryAudioProcedure(r, stn, lang, [&](uint32_t k) {
                return video && Listed(video->secondaryAudioRefs.refs, k - 1);
            });
        } else {
            SecondaryAudioProcedure(r, stn, lang, [&](uint32_t k) {
                return audioAt(k) &&
                       Listed(audioAt(k)->primaryAudioRefs.refs, p[kRegPrimaryAudio] - 1);
            });
        }
        changes->secondaryAudio = (before ^ p[kRegSecondary]) & 0xFF;
    }

    if (stn.number_of_PG_textST_stream_entries) r->graphicsPresence |= kHasGraphics;
    if (stn.number_of_PG_textST_stream_entries + stn.number_of_PiP_PG_textST_stream_entries_plus)
        r->graphicsPresence |= kHasPipGraphics;
    const uint32_t graphics = p[kRegGraphics];
    const uint32_t mode = p[kRegStereoOutput];
    const uint32_t video = SecondaryVideo(r);
    // Picture-in-picture graphics are chosen only while a numbered secondary video is shown and
    // kPipValid is set. In that case the ordinary graphics number and the display mode are left
    // alone.
    if ((profile == 1 || profile == 3) && (r->secondaryPresence & kHasSecondaryVideo) &&
        (p[kRegSecondary] & kSecondaryVideoShown) && video != kNoAudio && video != kAsyncVideo &&
        (graphics & kPipValid)) {
        if (r->graphicsPresence & kHasPipGraphics) PipGraphicsProcedure(r, stn);
        changes->pipGraphics = (graphics ^ p[kRegGraphics]) & 0x0FFF0000;
    } else if (r->graphicsPresence & kHasGraphics) {
        GraphicsProcedure(r, stn);
        DisplayModeCheck(r, pl, itemId);
        changes->graphics = (graphics ^ p[kRegGraphics]) & 0xFFF;
        changes->displayMode = mode != p[kRegStereoOutput];
    }

    if (stn.number_of_IG_stream_entries) {
        r->hasInteractive = true;
        const uint32_t ig = p[kRegInteractive];
        // A number beyond this item's count falls back to 1. A value of 0 is not above the count
        // and stays.
        if (ig > stn.number_of_IG_stream_entries) p[kRegInteractive] = 1;
        changes->interactive = ig != p[kRegInteractive];
    }
}

// Applies a request for one primary audio or graphics stream. On full success number receives the
// stream actually selected, which can differ from the request when it asked for an automatic
// choice. It depends on the presence flags set by BDNAV_SelectStreams.
uint32_t BDNAV_ChangeStream(BdnavRegisters* r, const PlayListFile* pl, const PlayItem* item,
                            uint16_t itemId, uint32_t kind, uint32_t* number, bool* modeChanged) {
    if (!item) return kBdnavFail;
    const STN_table& stn = item->stn;
    uint32_t* p = r->psr;
    const uint32_t request = *number;
    *modeChanged = false;
    if (kind == kKindPrimaryAudio) {
        // With no audio in the current item there is nothing to check against, so the low byte is
        // stored as it is and number is left unchanged. A later selection checks it against that
        // item's entries.
        if (!r->hasPrimaryAudio) {
            p[kRegPrimaryAudio] = request & 0xFF;
            return kBdnavOk;
        }
        if (request == p[kRegPrimaryAudio]) return 0x80000107u;
        if (request != kNoAudio &&
            (request == 0 || request > stn.number_of_primary_audio_stream_entries))
            return 0x80000106u;
        const uint32_t old = p[kRegPrimaryAudio];
        if (!PrimaryAudioRequest(r, stn, request)) {
            p[kRegPrimaryAudio] = old;
            return 0x80000108u;
        }
        *number = p[kRegPrimaryAudio];
    } else if (kind == kKindGraphics) {
        // Saved before any change, since DisplayModeCheck may reset the mode bits.
        const uint32_t mode = p[kRegStereoOutput] >> 1 & 3;
        if (!(r->graphicsPresence & kHasGraphics)) {
            SetGraphics(r, request);
            return kBdnavOk;
        }
        if (request != kNoGraphics &&
            (request == 0 || request > stn.number_of_PG_textST_stream_entries))
            return 0x80000106u;
        const uint32_t old = p[kRegGraphics] & 0xFFF;
        if (!GraphicsRequest(r, stn, request)) {
            SetGraphics(r, old);
            return 0x80000108u;
        }
        DisplayModeCheck(r, pl, itemId);
        *modeChanged = mode != (p[kRegStereoOutput] >> 1 & 3);
        // Asking for the number already held is reported as no change only after the display mode
        // check, because that check can still alter the mode.
        if (!*modeChanged && request == old) return 0x80000107u;
        *number = p[kRegGraphics] & 0xFFF;
    } else {
        return kBdnavBadArgument;
    }
    BDNAV_Log("[BDNAV] ChangeStream success, streamType = %d, streamNum = %d", kind, *number);
    return kBdnavOk;
}
