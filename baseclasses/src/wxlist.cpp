// CBaseList.
#include <new>

#include "baseclasses/wxlist.h"

// A negative cache size counts as no cache.
CBaseList::CBaseList(const void*, int cItems) : m_cCacheSize(cItems < 0 ? 0 : cItems) {}

// RemoveAll comes first because it may move nodes into the cache, which the loop then empties.
CBaseList::~CBaseList() {
    RemoveAll();
    while (m_pCache) {
        CNode* p = m_pCache;
        m_pCache = p->pNext;
        delete p;
    }
}

// A reused node still holds old values, so its callers set the object and both links.
CBaseList::CNode* CBaseList::NewNode() {
    if (m_pCache) {
        CNode* p = m_pCache;
        m_pCache = p->pNext;
        --m_cCached;
        return p;
    }
    return new (std::nothrow) CNode;
}

// Keeps up to m_cCacheSize nodes for reuse: with a size of 2 and an empty cache, freeing three
// nodes stores two and deletes the third.
void CBaseList::FreeNode(CNode* p) {
    if (m_cCached < m_cCacheSize) {
        p->pNext = m_pCache;
        m_pCache = p;
        ++m_cCached;
    } else {
        delete p;
    }
}

// Null means start at the head, so a loop must stop on null itself or it begins again.
POSITION CBaseList::Next(POSITION pos) const {
    if (!pos) return GetHeadPosition();
    return reinterpret_cast<POSITION>(reinterpret_cast<CNode*>(pos)->pNext);
}

POSITION CBaseList::Prev(POSITION pos) const {
    if (!pos) return GetTailPosition();
    return reinterpret_cast<POSITION>(reinterpret_cast<CNode*>(pos)->pPrev);
}

// Steps rp on before returning, so the caller may remove the node just read and continue.
void* CBaseList::GetNextI(POSITION& rp) const {
    if (!rp) return nullptr;
    CNode* p = reinterpret_cast<CNode*>(rp);
    rp = reinterpret_cast<POSITION>(p->pNext);
    return p->pObject;
}

void* CBaseList::GetI(POSITION pos) const {
    return pos ? reinterpret_cast<CNode*>(pos)->pObject : nullptr;
}

// Compares pointers, not contents; of duplicates, the one nearest the head is found.
POSITION CBaseList::FindI(void* pObj) const {
    for (CNode* p = m_pFirst; p; p = p->pNext)
        if (p->pObject == pObj) return reinterpret_cast<POSITION>(p);
    return nullptr;
}

POSITION CBaseList::AddHeadI(void* pObj) {
    CNode* p = NewNode();
    if (!p) return nullptr;
    p->pObject = pObj;
    p->pPrev = nullptr;
    p->pNext = m_pFirst;
    if (m_pFirst)
        m_pFirst->pPrev = p;
    else
        m_pLast = p;
    m_pFirst = p;
    ++m_Count;
    return reinterpret_cast<POSITION>(p);
}

POSITION CBaseList::AddTailI(void* pObj) {
    CNode* p = NewNode();
    if (!p) return nullptr;
    p->pObject = pObj;
    p->pNext = nullptr;
    p->pPrev = m_pLast;
    if (m_pLast)
        m_pLast->pNext = p;
    else
        m_pFirst = p;
    m_pLast = p;
    ++m_Count;
    return reinterpret_cast<POSITION>(p);
}

POSITION CBaseList::AddAfterI(POSITION pos, void* pObj) {
    if (!pos) return AddHeadI(pObj);
    CNode* after = reinterpret_cast<CNode*>(pos);
    // The tail case goes to AddTailI, so after->pNext is not null below.
    if (after == m_pLast) return AddTailI(pObj);
    CNode* p = NewNode();
    if (!p) return nullptr;
    p->pObject = pObj;
    p->pPrev = after;
    p->pNext = after->pNext;
    after->pNext->pPrev = p;
    after->pNext = p;
    ++m_Count;
    return reinterpret_cast<POSITION>(p);
}

POSITION CBaseList::AddBeforeI(POSITION pos, void* pObj) {
    if (!pos) return AddTailI(pObj);
    CNode* before = reinterpret_cast<CNode*>(pos);
    if (before == m_pFirst) return AddHeadI(pObj);
    // The head case is gone, so there is a predecessor; a null one would make AddAfterI insert at
    // the head.
    return AddAfterI(reinterpret_cast<POSITION>(before->pPrev), pObj);
}

// If an allocation fails, the items already appended stay.
BOOL CBaseList::AddTail(CBaseList* pList) {
    POSITION pos = pList->GetHeadPosition();
    while (pos)
        if (!AddTailI(pList->GetNextI(pos))) return FALSE;
    return TRUE;
}

// Walks the source backwards to keep its order: putting 1, 2 before 3 adds 2, then 1, giving 1, 2,
// 3.
BOOL CBaseList::AddHead(CBaseList* pList) {
    POSITION pos = pList->GetTailPosition();
    while (pos) {
        if (!AddHeadI(pList->GetI(pos))) return FALSE;
        pos = pList->Prev(pos);
    }
    return TRUE;
}

void* CBaseList::RemoveI(POSITION pos) {
    if (!pos) return nullptr;
    CNode* p = reinterpret_cast<CNode*>(pos);
    if (p->pPrev)
        p->pPrev->pNext = p->pNext;
    else
        m_pFirst = p->pNext;
    if (p->pNext)
        p->pNext->pPrev = p->pPrev;
    else
        m_pLast = p->pPrev;
    // Read before FreeNode, which may delete the node. The object itself is not destroyed; the
    // caller gets it back.
    void* pObj = p->pObject;
    FreeNode(p);
    --m_Count;
    return pObj;
}

void* CBaseList::RemoveHeadI() { return RemoveI(GetHeadPosition()); }
void* CBaseList::RemoveTailI() { return RemoveI(GetTailPosition()); }

// Frees the nodes but not the objects they point to.
void CBaseList::RemoveAll() {
    while (m_pFirst) RemoveI(GetHeadPosition());
}
