// Timed-data model: per-file data, tracks of entries, the string pool, and
// the small containers they are built on. Times are milliseconds.
#pragma once

#include <cstdint>

#include "win32/types.h"

// Holds the subtitles of one file in memory: a CTotalTimedData keeps the tracks, a CTimedDataArray
// keeps the entries of one track, and a CTimedData keeps the times and text lines of one entry. A
// parser gets each entry from the track's NewEntry, fills it with SetRaw and AddLine, and the
// track is sorted once the last entry is in. The containers store untyped pointers, so the casts
// on the way out rely on what was put in. Formats plug in through the two factory interfaces,
// which create their own entry and common-data classes.
class ICodepageDetector;

// Engine status codes.
enum TimedStatus : int {
    TT_OK = 0,
    TT_UNSUPPORTED = 1,
    TT_BAD_ARG = 2,
    TT_NOT_FOUND = 3,
    TT_NO_MEMORY = 4,
    TT_WRONG_STATE = 5,
    TT_BUFFER_SMALL = 9,
    TT_NO_TRACK = 12,
    // CAssParser::NextBlock returns this both for bad arguments and when no further event follows,
    // so there it is also the normal end of the walk.
    TT_OUT_OF_RANGE = 4099
};

// The first character lands in the top byte, so 'u','t','f','8' gives 0x75746638 on any machine.
// Going through uint8_t keeps a negative char from spreading its sign over the higher bytes.
constexpr uint32_t MakeCharsetTag(char a, char b, char c, char d) {
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) |
           (uint32_t(uint8_t(c)) << 8) | uint32_t(uint8_t(d));
}
constexpr uint32_t kTagUtf8 = MakeCharsetTag('u', 't', 'f', '8');
constexpr uint32_t kTagUtf16 = MakeCharsetTag('u', 't', '1', '6');
constexpr uint32_t kTagUtf16Be = MakeCharsetTag('u', 't', 'b', 'e');

// Tag and language number for a charset result code (0 and 0 for 24 and others).
uint32_t CharsetTagForCode(int code);
uint32_t LanguageForCode(int code);

// --- containers -----------------------------------------------------------

class CMPtrList {
public:
    struct Node {
        Node* next;
        Node* prev;
        void* ptr;
    };
    CMPtrList() = default;
    // A copied list would share its nodes with the original, so copying is disabled.
    CMPtrList(const CMPtrList&) = delete;
    CMPtrList& operator=(const CMPtrList&) = delete;
    virtual ~CMPtrList();
    int Append(void* p);  // 0 or 4
    void Remove(Node* node);
    void RemoveAll();
    Node* NodeAt(int32_t index) const;
    int32_t Count() const { return count_; }
    Node* Head() const { return head_; }

protected:
    // Override this together with FreeNode, so that nodes are released the way they were obtained.
    // A call made while the base destructor runs reaches the base version, not the override.
    virtual Node* AllocNode();
    virtual void FreeNode(Node* node);

private:
    Node* head_ = nullptr;
    Node* tail_ = nullptr;
    int32_t count_ = 0;
};

class CMVector : public CMPtrList {
public:
    // Null means either that there is no node at this index or that a null pointer was stored
    // there.
    void* At(int32_t index) const {
        Node* n = NodeAt(index);
        return n ? n->ptr : nullptr;
    }
};

class CMPtrArray {
public:
    CMPtrArray() = default;
    CMPtrArray(const CMPtrArray&) = delete;
    CMPtrArray& operator=(const CMPtrArray&) = delete;
    ~CMPtrArray();
    int Push(void* p);            // 0 or 4
    int RemoveAt(int32_t index);  // 0 or 2
    // Only the length drops. The buffer stays for reuse, and the objects the pointers refer to are
    // not freed.
    void Clear() { length_ = 0; }
    void* At(int32_t index) const {
        return index >= 0 && index < length_ ? buffer_[index] : nullptr;
    }
    // Unlike At, this does no range check: the index must already be from 0 to Length() - 1.
    void Set(int32_t index, void* p) { buffer_[index] = p; }
    int32_t Length() const { return length_; }

private:
    void** buffer_ = nullptr;
    int32_t length_ = 0;
    int32_t capacity_ = 0;
};

