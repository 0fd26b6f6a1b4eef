// The merit-ordered result list that every query builds, and the enumerator
// that hands it out.
#pragma once

#include "baseclasses/combase.h"
#include "interfaces/ravoledger.h"
#include "ravobase/ravobase.h"

namespace ledger {

struct ResultNode {
    RavoListNode links;
    GUID clsid;
    WCHAR* description;  // owned
    GUID category;
    DWORD merit;
};

class ResultList {
public:
    ~ResultList() { Clear(); }
    // Before the first node of lower merit; ties keep the order found.
    // The node takes the description. False when no memory (description freed).
    bool Insert(REFCLSID clsid, WCHAR* description, REFGUID category, DWORD merit,
                ResultNode** node = nullptr);
    bool Append(REFCLSID clsid, WCHAR* description, REFGUID category, DWORD merit);
    // Takes the node out of the list.
    void Remove(ResultNode* node);
    void AppendNode(ResultNode* node);
    // Moves every node of the other list to the end of this one.
    void Splice(ResultList* other);
    // Drains a sub-manager's enumerator into the list (merit order); the
    // answer of the last exchange. *last: the node of its last item, if any.
    HRESULT Merge(IRavoEnumComponent* source, ResultNode** last = nullptr);
    bool Empty() const { return first_ == nullptr; }
    // Hands the nodes to a new enumerator holding one reference; E_OUTOFMEMORY
    // when it cannot be made (the list is then freed).
    HRESULT Publish(IRavoEnumComponent** out);
    void Clear();

private:
    ResultNode* first_ = nullptr;
    ResultNode* last_ = nullptr;
};

// "FriendlyName:" and the name, wide.
WCHAR* ComponentDescription(const char* friendlyName);

}  // namespace ledger
