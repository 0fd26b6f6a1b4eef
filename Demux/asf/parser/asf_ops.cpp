// The table of entry points.
#include "asf_internal.h"

#include <cstdlib>
#include <cstring>

using namespace asf;

namespace {

// Rates whose quotients of any file time still fit 64 bits.
constexpr double kMinRate = 0.001;
constexpr double kMaxRate = 1000.0;

AsfParser* Get(AsfParserOps* t) { return t ? t->parser : nullptr; }

// May be called again: an existing file context is kept and the callbacks and size are replaced.
// The size comes in two halves, so sizeHigh 1 with sizeLow 0 means 4294967296 bytes; a size of
// zero is refused.
int Open(AsfParserOps* t, void* ctx, uint32_t sizeLow, uint32_t sizeHigh, AsfReadFn read,
         AsfDeliverFn deliver) {
    AsfParser* p = Get(t);
    if (!p) return ASF_E_ARG;
    if ((sizeLow == 0 && sizeHigh == 0) || !read) return ASF_E_ARG;
    if (!p->fc) {
        p->fc = static_cast<AsfFileContext*>(std::calloc(1, sizeof(AsfFileContext)));
        if (!p->fc) return ASF_E_MEMORY;
    }
    p->ctx = ctx;
    p->read = read;
    p->deliver = deliver;
    p->fileSize = static_cast<uint64_t>(sizeHigh) << 32 | sizeLow;
    // Both halves at 0xFFFFFFFF select push mode, in which ProcessLoop also accepts a buffer that
    // starts with the header object.
    p->pushMode = p->fileSize == ~0ull;
    return ASF_OK;
}

// Needs Open first, and works until one header has been parsed; after that it answers ASF_E_DATA
// and leaves the context alone. A failed attempt may be repeated.
int ParseHeader(AsfParserOps* t, const uint8_t* buf, uint32_t len) {
    AsfParser* p = Get(t);
    if (!p) return ASF_E_ARG;
    if (!p->fc || !p->read || p->headerParsed) return p->headerParsed ? ASF_E_DATA : ASF_E_ARG;
    // A failed earlier attempt may have left records behind: start clean.
    FreeFileContext(p->fc);
    p->fc = static_cast<AsfFileContext*>(std::calloc(1, sizeof(AsfFileContext)));
    if (!p->fc) return ASF_E_MEMORY;
    int r = ParseHeaderObjects(p, buf, len);
    // State 4 is kPacketHeader in asf_process.cpp, so the two values must change together.
    if (r == ASF_OK && p->headerParsed) p->state = 4;
    return r;
}

// Describes the first video stream in a new block that belongs to the caller and goes back through
// FreeVideoInfo. A file without video answers ASF_NO_STREAM and leaves *out null.
int GetVideoInfo(AsfParserOps* t, AsfVideoInfo** out) {
    AsfParser* p = Get(t);
    if (!p) return ASF_E_ARG;
    if (!out || !p->fc) return ASF_E_MEMORY;
    *out = nullptr;
    const AsfFileContext* fc = p->fc;
    if (!fc->videoCount) return ASF_NO_STREAM;
    const VideoStream& v = *fc->video[0];
    auto* i = static_cast<AsfVideoInfo*>(std::calloc(1, sizeof(AsfVideoInfo)));
    if (!i) return ASF_E_ARG;
    i->encodedWidth = v.width;
    i->encodedHeight = v.height;
    i->reservedFlags = v.reservedFlags;
    i->formatDataSize = v.formatDataSize;
    i->aspectRatioX = p->aspectX;
    i->aspectRatioY = p->aspectY;
    i->biSize = v.biSize;
    i->biWidth = v.biWidth;
    i->biHeight = v.biHeight;
    i->biPlanes = v.biPlanes;
    i->biBitCount = v.biBitCount;
    i->biCompression = v.biCompression;
    i->biSizeImage = v.biSizeImage;
    i->biXPelsPerMeter = v.biXPels;
    i->biYPelsPerMeter = v.biYPels;
    i->biClrUsed = v.biClrUsed;
    i->biClrImportant = v.biClrImportant;
    i->protectionFourCC = v.protectionFourCC;
    // Without extended stream properties these three fields keep the zero that calloc gave them.
    if (v.link.esp) {
        i->dataBitrate = v.link.esp->dataBitrate;
        i->avgTimePerFrame = v.link.esp->avgTimePerFrame;
        i->maxObjectSize = v.link.esp->maxObjectSize;
    }
    i->duration = fc->durationMs;
    i->streamNumber = p->videoSel;
    // The codec data is copied, so the block stays valid after the file context is freed. Without
    // codec data the pointer stays null, which FreeVideoInfo accepts.
    if (v.codecData.len) {
        i->codecData = static_cast<uint8_t*>(std::malloc(v.codecData.len));
        if (!i->codecData) {
            std::free(i);
            return ASF_E_MEMORY;
        }
        std::memcpy(i->codecData, v.codecData.data, v.codecData.len);
        i->codecDataLength = static_cast<uint16_t>(v.codecData.len);
    }
    *out = i;
    return ASF_OK;
}

// Works like GetVideoInfo, for the first audio stream; the result goes back through FreeAudioInfo.
int GetAudioInfo(AsfParserOps* t, AsfAudioInfo** out) {
    AsfParser* p = Get(t);
    if (!p) return ASF_E_ARG;
    if (!out || !p->fc) return ASF_E_MEMORY;
    *out = nullptr;
    const AsfFileContext* fc = p->fc;
    if (!fc->audioCount) return ASF_NO_STREAM;
    const AudioStream& a = *fc->audio[0];
    auto* i = static_cast<AsfAudioInfo*>(std::calloc(1, sizeof(AsfAudioInfo)));
    if (!i) return ASF_E_ARG;
    i->wrapperFormatTag = a.wrapperTag;
    i->formatTag = a.formatTag;
    i->channels = a.channels;
    i->samplesPerSec = a.samplesPerSec;
    i->avgBytesPerSec = a.avgBytesPerSec;
    i->blockAlign = a.blockAlign;
    i->bitsPerSample = static_cast<uint16_t>(a.bitsPerSample);
    i->channelMask = a.channelMask;
    i->encodeOptions = a.encodeOptions;
    i->advancedEncodeOptions = a.advEncodeOptions;
    i->codecValue = a.codecValue;
    i->duration = fc->durationMs;
    i->maxObjectSize = a.link.esp ? a.link.esp->maxObjectSize : 0;
    i->streamNumber = p->audioSel;
    if (a.codecData.len) {
        i->codecData = static_cast<uint8_t*>(std::malloc(a.codecData.len));
        if (!i->codecData) {
            std::free(i);
            return ASF_E_MEMORY;
        }
        std::memcpy(i->codecData, a.codecData.data, a.codecData.len);
        i->codecDataLength = static_cast<uint16_t>(a.codecData.len);
    }
    *out = i;
    return ASF_OK;
}

// Lends a pointer into the file context: the caller must not free it, nor use it after Destroy. A
// file without this protection answers ASF_E_DATA, one with an empty header ASF_E_ARG.
int GetPlayReadyHeader(AsfParserOps* t, const uint8_t** data, uint32_t* size) {
    AsfParser* p = Get(t);
    if (!p || !data || !size || !p->fc) return ASF_E_ARG;
    if (!p->fc->playReady) return ASF_E_DATA;
    if (!p->fc->playReadyHeader.len) return ASF_E_ARG;
    *data = p->fc->playReadyHeader.data;
    *size = p->fc->playReadyHeader.len;
    return ASF_OK;
}

int IsNotSeekable(AsfParserOps* t) {
    AsfParser* p = Get(t);
    if (!p || !p->fc) return ASF_E_ARG;
    return p->fc->broadcast ? 1 : 0;
}

int IsNotAudioOnly(AsfParserOps* t) {
    AsfParser* p = Get(t);
    if (!p || !p->fc) return ASF_E_ARG;
    // A file with neither audio nor video also answers 1.
    return (p->fc->audioCount && !p->fc->videoCount) ? 0 : 1;
}

int SetFileSize(AsfParserOps* t, const uint64_t* size) {
    AsfParser* p = Get(t);
    if (!p || !size || !p->fc) return ASF_E_ARG;
    p->fileSize = *size;
    // The end bound is set when still zero and otherwise can just shrink: with a bound of 5000,
    // size 4000 lowers it to 4000, while size 9000 leaves it.
    if (p->fc->endBound == 0 || p->fc->endBound > *size) p->fc->endBound = *size;
    return ASF_OK;
}

int SetStopTime(AsfParserOps* t, uint32_t low, int32_t high) {
    AsfParser* p = Get(t);
    if (!p) return ASF_E_ARG;
    // The high half passes through uint32_t so that its sign is not spread before the shift: high
    // -1 with low 0xFFFFFFFF gives -1. The delivery code compares this with milliseconds times
    // 10000, so one second is 10000000.
    p->stopTime =
        static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32 | low);
    return ASF_OK;
}

