// A doubly linked list of object pointers with a cache of spare nodes.
#pragma once

#include "win32/types.h"

// Keeps an ordered sequence of untyped object pointers in linked nodes, with a template on top
// that adds casts to one object type. Callers walk it through POSITION, an opaque pointer that is
// really a node's address. A walk starts at GetHeadPosition and passes the same variable to
// GetNext until it turns null.
typedef struct __POSITION* POSITION;

class CBaseList {
public:
    enum { DEFAULTCACHE = 10 };

    explicit CBaseList(const void* name = nullptr, int cItems = DEFAULTCACHE);
    ~CBaseList();

    int GetCount() const { return m_Count; }
    // A new list yields null here, so a walk must test the position before fetching from it.
    POSITION GetHeadPosition() const { return reinterpret_cast<POSITION>(m_pFirst); }
    POSITION GetTailPosition() const { return reinterpret_cast<POSITION>(m_pLast); }
    POSITION Next(POSITION pos) const;
    POSITION Prev(POSITION pos) const;
    // The object at pos; advances pos to the next node (null at the end).
    void* GetNextI(POSITION& rp) const;
    void* GetI(POSITION pos) const;
    POSITION FindI(void* pObj) const;

    POSITION AddHeadI(void* pObj);
    POSITION AddTailI(void* pObj);
    POSITION AddAfterI(POSITION pos, void* pObj);
    POSITION AddBeforeI(POSITION pos, void* pObj);
    BOOL AddTail(CBaseList* pList);
    BOOL AddHead(CBaseList* pList);
    void* RemoveHeadI();
    void* RemoveTailI();
    void* RemoveI(POSITION pos);
    void RemoveAll();

    // A copied list would hold the same node pointers as its source, and both would then manage
    // the same nodes.
    CBaseList(const CBaseList&) = delete;
    CBaseList& operator=(const CBaseList&) = delete;

private:
    struct CNode {
        CNode* pPrev;
        CNode* pNext;
        void* pObject;
    };
    CNode* NewNode();
    void FreeNode(CNode* p);

    CNode* m_pFirst = nullptr;
    CNode* m_pLast = nullptr;
    int m_Count = 0;
    CNode* m_pCache = nullptr;  // spare nodes, linked through pNext
    int m_cCached = 0;
    int m_cCacheSize;
};

// The casts from void* are unchecked, so whatever is stored must have been added as an OBJECT*.
template <class OBJECT>
class CGenericList : public CBaseList {
public:
    explicit CGenericList(const void* name = nullptr, int cItems = DEFAULTCACHE)
        : CBaseList(name, cItems) {}

    OBJECT* GetNext(POSITION& rp) const { return static_cast<OBJECT*>(GetNextI(rp)); }
    OBJECT* Get(POSITION pos) const { return static_cast<OBJECT*>(GetI(pos)); }
    OBJECT* GetHead() const { return Get(GetHeadPosition()); }
    POSITION Find(OBJECT* pObj) const { return FindI(pObj); }
    POSITION AddHead(OBJECT* pObj) { return AddHeadI(pObj); }
    POSITION AddTail(OBJECT* pObj) { return AddTailI(pObj); }
    POSITION AddAfter(POSITION pos, OBJECT* pObj) { return AddAfterI(pos, pObj); }
    POSITION AddBefore(POSITION pos, OBJECT* pObj) { return AddBeforeI(pos, pObj); }
    // The CBaseList:: qualifier is needed: an unqualified AddTail(pList) would pick this same
    // overload again and recurse without end.
    BOOL AddTail(CGenericList<OBJECT>* pList) { return CBaseList::AddTail(pList); }
    BOOL AddHead(CGenericList<OBJECT>* pList) { return CBaseList::AddHead(pList); }
    OBJECT* RemoveHead() { return static_cast<OBJECT*>(RemoveHeadI()); }
    OBJECT* RemoveTail() { return static_cast<OBJECT*>(RemoveTailI()); }
    OBJECT* Remove(POSITION pos) { return static_cast<OBJECT*>(RemoveI(pos)); }
};
