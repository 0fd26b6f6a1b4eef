/*
 * Checks doubly linked lists whose links lie inside the records themselves. The library allocates
 * each record by size and links or frees it through its node, while the tests number the records
 * and read the order back with Forward. A freed record must not be touched again, so each test
 * looks only at those that remain.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ravobase/ravobase.h"

namespace {

struct Record {
    // Has to stay the first member: the casts between Record and RavoListNode rely on both having
    // the same address.
    RavoListNode node;
    int value;
};

Record* NewRecord(int value) {
    // The size of the whole record is requested, which leaves room for value behind the links.
    auto* r = reinterpret_cast<Record*>(Ravo_CreateList(sizeof(Record)));
    r->value = value;
    return r;
}

// Values from the first node forwards, checking the back links on the way.
std::vector<int> Forward(Record* first) {
    std::vector<int> values;
    // Starts at null, so the walk must begin at the true head. Starting from a middle node would
    // fail the first check.
    RavoListNode* prev = nullptr;
    for (RavoListNode* n = &first->node; n; prev = n, n = n->next) {
        EXPECT_EQ(n->prev, prev);
        values.push_back(reinterpret_cast<Record*>(n)->value);
    }
    return values;
}

TEST(Lists, CreateZeroFilled) {
    auto* r = reinterpret_cast<Record*>(Ravo_CreateList(sizeof(Record)));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->node.prev, nullptr);
    EXPECT_EQ(r->node.next, nullptr);
    EXPECT_EQ(r->value, 0);
    Ravo_DeleteList(&r->node);
    EXPECT_EQ(Ravo_CreateList(sizeof(RavoListNode) - 1), nullptr);  // no room for the links
}

TEST(Lists, AddLinksBesideTheGivenNode) {
    struct Case {
        const char* name;
        // Both ways must give 1, 2, 3 from a chain of 1 and 3. "Tail" means directly after the
        // given node and "head" directly before it, not the ends of the list.
        int (*add)(Record* a, Record* b, Record* c);
    };
    const Case cases[] = {
        {"tail after a",
         [](Record* a, Record* b, Record*) { return Ravo_AddListTail(&a->node, &b->node); }},
        {"head before c",
         [](Record*, Record* b, Record* c) { return Ravo_AddListHead(&c->node, &b->node); }},
    };
    for (const Case& c : cases) {
        Record* a = NewRecord(1);
        Record* b = NewRecord(2);
        Record* cc = NewRecord(3);
        ASSERT_EQ(Ravo_AddListTail(&a->node, &cc->node), 1);
        EXPECT_EQ(c.add(a, b, cc), 1) << c.name;
        EXPECT_EQ(Forward(a), (std::vector<int>{1, 2, 3})) << c.name;
        Ravo_DeleteAllLists(&a->node);
    }
}

TEST(Lists, AddRefusesNullAndSelf) {
    Record* a = NewRecord(1);
    EXPECT_EQ(Ravo_AddListTail(nullptr, &a->node), 0);
    EXPECT_EQ(Ravo_AddListTail(&a->node, nullptr), 0);
    EXPECT_EQ(Ravo_AddListHead(nullptr, &a->node), 0);
    EXPECT_EQ(Ravo_AddListHead(&a->node, nullptr), 0);
    EXPECT_EQ(Ravo_AddListTail(&a->node, &a->node), 0);
    EXPECT_EQ(Ravo_AddListHead(&a->node, &a->node), 0);
    // Refused calls leave the links alone, so the node is still single and can be freed by itself.
    EXPECT_EQ(a->node.next, nullptr);
    EXPECT_EQ(a->node.prev, nullptr);
    Ravo_DeleteList(&a->node);
}

TEST(Lists, DeleteUnlinksFromBothNeighbours) {
    Record* a = NewRecord(1);
    Record* b = NewRecord(2);
    Record* c = NewRecord(3);
    Ravo_AddListTail(&a->node, &c->node);
    // Goes in directly after a, which moves c to third place and gives b a neighbour on both
    // sides.
    Ravo_AddListTail(&a->node, &b->node);
    Ravo_DeleteList(&b->node);
    EXPECT_EQ(Forward(a), (std::vector<int>{1, 3}));
    Ravo_DeleteList(&a->node);  // the first node
    // When the first node is freed, its successor becomes the new head and must lose its back
    // link.
    EXPECT_EQ(c->node.prev, nullptr);
    Ravo_DeleteList(&c->node);
    Ravo_DeleteList(nullptr);
}

TEST(Lists, DeleteAllFromTheSecondNode) {
    Record* a = NewRecord(1);
    Record* b = NewRecord(2);
    Record* c = NewRecord(3);
    Ravo_AddListTail(&a->node, &b->node);
    Ravo_AddListTail(&b->node, &c->node);
    // Frees from the given node to the end of the chain. The node before it survives and becomes
    // the last one, so a is still valid here while b and c are not.
    EXPECT_EQ(Ravo_DeleteAllLists(&b->node), nullptr);
    EXPECT_EQ(a->node.next, nullptr);
    EXPECT_EQ(Forward(a), (std::vector<int>{1}));
    EXPECT_EQ(Ravo_DeleteAllLists(&a->node), nullptr);
    EXPECT_EQ(Ravo_DeleteAllLists(nullptr), nullptr);
}

}  // namespace
