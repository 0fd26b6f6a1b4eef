// The detection front end: a proxy over the byte-order-mark, multi-byte and
// 7-bit detectors, and the file-level calls.
#include <new>

#include "charset_detector.h"
#include "subtitle/charset_detect.h"
#include "subtitle/sys_layer.h"

namespace {

// Finds the code page of a buffer or file and gives it as a code or a name. GetCodepageDetector
// builds a proxy that asks the byte-order-mark detector, then the multi-byte one, then the 7-bit
// one, and stops at the first DETECT_OK. The file calls in the base class read the start of the
// file and hand it to the virtual Detect, so they work the same for each detector. This table is
// indexed by charset code, so its order must follow the codes.
const char* const kNames[] = {
    "US-ASCii",  "Big5",     "windows-1252", "EUC-JP",      "EUC-KR",      "x-euc-tw",
    "GB2312",    "GB18030",  "HZ-GB-2312",   "ISO-2022-CN", "ISO-2022-JP", "ISO-2022-KR",
    "Shift_JIS", "UTF-8",    "UTF-16BE",     "UTF-16LE",    "UTF-32BE",    "UTF-32LE",
    "KOI8-5",    "WIN-1251", "ISO-8859-2",   "WIN-1250"};

class CDetectorBase : public ICodepageDetector {
public:
    DetectStatus GetCharsetName(const char* fileName, char* name, int32_t size) override;
    DetectStatus DetectFile(const char* fileName, int* code) override;
    DetectStatus SetOption(int, int) override { return DETECT_UNSUPPORTED; }
};

class CUnicodeDetector : public CDetectorBase {
public:
    DetectStatus Detect(int, const uint8_t* s, int32_t n, int* code) override {
        if (!s || n < 4 || !code) return DETECT_BAD_ARGUMENT;
        // The UTF-32LE mark FF FE 00 00 begins with the UTF-16LE mark FF FE, so the four-byte
        // marks have to be tested first.
        if (s[0] == 0 && s[1] == 0 && s[2] == 0xFE && s[3] == 0xFF)
            *code = CHARSET_UTF32BE;
        else if (s[0] == 0xFF && s[1] == 0xFE && s[2] == 0 && s[3] == 0)
            *code = CHARSET_UTF32LE;
        else if (s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF)
            *code = CHARSET_UTF8;
        else if (s[0] == 0xFF && s[1] == 0xFE)
            *code = CHARSET_UTF16LE;
        else if (s[0] == 0xFE && s[1] == 0xFF)
            *code = CHARSET_UTF16BE;
        else
            return *code = CHARSET_NONE, DETECT_NO_ANSWER;
        return DETECT_OK;
    }
};

// Answers only if no byte of the sample is 0x80 or higher. The multi-byte detector returns
// DETECT_OK even without a result, so the proxy gets here only when that one could not be built.
class CASCIIDetector : public CDetectorBase {
public:
    DetectStatus Detect(int, const uint8_t* s, int32_t n, int* code) override {
        if (!s || n < 4 || !code) return DETECT_BAD_ARGUMENT;
        const int32_t m = n < int32_t(kDetectSampleMax) ? n : int32_t(kDetectSampleMax);
        for (int32_t i = 0; i < m; ++i)
            if (s[i] >= 0x80) return *code = CHARSET_NONE, DETECT_NO_ANSWER;
        *code = CHARSET_ASCII;
        return DETECT_OK;
    }
};

class CJCharDetector : public CDetectorBase {
public:
    ~CJCharDetector() override { delete detector_; }
    // On failure detector_ stays null, and Detect then gives DETECT_NO_ANSWER, which lets the
    // proxy go on to the next detector.
    bool Create() {
        detector_ = new (std::nothrow) CCharsetDetector;
        if (detector_ && detector_->Create() != 0) {
            delete detector_;
            detector_ = nullptr;
        }
        return detector_ != nullptr;
    }
    DetectStatus Detect(int hint, const uint8_t* s, int32_t n, int* code) override {
        if (!s || n < 4 || !code) return DETECT_BAD_ARGUMENT;
        if (!detector_) return *code = CHARSET_NONE, DETECT_NO_ANSWER;
        const uint32_t m = uint32_t(n) < kDetectSampleMax ? uint32_t(n) : kDetectSampleMax;
        detector_->Reset();
        detector_->HandleData(hint, s, m);
        detector_->DataEnd();
        // The fallback guess is made only when it was switched on, nothing was settled or found,
        // and the text is not markup.
        if (!detector_->IsDone() && detector_->GetOption() &&
            detector_->GetResult() == CHARSET_NONE && hint != DETECT_HINT_MARKUP)
            detector_->PickFirstCandidate();
        // GB18030 is not passed on to the caller; it turns into CHARSET_NONE.
        const int r = detector_->GetResult();
        *code = r == CHARSET_GB18030 ? CHARSET_NONE : r;
        return DETECT_OK;
    }
    DetectStatus SetOption(int option, int value) override {
        if (option != DETECT_OPTION_FALLBACK) return DETECT_UNSUPPORTED;
        if (!detector_) return DETECT_UNAVAILABLE;
        return static_cast<DetectStatus>(detector_->SetOption(value));
    }

private:
    CCharsetDetector* detector_ = nullptr;
};

class CCodepageDetectorProxy : public CDetectorBase {
public:
    ~CCodepageDetectorProxy() override {
        for (ICodepageDetector* d : slots_) delete d;
    }
    // The slot order is the order of asking. A detector that could not be allocated leaves a null
    // slot, which Detect and SetAll skip.
    bool Create() {
        auto* jchar = new (std::nothrow) CJCharDetector;
        if (jchar) jchar->Create();
        slots_[0] = new (std::nothrow) CUnicodeDetector;
        slots_[1] = jchar;
        slots_[2] = new (std::nothrow) CASCIIDetector;
        return true;
    }
    DetectStatus Detect(int hint, const uint8_t* s, int32_t n, int* code) override {
        if (!s || n < 4 || !code) {
            if (code) *code = CHARSET_NONE;
            return DETECT_BAD_ARGUMENT;
        }
        *code = CHARSET_NONE;
        for (ICodepageDetector* d : slots_)
            if (d && d->Detect(hint, s, n, code) == DETECT_OK) break;
        // DETECT_OK is returned even when no detector had an answer; the caller has to look for
        // CHARSET_NONE in *code.
        return DETECT_OK;
    }
    void SetAll(int option, int value) {
        for (ICodepageDetector* d : slots_)
            if (d) d->SetOption(option, value);
    }

private:
    ICodepageDetector* slots_[3] = {};
};

// Judges at most kDetectSampleMax bytes from the start of the file. An empty file is a bad
// argument, and one that cannot be opened or read to the wanted length is unavailable.
DetectStatus CDetectorBase::DetectFile(const char* fileName, int* code) {
    if (!fileName || !code) return DETECT_BAD_ARGUMENT;
    SysFile* f = SysFileOpen(fileName, SYS_OPEN_READ);
    if (!f) return DETECT_UNAVAILABLE;
    const LONG size = SysFileGetSize(f);
    if (size <= 0) {
        SysFileClose(f);
        return DETECT_BAD_ARGUMENT;
    }
    const LONG want = size < LONG(kDetectSampleMax) ? size : LONG(kDetectSampleMax);
    auto* buf = static_cast<uint8_t*>(SysMalloc(size_t(want)));
    if (!buf) {
        SysFileClose(f);
        return DETECT_NO_MEMORY;
    }
    LONG got = 0;
    // A read may deliver less than asked for, so it is repeated until the sample is full or a read
    // brings nothing.
    while (got < want) {
        const LONG n = SysFileRead(f, buf + got, want - got);
        if (n <= 0) break;
        got += n;
    }
    SysFileClose(f);
    DetectStatus status = DETECT_UNAVAILABLE;
    if (got == want) {
        const char* dot = SysStrrchr(fileName, '.');
        // The .smi extension, in either case, turns on tag skipping in HandleData.
        const int hint = dot && SysStricmp(dot, ".smi") == 0 ? DETECT_HINT_MARKUP : 0;
        status = Detect(hint, buf, got, code);
    }
    SysFree(buf);
    return status;
}

DetectStatus CDetectorBase::GetCharsetName(const char* fileName, char* name, int32_t size) {
    if (!fileName || !name || size < 32) {
        // "UNKNOWN" takes 8 bytes with its terminator, so a buffer too small for the call can
        // still get it.
        if (name && size >= 8) SysStrcpy(name, "UNKNOWN");
        return DETECT_BAD_ARGUMENT;
    }
    int code = CHARSET_NONE;
    const DetectStatus status = DetectFile(fileName, &code);
    SysStrcpy(name, status == DETECT_OK ? CharsetCodeName(code) : "UNKNOWN");
    return status;
}

}  // namespace

// The bound must equal the number of entries in kNames; codes outside 0 to 21 give "UNKNOWN".
const char* CharsetCodeName(int code) { return code >= 0 && code < 22 ? kNames[code] : "UNKNOWN"; }

// The caller owns the returned detector, or gets null when memory runs out. The option goes to all
// detectors, and those that do not support it refuse it without effect.
ICodepageDetector* GetCodepageDetector(int optionValue) {
    auto* proxy = new (std::nothrow) CCodepageDetectorProxy;
    if (!proxy) return nullptr;
    proxy->Create();
    proxy->SetAll(DETECT_OPTION_FALLBACK, optionValue);
    return proxy;
}