// --- string pool ------------------------------------------------------------

class IStringPool {
public:
    virtual ~IStringPool() = default;
    virtual int32_t Add(const char* text) = 0;
    virtual int32_t AddN(const char* text, uint32_t length) = 0;
    virtual int Get(int32_t id, char* buffer, uint32_t size) = 0;
    virtual uint32_t Length(int32_t id) = 0;
};

class CStringPool : public IStringPool {
public:
    ~CStringPool() override;
    int Init();  // creates item 0, the empty string
    int32_t Add(const char* text) override;
    int32_t AddN(const char* text, uint32_t length) override;
    int Get(int32_t id, char* buffer, uint32_t size) override;
    uint32_t Length(int32_t id) override;
    const char* Text(int32_t id) const;  // null for an unknown id

private:
    struct Item {
        char* text;
        uint32_t length;
    };
    CMPtrArray items_;
};

// --- entries ----------------------------------------------------------------

enum TimedKind : int32_t { TIMED_TEXT = 0, TIMED_IMAGE = 1, TIMED_PICTURE = 2 };

class CTimedData {
public:
    CTimedData() = default;
    CTimedData(const CTimedData&) = delete;
    CTimedData& operator=(const CTimedData&) = delete;
    virtual ~CTimedData() = default;
    // Virtual so that a format can convert on reading, as CMicData does with frames. Here the
    // stored number is the answer.
    virtual uint32_t GetStart() const { return start_; }
    // Leaves msTimes_ as it is, so the value must be in the unit the entry currently uses.
    virtual void SetStart(uint32_t v) { start_ = v; }
    virtual uint32_t GetEnd() const { return end_; }
    virtual void SetEnd(uint32_t v) { end_ = v; }

    // Raw values in the entry's own unit (frames for MicroDVD).
    uint32_t RawStart() const { return start_; }
    uint32_t RawEnd() const { return end_; }
    // Clearing msTimes_ makes a format with its own unit convert these values again.
    void SetRaw(uint32_t s, uint32_t e) { start_ = s, end_ = e, msTimes_ = false; }
    // Times already in ms (a merged current entry), whatever the entry's unit.
    void SetTimesMs(uint32_t s, uint32_t e) { start_ = s, end_ = e, msTimes_ = true; }

    int AddLine(const char* text);
    int AddLineN(const char* text, uint32_t length);
    int AppendLines(const CTimedData& other);
    int CopyLines(const CTimedData& other);
    void ClearLines() { lines_.Clear(); }
    int32_t LineCount() const { return lines_.Length(); }
    uint32_t TextLength() const;
    int GetText(char* buffer, uint32_t size) const;

    void SetPool(CStringPool* pool) { pool_ = pool; }
    CStringPool* Pool() const { return pool_; }

    int32_t kind = TIMED_TEXT;
    uint32_t dataPos = 0;
    uint32_t dataSize = 0;

protected:
    uint32_t start_ = 0;
    uint32_t end_ = 0;  // 0 = open
    // True when the stored times are already milliseconds. Without it, a merged MicroDVD entry at
    // 4000 ms would be taken for frames and read as 160000 at 25 frames per second.
    bool msTimes_ = false;

private:
    // Borrowed: the defaulted destructor does not free the pool.
    CStringPool* pool_ = nullptr;
    CMPtrArray lines_;
};

class ITimedDataFactory {
public:
    virtual ~ITimedDataFactory() = default;
    // The ASS, LRC and MicroDVD parsers allocate with nothrow, so the result can be null.
    virtual CTimedData* CreateTimedData() = 0;
};

// --- common data ----------------------------------------------------------

class CCommonData {
public:
    virtual ~CCommonData() = default;
    // A format without properties inherits this refusal. The type behind value depends on the
    // code: MicroDVD reads a uint32_t, ASS a string.
    virtual int SetProperty(int code, void* value) {
        (void)code, (void)value;
        return TT_NOT_FOUND;
    }
    virtual int GetProperty(int code, void* value) {
        (void)code, (void)value;
        return TT_NOT_FOUND;
    }
    uint32_t charsetTag = 0;
    uint32_t language = 0;
};

