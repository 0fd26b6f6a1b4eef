// MicroDVD: "{start}{end}text" with frame numbers, converted with the file's
// frame rate when read.
#include <cstdint>
#include <new>

#include "subtitle/sys_layer.h"
#include "text_parsers.h"

namespace {

// Keeps MicroDVD times as frame numbers and turns them into milliseconds each time an entry is
// read. The entries ask the file's CMicCommonData for the rate through IFpsFactory, so setting
// property 500 also changes the times of entries that are already parsed. The common data must
// therefore exist before the entries are created and outlive them. Accepts recognises the format
// by a braced number near the start of the file, and ParseBlock takes two frame numbers and the
// text from each line.
class IFpsFactory {
public:
    virtual ~IFpsFactory() = default;
    virtual uint32_t GetFps() const = 0;
};

class CMicCommonData : public CCommonData, public IFpsFactory {
public:
    int SetProperty(int code, void* value) override {
        if (code != 500) return 1;
        if (!value) return 2;
        const uint32_t fps = *static_cast<uint32_t*>(value);
        // A zero rate cannot be divided by, so it is refused and the previous rate stays.
        if (fps == 0) return 2;
        fps_ = fps;
        return 0;
    }
    int GetProperty(int code, void* value) override {
        if (code != 500) return 1;
        if (!value) return 2;
        *static_cast<uint32_t*>(value) = fps_;
        return 0;
    }
    uint32_t GetFps() const override { return fps_; }

private:
    uint32_t fps_ = kMicroDvdDefaultFps;
};

class CMicData : public CTimedData {
public:
    explicit CMicData(const IFpsFactory* fps) : fps_(fps) {}
    uint32_t GetStart() const override { return Convert(start_); }
    uint32_t GetEnd() const override { return Convert(end_); }

private:
    uint32_t Convert(uint32_t frames) const {
        const uint32_t rate = fps_ ? fps_->GetFps() : 0;
        // Without a rate the frame numbers are returned as they are. Otherwise frame 250 at 25
        // frames per second becomes 250 * 40 = 10000 ms.
        if (msTimes_ || rate == 0) return frames;
        // Beyond the model's 32-bit milliseconds: the last time it can hold.
        const double ms = double(frames) * (1000.0 / double(rate));
        // The limit is 2 to the power of 32. Converting a larger double to uint32_t would be
        // undefined, so it is checked first.
        return ms < 4294967296.0 ? uint32_t(ms) : UINT32_MAX;
    }
    const IFpsFactory* fps_;
};

enum TokenClass { TOKEN_INVALID, TOKEN_STYLE, TOKEN_COLOUR, TOKEN_FRAME };

// Takes the characters between the braces: "y:i" is a style, "C:$0000FF" a colour and "120" a
// frame number.
TokenClass Classify(const char* p, size_t n) {
    if (n == 3 && p[0] == 'y' && p[1] == ':' &&
        (p[2] == 'b' || p[2] == 'i' || p[2] == 'u' || p[2] == 's'))
        return TOKEN_STYLE;
    if (n == 9 && p[0] == 'C' && p[1] == ':' && p[2] == '$') {
        for (size_t i = 3; i < 9; ++i) {
            const char c = p[i];
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
                return TOKEN_INVALID;
        }
        return TOKEN_COLOUR;
    }
    // An empty token would pass the digit loop below and count as a frame number.
    if (n == 0) return TOKEN_INVALID;
    for (size_t i = 0; i < n; ++i)
        if (p[i] < '0' || p[i] > '9') return TOKEN_INVALID;
    return TOKEN_FRAME;
}

uint32_t Frames(const char* p, size_t n) {
    uint32_t v = 0;
    // The last digit is added to at most 399999999, giving no more than 3999999999, which still
    // fits in 32 bits.
    for (size_t i = 0; i < n && v < 400000000; ++i) v = v * 10 + uint32_t(p[i] - '0');
    return v;
}

}  // namespace

CCommonData* MicrodvdParser::CreateCommonData() { return new (std::nothrow) CMicCommonData; }

CTimedData* MicrodvdParser::CreateTimedData() {
    // Null when there is no file or its common data is of another type. CMicData then returns
    // frame numbers unconverted.
    auto* common = file_ ? dynamic_cast<CMicCommonData*>(file_->GetCommonData()) : nullptr;
    return new (std::nothrow) CMicData(common);
}

bool MicrodvdParser::Accepts(const char* name) {
    // A .sub file with an index file beside it belongs to VobSub and is left to that format.
    if (!HasExtension(name, ".sub") || HasIdxBeside(name)) return false;
    char head[257];
    const int32_t n = ReadFileHead(name, head, 256);
    // Bytes, not a C string: a UTF-16 file holds zero bytes between its characters.
    for (int32_t i = 0; i < n; ++i) {
        if (head[i] != '{') continue;
        int32_t close = i + 1;
        while (close < n && head[close] != '}') ++close;
        // A brace that is not closed within the bytes read rejects the file.
        if (close >= n) return false;
        if (close > i + 1) {
            // UTF-16 text: take the characters without their zero bytes.
            char token[256];
            size_t len = 0;
            for (int32_t k = i + 1; k < close; ++k)
                if (head[k] != '\0') token[len++] = head[k];
            // The first pair of braces with something between them decides; directly adjacent
            // braces are skipped.
            return Classify(token, len) == TOKEN_FRAME;
        }
        i = close;
    }
    return false;
}

int MicrodvdParser::Parse(const char* name) {
    return CommonParse(name, CommonOptions{true, true, true, nullptr});
}

int MicrodvdParser::NextBlock(const char* pos, int32_t* remaining, const char** end) {
    return NextLineBlock(this, pos, remaining, end);
}

bool MicrodvdParser::ParseBlock(char* line, uint32_t length, uint32_t* start, uint32_t* end,
                                char** text) {
    // The shortest line with two frame numbers, such as "{0}{1}", has six characters.
    if (length <= 5) return false;
    char* open = SysStrchr(line, '{');
    if (!open) return false;
    uint32_t frames[2] = {0, 0};
    int found = 0;
    char* textStart = nullptr;
    while (open) {
        char* close = SysStrchr(open + 1, '}');
        if (!close) break;
        const size_t n = size_t(close - open - 1);
        // Style and colour tokens are passed over: "{100}{200}{y:i}Hello" gives the frames 100 and
        // 200 and the text "Hello".
        if (Classify(open + 1, n) == TOKEN_FRAME && found < 2)
            frames[found++] = Frames(open + 1, n);
        textStart = close + 1;
        open = SysStrchr(close + 1, '{');
    }
    if (found < 2 || !textStart) return false;
    // The text is edited inside line and returned as a pointer into it, so line must stay alive
    // while the caller uses it.
    StripAngleTags(textStart);
    *start = frames[0];
    *end = frames[1];
    *text = Trim(textStart);
    return true;
}