int SetExactSeek(AsfParserOps* t, int flag) {
    AsfParser* p = Get(t);
    if (!p || !p->fc) return ASF_E_ARG;
    p->exactSeek = flag;
    return ASF_OK;
}

int FreeVideoInfo(AsfParserOps* t, AsfVideoInfo** info) {
    if (!Get(t)) return ASF_E_ARG;
    if (info && *info) {
        std::free((*info)->codecData);
        std::free(*info);
        *info = nullptr;
    }
    return ASF_OK;
}

int FreeAudioInfo(AsfParserOps* t, AsfAudioInfo** info) {
    if (!Get(t)) return ASF_E_ARG;
    if (info && *info) {
        std::free((*info)->codecData);
        std::free(*info);
        *info = nullptr;
    }
    return ASF_OK;
}

// Runs ProcessLoop and watches its progress. *consumed tells the caller how far to advance its
// buffer before the next call, and is zeroed before the loop can fail.
int Process(AsfParserOps* t, uint8_t* buf, uint32_t avail, uint32_t* consumed) {
    AsfParser* p = Get(t);
    if (!p || !p->fc || !buf || !consumed) return ASF_E_ARG;
    *consumed = 0;
    if (!p->headerParsed) return ASF_E_DATA;
    const uint64_t delivered = p->deliveries;
    const int r = ProcessLoop(p, buf, avail, consumed);
    // A second success that neither consumed nor delivered anything means the
    // loop stands still on damaged data; the caller would call for ever.
    if (r != ASF_OK || *consumed || p->deliveries != delivered || p->hold) {
        // Progress, an error or a hold restarts the count, so two idle successes must follow each
        // other directly to become an error. A hold is exempt because it makes the loop return
        // without work on purpose.
        p->idleAnswers = 0;
        return r;
    }
    if (++p->idleAnswers < 2) return r;
    p->idleAnswers = 0;
    Trace(2, "0x%x Process stands still at %lld", TraceId(p->ctx),
          static_cast<long long>(p->fc->curPacket));
    return ASF_E_DATA;
}

