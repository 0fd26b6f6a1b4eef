// One subtitle file: its name, parser id, common data and tracks.
#include <new>

#include "subtitle/charset_detect.h"
#include "subtitle/sys_layer.h"
#include "subtitle/timed_data.h"

// Owns one file's name, common data and tracks, and releases them together through Reset, which a
// failed Init also uses. Init creates the common data, by the factory if there is one, and stores
// the detected language and charset in it, so name, type, factory and detector must be set
// beforehand. The selected track is a pointer into the track list and is cleared when that track
// is removed.
CTotalTimedData::~CTotalTimedData() { Reset(); }

int CTotalTimedData::SetName(const char* name) {
    char* copy = nullptr;
    if (name) {
        // The copy is made before the old name is freed, so a failed allocation keeps the old name
        // and the argument may even be the current name.
        copy = static_cast<char*>(SysMalloc(SysStrlen(name) + 1));
        if (!copy) return 4;
        SysStrcpy(copy, name);
    }
    SysFree(name_);
    name_ = copy;
    return 0;
}

void CTotalTimedData::SetCommonData(CCommonData* c) {
    // Setting the same object again must not delete it.
    if (common_ != c) delete common_;
    common_ = c;
}

CTimedDataArray* CTotalTimedData::NewTrack() {
    auto* t = new (std::nothrow) CTimedDataArray;
    if (!t) return nullptr;
    if (tracks_.Append(t) != 0) {
        delete t;
        return nullptr;
    }
    return t;
}

int CTotalTimedData::RemoveTrack(int32_t i) {
    CMPtrList::Node* node = tracks_.NodeAt(i);
    if (!node) return 2;
    auto* t = static_cast<CTimedDataArray*>(node->ptr);
    if (t == selected_) selected_ = nullptr;
    delete t;
    tracks_.Remove(node);
    return 0;
}

void CTotalTimedData::RemoveAllTracks() {
    while (tracks_.Count() > 0) RemoveTrack(0);
    selected_ = nullptr;
}

int CTotalTimedData::SelectTrack(int32_t i) {
    CTimedDataArray* t = GetTrack(i);
    if (!t) return 2;
    selected_ = t;
    return 0;
}

void CTotalTimedData::Reset() {
    RemoveAllTracks();
    SetCommonData(nullptr);
    factory_ = nullptr;
    SysFree(name_);
    name_ = nullptr;
    // One past the parser ids 0 to 7, so it matches none of them.
    type_ = 8;
}

int CTotalTimedData::Init() {
    if (!common_) {
        CCommonData* c = factory_ ? factory_->CreateCommonData() : new (std::nothrow) CCommonData;
        if (!c) {
            Reset();
            return 4;
        }
        common_ = c;
    }
    int code = CHARSET_NONE;
    // Types 4 and 7, the ids of CImagesubParser and CXSubParser, skip detection and keep
    // CHARSET_NONE.
    if (detector_ && type_ != 4 && type_ != 7) {
        if (detector_->DetectFile(name_, &code) != 0) code = CHARSET_NONE;
    }
    common_->language = LanguageForCode(code);
    common_->charsetTag = CharsetTagForCode(code);
    return 0;
}
