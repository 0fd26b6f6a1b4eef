// Texts of one track, stored once and shared by id.
#include "subtitle/sys_layer.h"
#include "subtitle/timed_data.h"

// Keeps heap copies of texts in a list and hands out each one's list position as its id, so that
// others can hold a number instead of a string. Init puts an empty text at id 0 before anything
// else is added, which lets the adding calls return 0 on failure and still name a readable text.
// The pool owns both the items and their texts.
CStringPool::~CStringPool() {
    for (int32_t i = 0; i < items_.Length(); ++i) {
        auto* item = static_cast<Item*>(items_.At(i));
        SysFree(item->text);
        SysFree(item);
    }
}

int CStringPool::Init() {
    if (items_.Length() > 0) return 0;
    // AddN returns 0 on failure too, so the length check tells a stored empty text from a failed
    // one.
    return AddN("", 0) == 0 && items_.Length() == 1 ? 0 : 4;
}

int32_t CStringPool::Add(const char* text) {
    return text ? AddN(text, static_cast<uint32_t>(SysStrlen(text))) : 0;
}

int32_t CStringPool::AddN(const char* text, uint32_t length) {
    if (!text) return 0;
    auto* item = static_cast<Item*>(SysMalloc(sizeof(Item)));
    if (!item) return 0;
    item->text = static_cast<char*>(SysMalloc(size_t(length) + 1));
    if (!item->text) {
        SysFree(item);
        return 0;
    }
    SysMemcpy(item->text, text, length);
    item->text[length] = '\0';
    item->length = length;
    if (items_.Push(item) != 0) {
        SysFree(item->text);
        SysFree(item);
        return 0;
    }
    return items_.Length() - 1;
}

int CStringPool::Get(int32_t id, char* buffer, uint32_t size) {
    auto* item = static_cast<Item*>(items_.At(id));
    if (!item || !buffer) return 2;
    // The terminator needs a byte of its own: a text of 5 bytes fails with a size of 5 and fits in
    // 6.
    if (item->length >= size) return 9;
    SysMemcpy(buffer, item->text, size_t(item->length) + 1);
    return 0;
}

uint32_t CStringPool::Length(int32_t id) {
    auto* item = static_cast<Item*>(items_.At(id));
    return item ? item->length : 0;
}

const char* CStringPool::Text(int32_t id) const {
    auto* item = static_cast<Item*>(items_.At(id));
    return item ? item->text : nullptr;
}
