// Linked list, vector and pointer array of the timed-data model.
#include <new>

#include "subtitle/sys_layer.h"
#include "subtitle/timed_data.h"

// Provides a doubly linked list and a growing array of untyped pointers. Neither container deletes
// what its pointers refer to, so the owner must do that before emptying or destroying them. Adding
// returns 0, or 4 when memory runs out, with the existing contents kept.
CMPtrList::~CMPtrList() { RemoveAll(); }

CMPtrList::Node* CMPtrList::AllocNode() { return new (std::nothrow) Node{}; }
void CMPtrList::FreeNode(Node* node) { delete node; }

int CMPtrList::Append(void* p) {
    Node* n = AllocNode();
    if (!n) return 4;
    n->ptr = p;
    n->next = nullptr;
    n->prev = tail_;
    if (tail_)
        tail_->next = n;
    else
        head_ = n;
    tail_ = n;
    ++count_;
    return 0;
}

// The node must belong to this list, as its neighbours and count_ are changed without a check.
void CMPtrList::Remove(Node* node) {
    if (!node) return;
    if (node->prev)
        node->prev->next = node->next;
    else
        head_ = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else
        tail_ = node->prev;
    --count_;
    FreeNode(node);
}

void CMPtrList::RemoveAll() {
    while (head_) Remove(head_);
}

CMPtrList::Node* CMPtrList::NodeAt(int32_t index) const {
    if (index < 0 || index >= count_) return nullptr;
    Node* n = head_;
    while (index-- > 0 && n) n = n->next;
    return n;
}

CMPtrArray::~CMPtrArray() { SysFree(buffer_); }

int CMPtrArray::Push(void* p) {
    if (length_ == capacity_) {
        // Capacity grows 1, 2, 4, 8, so repeated pushes rarely reallocate.
        const int32_t cap = capacity_ ? capacity_ * 2 : 1;
        auto* grown = static_cast<void**>(SysRealloc(buffer_, sizeof(void*) * size_t(cap)));
        if (!grown) return 4;
        buffer_ = grown;
        capacity_ = cap;
    }
    buffer_[length_++] = p;
    return 0;
}

int CMPtrArray::RemoveAt(int32_t index) {
    if (index < 0 || index >= length_) return 2;
    // Closes the gap and keeps the order: removing index 1 of 5 moves 3 pointers.
    SysMemmove(buffer_ + index, buffer_ + index + 1, sizeof(void*) * size_t(length_ - index - 1));
    --length_;
    return 0;
}
