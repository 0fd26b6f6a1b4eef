/*
 * Builds lists of found components and hands them out as COM enumerators. Insert and Merge place
 * nodes by merit, higher first, while Append and Splice add at the end. Publish moves the nodes
 * into a shared list and leaves the ResultList empty. An enumerator and its clones walk the same
 * nodes, each with its own position, and the last one destroyed frees them. Items given to callers
 * are separate heap copies, so they outlive the enumerator.
 */
#include "ravoledger/result_list.h"

#include "text.h"

namespace ledger {
namespace {

ResultNode* Next(ResultNode* n) { return reinterpret_cast<ResultNode*>(n->links.next); }

WCHAR* CopyWide(const WCHAR* text) {
    if (!text) return nullptr;
    size_t n = Ravo_StrlenW(text) + 1;
    auto* copy = static_cast<WCHAR*>(Ravo_Malloc(n * sizeof(WCHAR)));
    if (copy) Ravo_Memcpy(copy, text, n * sizeof(WCHAR));
    return copy;
}

// Shared by an enumerator and its clones; freed with the last of them.
struct SharedList {
    ResultNode* first;
    RavoSyncHandle* users;
};

void FreeNodes(ResultNode* n) {
    while (n) {
        ResultNode* next = Next(n);
        Ravo_Free(n->description);
        Ravo_Free(n);
        n = next;
    }
}

class CRavoEnumComponent final : public CUnknown, public IRavoEnumComponent {
public:
    // The count goes up even if the object turns out not Valid, so deleting such an object still
    // balances it.
    explicit CRavoEnumComponent(SharedList* list) : CUnknown(NAME("enum"), nullptr), m_list(list) {
        m_first = list->first;
        m_current = m_first;
        Ravo_AtomicIncrement(list->users);
    }
    ~CRavoEnumComponent() override {
        if (Ravo_AtomicDecrement(m_list->users) == 0) {
            FreeNodes(m_list->first);
            Ravo_DeleteAtomic(m_list->users);
            Ravo_Free(m_list);
        }
    }
    bool Valid() const { return m_cRef != nullptr; }

    DECLARE_IUNKNOWN

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        CheckPointer(ppv, E_POINTER);
        if (riid == IID_IUnknown) return CUnknown::NonDelegatingQueryInterface(riid, ppv);
        *ppv = nullptr;
        return E_NOTIMPL;
    }