class ICommonDataFactory {
public:
    virtual ~ICommonDataFactory() = default;
    virtual CCommonData* CreateCommonData() = 0;
};

// --- tracks -------------------------------------------------------------------

class CTimedDataArray {
public:
    CTimedDataArray() = default;
    CTimedDataArray(const CTimedDataArray&) = delete;
    CTimedDataArray& operator=(const CTimedDataArray&) = delete;
    ~CTimedDataArray();

    int InitEmpty();  // string pool and current entry, when the track is empty
    CTimedData* NewEntry();
    int32_t Count() const { return entries_.Length(); }
    // Null outside the range. The cast holds only while entries_ contains nothing but CTimedData
    // pointers.
    CTimedData* At(int32_t i) const { return static_cast<CTimedData*>(entries_.At(i)); }
    // To be called after the last entry is added, since event lines need not stand in time order
    // in the file.
    void SortAndNormalise();
    CTimedData* GetEntry(int32_t index);
    int Find(uint32_t t, int32_t* index);
    bool IsVisible(int32_t index) const;
    int RemoveEntry(int32_t index);
    // Keeps the largest value seen. The argument counts the terminator, so a text of 1024
    // characters is passed as 1025.
    void NoteTextLength(uint32_t lengthPlusOne) {
        if (lengthPlusOne > longestText) longestText = lengthPlusOne;
    }

    ITimedDataFactory* factory = nullptr;
    // Starts at -1 because 0 would already name the first entry.
    int32_t currentIndex = -1;
    uint32_t currentTime = 0;
    uint32_t language = 0;
    int32_t merge = 0;
    uint32_t longestText = 0;
    uint32_t longestDuration = 0;

private:
    void Sort();
    void Normalise();
    int LoadCurrent(int32_t index);
    void Merge(uint32_t t);
    void DestroyEntry(int32_t index);

    CMPtrArray entries_;
    CStringPool* pool_ = nullptr;
};

// --- one file ---------------------------------------------------------------

class CTotalTimedData {
public:
    CTotalTimedData() = default;
    CTotalTimedData(const CTotalTimedData&) = delete;
    CTotalTimedData& operator=(const CTotalTimedData&) = delete;
    virtual ~CTotalTimedData();
    virtual int Init();
    virtual void Reset();
    virtual const char* GetName() const { return name_; }
    virtual int SetName(const char* name);
    virtual int32_t GetType() const { return type_; }
    // Values outside 0 to 8 become 8, which is also the initial type: both -1 and 9 are stored as
    // 8.
    virtual void SetType(int32_t t) { type_ = (t > 8 || t < 0) ? 8 : t; }
    virtual CTimedDataArray* NewTrack();
    virtual int32_t GetTrackCount() const { return tracks_.Count(); }
    virtual CTimedDataArray* GetTrack(int32_t i) const {
        return static_cast<CTimedDataArray*>(tracks_.At(i));
    }
    virtual int RemoveTrack(int32_t i);
    virtual void RemoveAllTracks();
    virtual CTimedDataArray* GetSelected() const { return selected_; }
    // Stores the pointer as given, without checking that the track belongs to this file.
    virtual void SetSelected(CTimedDataArray* t) { selected_ = t; }
    virtual int SelectTrack(int32_t i);
    virtual CCommonData* GetCommonData() const { return common_; }
    virtual void SetCommonData(CCommonData* c);
    virtual ICommonDataFactory* GetFactory() const { return factory_; }
    virtual void SetFactory(ICommonDataFactory* f) { factory_ = f; }
    virtual ICodepageDetector* GetDetector() const { return detector_; }
    virtual void SetDetector(ICodepageDetector* d) { detector_ = d; }
    virtual uint32_t GetSpare() const { return spare_; }
    virtual void SetSpare(uint32_t v) { spare_ = v; }

private:
    char* name_ = nullptr;
    int32_t type_ = 8;
    CMVector tracks_;
    CCommonData* common_ = nullptr;
    CTimedDataArray* selected_ = nullptr;
    ICommonDataFactory* factory_ = nullptr;
    ICodepageDetector* detector_ = nullptr;
    uint32_t spare_ = 0;
};