// A time of -1 is refused, the third parameter is ignored, and the header must have been parsed.
int Seek(AsfParserOps* t, int64_t* time, int64_t*, int* atEnd) {
    AsfParser* p = Get(t);
    if (!p || !time || *time == -1) return ASF_E_ARG;
    if (!p->fc || !p->headerParsed) return ASF_E_DATA;
    return SeekTo(p, time, atEnd);
}

int GetPacketSize(AsfParserOps* t, uint32_t* size) {
    AsfParser* p = Get(t);
    if (!p) return ASF_E_ARG;
    if (!p->fc || !size) return ASF_E_DATA;
    *size = p->fc->packetSize;
    return ASF_OK;
}

// With fromZero the position becomes 0, otherwise the first data packet; ResetState tells what
// else is cleared and what is kept.
int Reset(AsfParserOps* t, int fromZero) {
    AsfParser* p = Get(t);
    if (!p) return ASF_E_ARG;
    ResetState(p, fromZero);
    return ASF_OK;
}

// ProcessLoop tests the flag before each step and returns ASF_OK with the state untouched, so
// clearing it continues where the loop paused.
int SetHold(AsfParserOps* t, int flag) {
    AsfParser* p = Get(t);
    if (!p) return ASF_E_ARG;
    p->hold = flag;
    return ASF_OK;
}

// Accepts null and an already cleared pointer, so a second call with the same variable does
// nothing.
int Destroy(AsfParserOps** tp) {
    if (!tp || !*tp) return ASF_OK;
    AsfParserOps* t = *tp;
    if (AsfParser* p = t->parser) {
        // An owned buffer goes back first, while the parser and its callback still exist. The read
        // pointer is null if Open never succeeded.
        if (p->owned && p->read) ReleaseOwned(p);
        ClearReverse(p);
        FreeFileContext(p->fc);
        std::free(p);
    }
    std::free(t);
    *tp = nullptr;
    return ASF_OK;
}

