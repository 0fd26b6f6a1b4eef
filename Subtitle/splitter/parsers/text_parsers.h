// The eight format parsers and their per-format data classes.
#pragma once

#include "subtitle/parser.h"

// Frame rate of a MicroDVD file until the splitter gives the real one.
constexpr uint32_t kMicroDvdDefaultFps = 90;

// Entries that add nothing to the base class.
template <int Tag>
class CPlainTimedData : public CTimedData {};

// Each Tag value gives a separate type, so a dynamic_cast can tell one format's common data from
// another's even though the classes add nothing.
template <int Tag>
class CPlainCommonData : public CCommonData {};

// Base for formats that need no data classes of their own: it declares both factories once, and
// the derived parser adds only recognition and parsing. The bodies are not in this header, so a
// parser with a new Tag links only if a source file instantiates them for that Tag.
template <int Tag>
class PlainFactories : public VirtualTimedTextParser {
public:
    CCommonData* CreateCommonData() override;
    CTimedData* CreateTimedData() override;
};

// Reads "HH:MM:SS,mmm"-style fields: the decimal number at each offset.
uint32_t ReadClock(const char* p, const int offsets[4], const uint32_t scale[4]);
// Whether p[i] is a digit for every i in [from, to].
bool DigitsAt(const char* p, int from, int to);

class SrtParser : public PlainFactories<1> {
public:
    bool Accepts(const char* name) override;
    int Parse(const char* name) override;
    int NextBlock(const char* pos, int32_t* remaining, const char** end) override;

protected:
    bool ParseBlock(char* block, uint32_t length, uint32_t* start, uint32_t* end,
                    char** text) override;

private:
    uint32_t lastStart_ = 0, lastEnd_ = 0;
};

// Shares the ".sub" extension with CImagesubParser. This class wants no ".idx" file beside the
// name and the other requires one, so a change to either test must keep the two apart.
class SubParser : public PlainFactories<3> {
public:
    bool Accepts(const char* name) override;
    int Parse(const char* name) override;
    int NextBlock(const char* pos, int32_t* remaining, const char** end) override;

protected:
    bool ParseBlock(char* block, uint32_t length, uint32_t* start, uint32_t* end,
                    char** text) override;

private:
    // Times in milliseconds from the latest timing line that ParseBlock decoded. A block without a
    // timing line leaves them as they were.
    uint32_t lastStart_ = 0, lastEnd_ = 0;
};

class MicrodvdParser : public VirtualTimedTextParser {
public:
    CCommonData* CreateCommonData() override;
    CTimedData* CreateTimedData() override;
    bool Accepts(const char* name) override;
    int Parse(const char* name) override;
    int NextBlock(const char* pos, int32_t* remaining, const char** end) override;

protected:
    bool ParseBlock(char* block, uint32_t length, uint32_t* start, uint32_t* end,
                    char** text) override;
};

class LrcParser : public VirtualTimedTextParser {
public:
    CCommonData* CreateCommonData() override;
    CTimedData* CreateTimedData() override;
    bool Accepts(const char* name) override;
    int Parse(const char* name) override;
    int NextBlock(const char* pos, int32_t* remaining, const char** end) override;

protected:
    // An LRC line can carry several time tags for one text. This hook therefore receives the track
    // itself, while ParseBlock can report just one start, end and text per block.
    int HandleBlock(CTimedDataArray* track, char* block, uint32_t length,
                    uint32_t* longest) override;

private:
    bool offsetSeen_ = false;
};

// One line of the data (LRC and MicroDVD blocks).
int NextLineBlock(VirtualTimedTextParser* parser, const char* pos, int32_t* remaining,
                  const char** end);

class SamiParser : public VirtualTimedTextParser {
public:
    CCommonData* CreateCommonData() override;
    CTimedData* CreateTimedData() override;
    bool Accepts(const char* name) override;
    int Parse(const char* name) override;
    // SAMI is stepped through with NextSync, so the block step does nothing but answer 3.
    int NextBlock(const char*, int32_t*, const char**) override { return 3; }
    virtual int NextSync(char** pos, int32_t* remaining, char** next);
};

class CAssParser : public VirtualTimedTextParser {
public:
    CCommonData* CreateCommonData() override;
    CTimedData* CreateTimedData() override;
    bool Accepts(const char* name) override;
    int Parse(const char* name) override;
    int NextBlock(const char* pos, int32_t* remaining, const char** end) override;

private:
    int crlf_ = -1;  // while parsing: whether the script's lines end with CR LF
};

// Reads the ".idx" text for times and positions; the entries it makes point into the ".sub" file
// and hold no subtitle text.
class CImagesubParser : public VirtualTimedTextParser {
public:
    CCommonData* CreateCommonData() override;
    CTimedData* CreateTimedData() override;
    bool Accepts(const char* name) override;
    int Parse(const char* name) override;
    // Parse walks the index lines itself. This stub reports 0 without changing the remaining count
    // or the end pointer, so a loop that waits for either to move would not finish.
    int NextBlock(const char*, int32_t*, const char**) override { return 0; }
};

// Works on chunks of an AVI file instead of lines of text, so Parse does the whole job and
// NextBlock is a stub here too.
class CXSubParser : public VirtualTimedTextParser {
public:
    CCommonData* CreateCommonData() override;
    CTimedData* CreateTimedData() override;
    bool Accepts(const char* name) override;
    int Parse(const char* name) override;
    int NextBlock(const char*, int32_t*, const char**) override { return 0; }
};
