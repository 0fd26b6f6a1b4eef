// Registration of component DLLs into the records, and unregistration.
#include "baseclasses/exports.h"
#include "ledger.h"
#include "interfaces/ledger_ids.h"
#include "text.h"
#include "writer.h"

namespace ledger {
namespace {

// Returns false only when memory runs out, and leaves the pin half filled then; BuildComponent
// frees it with the whole record. The flags are squeezed to 0 or 1 because the writer shifts each
// one into a single bit: a bOutput of 2 would come out as 4, the bit of bRendered.
bool CopyPin(const AMOVIESETUP_PIN& s, RegPin* p) {
    p->name = ToAnsi(s.strName);
    p->bRendered = s.bRendered ? 1 : 0;
    p->bOutput = s.bOutput ? 1 : 0;
    p->bZero = s.bZero ? 1 : 0;
    p->bMany = s.bMany ? 1 : 0;
    p->typeCount = s.lpMediaType ? s.nMediaTypes : 0;
    if (!p->name) return false;
    if (p->typeCount == 0) return true;
    // Type k sits at 2k and 2k + 1, so three types take six slots and the last pair is at 4 and 5.
    // A missing major or minor type is stored as GUID_NULL to keep the pairs aligned.
    p->types = static_cast<GUID*>(Ravo_Calloc(size_t(p->typeCount) * 2, sizeof(GUID)));
    if (!p->types) return false;
    for (DWORD k = 0; k < p->typeCount; ++k) {
        const AMOVIESETUP_MEDIATYPE& mt = s.lpMediaType[k];
        p->types[2 * k] = mt.clsMajorType ? *mt.clsMajorType : GUID_NULL;
        p->types[2 * k + 1] = mt.clsMinorType ? *mt.clsMinorType : GUID_NULL;
    }
    return true;
}

// The Component record of a template; null when no memory.
RegRecord* BuildComponent(const CFactoryTemplate& t, const char* path) {
    RegRecord* r = NewRecord(RecordKind::Component);
    if (!r) return nullptr;
    r->clsid = *t.m_ClsID;
    r->name = ToAnsi(t.m_Name);
    r->path = CopyString(path);
    bool ok = r->name && r->path;
    if (ok && t.m_pAMovieSetup_Filter) {
        const AMOVIESETUP_FILTER& f = *t.m_pAMovieSetup_Filter;
        r->hasFilterData = true;
        r->filterDataFlag = 1;
        r->merit = f.dwMerit;
        r->pinCount = f.lpPin ? f.nPins : 0;
        if (r->pinCount) {
            r->pins = static_cast<RegPin*>(Ravo_Calloc(r->pinCount, sizeof(RegPin)));
            ok = r->pins != nullptr;
        }
        // Inputs first, then outputs, each group in template order.
        DWORD slot = 0;
        // Each pin matches exactly one pass, so slot ends at pinCount. With template pins output,
        // input, output, pass 0 puts the second pin in slot 0, and pass 1 puts the first and third
        // in slots 1 and 2, giving inputPins 1 and outputPins 2.
        for (int pass = 0; ok && pass < 2; ++pass)
            for (DWORD i = 0; ok && i < r->pinCount; ++i) {
                if ((f.lpPin[i].bOutput ? 1 : 0) != pass) continue;
                ok = CopyPin(f.lpPin[i], &r->pins[slot++]);
                if (pass == 0)
                    ++r->inputPins;
                else
                    ++r->outputPins;
            }
    }
    if (!ok) {
        FreeRecord(r);
        return nullptr;
    }
    r->length = ComputedLength(r);
    return r;
}

// Turns one item from the DLL into a map record. Null stands for a non-zero reserved field, an
// unknown type or no memory, and RegisterMapItems then goes on with the next item.
RegRecord* BuildMapRecord(const RavoRegisterInfoItem& item) {
    RecordKind kind;
    const char* const* strings = nullptr;
    DWORD count = 0;
    switch (item.type) {
        case RAVO_REGINFO_FILE_EXTENSION:
            if (item.fileExp.reserved) return nullptr;
            kind = RecordKind::FileExpMap;
            break;
        case RAVO_REGINFO_PROTOCOL:
            if (item.protocol.reserved) return nullptr;
            kind = RecordKind::Protocol;
            strings = item.protocol.extensions;
            count = strings ? item.protocol.extensionCount : 0;
            break;
        case RAVO_REGINFO_MEDIA_TYPE:
            if (item.mediaType.reserved) return nullptr;
            kind = RecordKind::MediaTypeMap;
            strings = item.mediaType.strings;
            count = strings ? item.mediaType.stringCount : 0;
            break;
        default:
            return nullptr;
    }
    RegRecord* r = NewRecord(kind);
    if (!r) return nullptr;
    bool ok = true;
    if (kind == RecordKind::FileExpMap) {
        r->protocol = CopyString(item.fileExp.extension);
        r->source = item.fileExp.source;
        r->majorType = item.fileExp.majorType;
        r->subtype = item.fileExp.subtype;
        ok = r->protocol != nullptr;
    } else if (kind == RecordKind::Protocol) {
        r->protocol = CopyString(item.protocol.protocol);
        r->source = item.protocol.source;
        ok = r->protocol != nullptr;
    } else {
        for (int i = 0; i < 3; ++i) r->guids[i] = item.mediaType.guids[i];
        r->stringLengths = count ? static_cast<DWORD*>(Ravo_Calloc(count, sizeof(DWORD))) : nullptr;
        ok = !count || r->stringLengths;
    }
    if (ok && count) {
        r->strings = static_cast<char**>(Ravo_Calloc(count, sizeof(char*)));
        ok = r->strings != nullptr;
        // stringCount is set only once the array exists. If a copy fails later, the slots not yet
        // reached are null from Ravo_Calloc, so FreeRecord meets no stray pointers.
        r->stringCount = ok ? count : 0;
        for (DWORD i = 0; ok && i < count; ++i) {
            ok = (r->strings[i] = CopyString(strings[i])) != nullptr;
            if (ok && r->stringLengths)
                r->stringLengths[i] = static_cast<DWORD>(Ravo_Strlen(strings[i]) + 1);
        }
    }
    if (!ok) {
        FreeRecord(r);
        return nullptr;
    }
    r->length = ComputedLength(r);
    return r;
}

// A record the reader would refuse or cut must never reach the file.
bool WritesReadably(const RegRecord* r, REFGUID kind) {
    if (r->kind == RecordKind::Component && r->pinCount > kMaxPins) return false;
    Bytes bytes;
    return SerializeRecord(r, kind, &bytes) && ReadsBack(bytes);
}

}  // namespace

// Removes the CLSID from every component category, not just the one it is about to enter, so a new
// record replaces an old one registered elsewhere.
void CRavoledger::DropComponentsOf(REFCLSID clsid) {
    for (RegCategory* c = m_store.first; c; c = NextCategory(c)) {
        if (!HoldsComponents(c)) continue;
        for (RegRecord* r = c->first; r;) {
            // Taken before Unlink, which clears the links, and before the record is dropped.
            RegRecord* next = NextRecord(r);
            if (r->clsid == clsid) {
                m_store.Unlink(c, r);
                DropRecord(r);
                m_modified = 1;
            }
            r = next;
        }
    }
}

// Loads the DLL, offers it to the sub-managers first and, if none takes it, asks its own exports
// for templates and map items. m_lock is still held when Unregister locks it again on the same
// thread, so it has to be a recursive mutex.
STDMETHODIMP CRavoledger::Register(LPCWSTR dllPath) {
    CheckPointer(dllPath, E_POINTER);
    if (m_mode == kManagerMode) return E_NOTIMPL;
    RavoScopedMutex guard(&m_lock);
    if (FAILED(CreateFileObject())) return E_OUTOFMEMORY;
    if (!m_file->IsOpen()) return E_FAIL;
    // Checked before anything changes, because the Unregister call below already removes records.
    if (m_readIncomplete) {
        SetError(u"The register file holds a record that cannot be read; it is not rewritten");
        return E_FAIL;
    }
    char* path = ToAnsi(dllPath);
    if (!path) return E_OUTOFMEMORY;
    // Removes the path's earlier records, so registering a DLL again replaces its components. They
    // stay removed if the load below fails.
    Unregister(dllPath);

    HMODULE module = Ravo_LoadLibrary(path);
    if (!module) {
        SetError(u"can NOT loadlibrary:%S", path);
        Ravo_Printf("failed to load %s.\n", path);
        Ravo_Free(path);
        return E_INVALIDARG;
    }
    // Starts as a failure so that a store without sub-managers falls through to the DLL's own
    // export. The first sub-manager that succeeds ends the search, and this method then records
    // nothing itself.
    HRESULT taken = E_FAIL;
    ForEachSubManager(m_store, IID_IRavoRegister, [&](IUnknown* itf, HRESULT) {
        if (!itf) return true;
        taken = static_cast<IRavoRegister*>(itf)->Register(dllPath);
        return FAILED(taken);
    });
    if (SUCCEEDED(taken)) {
        Ravo_FreeLibrary(module);
        Ravo_Free(path);
        return taken;
    }

    HRESULT hr = RAVO_E_NO_REGISTER_INFO;
    auto getInfo = GetExport<PFN_DllGetRegisterInfo>(module, "DllGetRegisterInfo");
    if (!getInfo) {
        SetError(u"This library has no the function DllGetRegisterInfo");
    } else {
        const GUID* categories = nullptr;
        const CFactoryTemplate* templates = nullptr;
        int count = 0;
        hr = getInfo(&categories, &templates, &count);
        if (FAILED(hr)) {
            SetError(u"the function DllGetRegisterInfo return failed: 0x%x", hr);
        } else {
            HRESULT refused = RegisterTemplates(module, path, categories, templates, count);
            RegisterMapItems(module);
            if (FAILED(refused)) hr = refused;
        }
    }
    // Released only after the templates and items have been read, since they may lie in the DLL's
    // own memory.
    Ravo_FreeLibrary(module);
    Ravo_Free(path);
    return hr;
}

// Takes entry i of both arrays as a pair; a missing or null category falls back to
// CLSID_ActiveMovieCategories. Returns E_FAIL when at least one record would not read back, yet
// still goes on with the remaining templates.
HRESULT CRavoledger::RegisterTemplates(HMODULE module, const char* path, const GUID* categories,
                                       const CFactoryTemplate* templates, int count) {
    HRESULT hr = S_OK;
    for (int i = 0; templates && i < count; ++i) {
        const CFactoryTemplate& t = templates[i];
        if (!t.m_ClsID) continue;
        GUID category =
            categories && categories[i] != GUID_NULL ? categories[i] : CLSID_ActiveMovieCategories;
        DropComponentsOf(*t.m_ClsID);
        // Creates the category up front. Append can fail only in this step, so its result needs no
        // check further down.
        if (!m_store.Obtain(category)) break;
        RegRecord* r = BuildComponent(t, path);
        if (!r) continue;
        if (!WritesReadably(r, category)) {
            SetError(u"The component %S cannot be registered: its record could not be read back",
                     r->name);
            FreeRecord(r);
            hr = E_FAIL;
            continue;
        }
        // A sub-manager record is kept only if its object can be created. Up to here the record
        // holds no module and no object, so FreeRecord, which releases neither, is enough.
        if (category == CATID_RavoSubManager) {
            r->subManager = CreateSubManager(module, r->clsid, m_file->GetFileName());
            if (!r->subManager) {
                FreeRecord(r);
                continue;
            }
        }
        // A registered DLL stays loaded while its record exists.
        r->module = Ravo_LoadLibrary(path);
        m_store.Append(category, r);
        m_modified = 1;
    }
    return hr;
}

// Works through the optional second export; a DLL without it just adds no maps. A refused entry is
// skipped, while running out of memory in Append ends the loop.
void CRavoledger::RegisterMapItems(HMODULE module) {
    auto getInfoEx = GetExport<PFN_DllGetRegisterInfoEx>(module, "DllGetRegisterInfoEx");
    if (!getInfoEx) return;
    RavoRegisterInfoItem** items = nullptr;
    DWORD count = 0;
    if (FAILED(getInfoEx(&items, &count)) || !items) return;
    for (DWORD i = 0; i < count; ++i) {
        if (!items[i]) continue;
        RegRecord* r = BuildMapRecord(*items[i]);
        if (!r) continue;
        const GUID& kind = r->kind == RecordKind::FileExpMap ? GUID_RavoFileExpMap
                           : r->kind == RecordKind::Protocol ? GUID_RavoProtocolMap
                                                             : GUID_RavoMediaTypeMap;
        if (!WritesReadably(r, kind)) {
            SetError(u"A map entry cannot be registered: its record could not be read back");
            FreeRecord(r);
            continue;
        }
        if (!m_store.Append(kind, r)) {
            FreeRecord(r);
            break;
        }
        m_modified = 1;
    }
    Ravo_Free(items);
}

// Passes the path to the sub-managers, then drops matching component records from this store.
// Unlike Register it does not create the file object, and without an open file it fails.
STDMETHODIMP CRavoledger::Unregister(LPCWSTR dllPath) {
    CheckPointer(dllPath, E_POINTER);
    if (m_mode == kManagerMode) return E_NOTIMPL;
    RavoScopedMutex guard(&m_lock);
    if (!m_file || !m_file->IsOpen()) return E_FAIL;
    char* path = ToAnsi(dllPath);
    if (!path) return E_OUTOFMEMORY;
    HRESULT hr = S_OK;
    ForEachSubManager(m_store, IID_IRavoRegister, [&](IUnknown* itf, HRESULT qhr) {
        hr = qhr;
        if (itf) static_cast<IRavoRegister*>(itf)->Unregister(dllPath);
        return true;
    });
    for (RegCategory* c = m_store.first; c; c = NextCategory(c)) {
        // Map records have no path; skipping their categories keeps them out of the comparison.
        if (!HoldsComponents(c)) continue;
        for (RegRecord* r = c->first; r;) {
            RegRecord* next = NextRecord(r);
            if (Ravo_Strcmp(r->path, path) == 0) {
                m_store.Unlink(c, r);
                DropRecord(r);
                m_modified = 1;
            }
            r = next;
        }
    }
    Ravo_Free(path);
    return hr;
}

}  // namespace ledger