int SetRate(AsfParserOps* t, double rate, int mode, int) {
    AsfParser* p = Get(t);
    if (!p || !p->fc) return ASF_E_ARG;
    // Times are divided by the rate: it must be a number whose quotients fit.
    const double magnitude = rate < 0 ? -rate : rate;
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused along with zero.
    if (!(magnitude >= kMinRate && magnitude <= kMaxRate)) return ASF_E_ARG;
    // The sign is kept: a negative rate together with mode 3 makes ProcessLoop hand over to
    // ReverseLoop.
    p->rate = rate;
    p->mode = mode;
    double d = rate - 1.0;
    // Rates within a millionth of 1.0 count as normal speed, so 1.0000005 does not set the flag.
    p->rateDiffers = d > 0.000001 || d < -0.000001;
    return ASF_OK;
}

int GetProtection(AsfParserOps* t, int* kind) {
    AsfParser* p = Get(t);
    if (!p || !kind || !p->fc) return ASF_E_ARG;
    *kind = p->fc->playReady ? 2 : p->fc->oldDrm ? 1 : 0;
    return ASF_OK;
}

// Lends pointers into the file context. An output pair whose blob is empty is not written, so the
// caller must set the pointers and lengths to null and zero beforehand.
int GetDrmInfo(AsfParserOps* t, const uint8_t** url, uint32_t* urlLen, const uint8_t** keyId,
               uint32_t* keyIdLen, const uint8_t** extData, uint32_t* extLen) {
    AsfParser* p = Get(t);
    if (!p || !p->fc || !url || !urlLen || !keyId || !keyIdLen || !extData || !extLen)
        return ASF_E_ARG;
    const AsfFileContext* fc = p->fc;
    if (!fc->oldDrm) return ASF_E_ARG;
    if (fc->licenseUrl.len) *url = fc->licenseUrl.data, *urlLen = fc->licenseUrl.len;
    if (fc->keyId.len) *keyId = fc->keyId.data, *keyIdLen = fc->keyId.len;
    if (fc->extEncryption.len) *extData = fc->extEncryption.data, *extLen = fc->extEncryption.len;
    return ASF_OK;
}

int SetLiveSource(AsfParserOps* t, int flag) {
    AsfParser* p = Get(t);
    if (!p) return ASF_E_ARG;
    // A live source lets ProcessLoop read on past endBound instead of answering ASF_STOPPED.
    p->live = flag;
    return ASF_OK;
}

}  // namespace

extern "C" AsfParserOps* AsfParserCreate() {
    auto* t = static_cast<AsfParserOps*>(std::calloc(1, sizeof(AsfParserOps)));
    auto* p = static_cast<AsfParser*>(std::calloc(1, sizeof(AsfParser)));
    if (!t || !p) {
        // One of the two allocations may have succeeded; free accepts null for the other.
        std::free(t);
        std::free(p);
        return nullptr;
    }
    p->rate = 1.0;
    p->mode = 1;
    // Both streams begin as ended, and RearmStreams clears the mark for selected streams. While
    // both marks are set, ProcessLoop answers ASF_STOPPED.
    p->video.ended = p->audio.ended = 1;
    // Makes TrackObject take the first object number as new whatever its value, even 0, which
    // equals the zeroed lastObject.
    p->video.first = p->audio.first = 1;
    p->waitKey = 1;
    p->aspectX = p->aspectY = 1;
    p->positionEstimate = 1;
    p->broadcastBaseNotTaken = 1;
    p->state = 4;
    t->parser = p;
    t->Open = Open;
    t->ParseHeader = ParseHeader;
    t->GetVideoInfo = GetVideoInfo;
    t->GetAudioInfo = GetAudioInfo;
    t->GetPlayReadyHeader = GetPlayReadyHeader;
    t->IsNotSeekable = IsNotSeekable;
    t->IsNotAudioOnly = IsNotAudioOnly;
    t->SetFileSize = SetFileSize;
    t->SetStopTime = SetStopTime;
    t->SetExactSeek = SetExactSeek;
    t->FreeVideoInfo = FreeVideoInfo;
    t->FreeAudioInfo = FreeAudioInfo;
    t->Process = Process;
    t->Seek = Seek;
    t->GetPacketSize = GetPacketSize;
    t->Reset = Reset;
    t->SetHold = SetHold;
    t->Destroy = Destroy;
    t->SetRate = SetRate;
    t->GetProtection = GetProtection;
    t->GetDrmInfo = GetDrmInfo;
    t->SetLiveSource = SetLiveSource;
    return t;
}
