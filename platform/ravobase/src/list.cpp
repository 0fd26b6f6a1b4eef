// Intrusive doubly linked list; the caller owns the order and the locking.
#include <cstdlib>

#include "ravobase/list.h"

// Creates zeroed blocks that start with their own links and splices them into chains. No separate
// head object exists, so any node can stand for its list. Nodes are released with free and must
// come from that heap.
RAVO_EXPORT RavoListNode* Ravo_CreateList(size_t size) {
    if (size < sizeof(RavoListNode)) return nullptr;  // the links must fit
    return static_cast<RavoListNode*>(std::calloc(1, size));
}

RAVO_EXPORT int Ravo_AddListTail(RavoListNode* node, RavoListNode* newNode) {
    if (!node || !newNode || node == newNode) return 0;
    newNode->prev = node;
    newNode->next = node->next;
    if (node->next) node->next->prev = newNode;
    node->next = newNode;
    return 1;
}

// Inserts directly before the given node, wherever it stands: X added at B in A-B gives A-X-B.
RAVO_EXPORT int Ravo_AddListHead(RavoListNode* node, RavoListNode* newNode) {
    if (!node || !newNode || node == newNode) return 0;
    newNode->next = node;
    newNode->prev = node->prev;
    if (node->prev) node->prev->next = newNode;
    node->prev = newNode;
    return 1;
}

RAVO_EXPORT void Ravo_DeleteList(RavoListNode* node) {
    if (!node) return;
    if (node->prev) node->prev->next = node->next;
    if (node->next) node->next->prev = node->prev;
    std::free(node);
}

// Frees this node and those after it; earlier nodes stay as a list that now ends at prev.
RAVO_EXPORT RavoListNode* Ravo_DeleteAllLists(RavoListNode* node) {
    if (!node) return nullptr;
    if (node->prev) node->prev->next = nullptr;
    while (node) {
        RavoListNode* next = node->next;
        std::free(node);
        node = next;
    }
    return nullptr;
}