    // Gives out up to count items, each a heap block with its own description that the caller
    // frees, as Merge does. S_OK means the full count was delivered: with three nodes left, a
    // request for five fetches 3 and returns S_FALSE. Running out of memory also ends early with
    // S_FALSE, and the position stays on the item that failed.
    STDMETHODIMP Next(ULONG count, RavoComponentItem** items, ULONG* fetched) override {
        if (!m_current) {
            if (fetched) *fetched = 0;
            return S_FALSE;
        }
        ULONG n = 0;
        while (items && n < count && m_current) {
            auto* item = static_cast<RavoComponentItem*>(Ravo_Malloc(sizeof(RavoComponentItem)));
            if (!item) break;
            item->clsid = m_current->clsid;
            item->category = m_current->category;
            item->merit = m_current->merit;
            item->description = CopyWide(m_current->description);
            if (m_current->description && !item->description) {
                Ravo_Free(item);
                break;
            }
            items[n++] = item;
            m_current = ledger::Next(m_current);
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }

    STDMETHODIMP Skip(ULONG count) override {
        if (!m_current) return S_FALSE;
        ULONG n = 0;
        while (n < count && m_current) {
            m_current = ledger::Next(m_current);
            ++n;
        }
        return n == count ? S_OK : S_FALSE;
    }

    STDMETHODIMP Reset() override {
        m_current = m_first;
        return S_OK;
    }

    STDMETHODIMP Clone(IRavoEnumComponent** out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        auto* e = new (std::nothrow) CRavoEnumComponent(m_list);
        if (!e || !e->Valid()) {
            delete e;
            return E_FAIL;
        }
        e->NonDelegatingAddRef();
        *out = e;
        return S_OK;
    }

private:
    SharedList* const m_list;
    ResultNode* m_first;
    ResultNode* m_current;
};

}  // namespace

WCHAR* ComponentDescription(const char* friendlyName) {
    static const char16_t kPrefix[] = u"FriendlyName:";
    // Leaves out the terminator, so the prefix counts 13. With a name of 4 characters the block
    // holds 18, and CopyAsWide writes the name and the one NUL at the end.
    constexpr size_t kPrefixLen = sizeof(kPrefix) / sizeof(WCHAR) - 1;
    size_t n = WideLength(friendlyName);
    auto* out = static_cast<WCHAR*>(Ravo_Malloc((kPrefixLen + n + 1) * sizeof(WCHAR)));
    if (!out) return nullptr;
    Ravo_Memcpy(out, kPrefix, kPrefixLen * sizeof(WCHAR));
    CopyAsWide(friendlyName, out + kPrefixLen, n + 1);
    return out;
}

namespace {
// Takes over description and frees it on failure, so callers of Append and Insert must not free it
// after either result.
ResultNode* MakeNode(REFCLSID clsid, WCHAR* description, REFGUID category, DWORD merit) {
    auto* node = static_cast<ResultNode*>(Ravo_Calloc(1, sizeof(ResultNode)));
    if (!node) {
        Ravo_Free(description);
        return nullptr;
    }
    node->clsid = clsid;
    node->description = description;
    node->category = category;
    node->merit = merit;
    return node;
}
}  // namespace

bool ResultList::Append(REFCLSID clsid, WCHAR* description, REFGUID category, DWORD merit) {
    ResultNode* node = MakeNode(clsid, description, category, merit);
    if (node) AppendNode(node);
    return node != nullptr;
}

void ResultList::AppendNode(ResultNode* node) {
    node->links.prev = node->links.next = nullptr;
    if (last_)
        Ravo_AddListTail(&last_->links, &node->links);
    else
        first_ = node;
    last_ = node;
}

// Puts the node before the first one with lower merit, so equal merits stay in arrival order. Into
// 8, 5, 5, 2 a new 5 goes before the 2; a 1 finds no lower merit and is appended.
bool ResultList::Insert(REFCLSID clsid, WCHAR* description, REFGUID category, DWORD merit,
                        ResultNode** inserted) {
    ResultNode* node = MakeNode(clsid, description, category, merit);
    if (!node) return false;
    if (inserted) *inserted = node;
    ResultNode* at = first_;
    while (at && at->merit >= merit) at = Next(at);
    if (!at) {
        AppendNode(node);
        return true;
    }
    Ravo_AddListHead(&at->links, &node->links);
    if (at == first_) first_ = node;
    return true;
}

// Takes the node out without freeing it, which is left to the caller. The ends move first, while
// the node's links are still intact.
void ResultList::Remove(ResultNode* node) {
    if (first_ == node) first_ = Next(node);
    if (last_ == node) last_ = reinterpret_cast<ResultNode*>(node->links.prev);
    if (node->links.prev) node->links.prev->next = node->links.next;
    if (node->links.next) node->links.next->prev = node->links.prev;
    node->links.prev = node->links.next = nullptr;
}

void ResultList::Splice(ResultList* other) {
    while (other->first_) {
        ResultNode* node = other->first_;
        // Read before AppendNode, which clears the node's links.
        other->first_ = Next(node);
        if (!other->first_) other->last_ = nullptr;
        AppendNode(node);
    }
}

// Inserts copies of the source's remaining items by merit. The result is that of the final Next
// call, so a source that simply runs out yields S_FALSE, not S_OK. On E_OUTOFMEMORY the items
// merged so far stay in the list. last receives the node inserted most recently, or null if there
// was none.
HRESULT ResultList::Merge(IRavoEnumComponent* source, ResultNode** last) {
    HRESULT hr = S_OK;
    if (last) *last = nullptr;
    for (;;) {
        RavoComponentItem* item = nullptr;
        ULONG fetched = 0;
        hr = source->Next(1, &item, &fetched);
        if (hr != S_OK || fetched == 0 || !item) {
            if (item) {
                Ravo_Free(item->description);
                Ravo_Free(item);
            }
            break;
        }
        WCHAR* description = CopyWide(item->description);
        bool ok = (description || !item->description) &&
                  Insert(item->clsid, description, item->category, item->merit, last);
        Ravo_Free(item->description);
        Ravo_Free(item);
        if (!ok) {
            hr = E_OUTOFMEMORY;
            break;
        }
    }
    return hr;
}

void ResultList::Clear() {
    FreeNodes(first_);
    first_ = last_ = nullptr;
}

// Empties the list on success and on failure alike, so the caller has no nodes left to clear. On
// success the caller owns one reference to the enumerator.
HRESULT ResultList::Publish(IRavoEnumComponent** out) {
    *out = nullptr;
    auto* shared = static_cast<SharedList*>(Ravo_Calloc(1, sizeof(SharedList)));
    if (shared) shared->users = Ravo_CreateAtomic();
    if (!shared || !shared->users) {
        Ravo_Free(shared);
        Clear();
        return E_OUTOFMEMORY;
    }
    shared->first = first_;
    first_ = last_ = nullptr;
    auto* e = new (std::nothrow) CRavoEnumComponent(shared);
    if (!e || !e->Valid()) {
        if (e)
            delete e;  // frees the shared list with it
        else {
            // No enumerator exists to own the shared list here, so it is freed by hand.
            FreeNodes(shared->first);
            Ravo_DeleteAtomic(shared->users);
            Ravo_Free(shared);
        }
        return E_OUTOFMEMORY;
    }
    e->NonDelegatingAddRef();
    *out = e;
    return S_OK;
}

}  // namespace ledger
