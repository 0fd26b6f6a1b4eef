// The manager object: modes, interfaces, loading and saving the registry
// file, sub-managers and the last-error text.
#include "ledger.h"

#include "baseclasses/exports.h"
#include "reader.h"
#include "text.h"
#include "win32/module.h"
#include "writer.h"

namespace ledger {
namespace {

const char kDefaultFile[] = "ravo_registry.reg";

// An empty name counts as relative. "C:x" does not, because a colon in second place is enough.
bool IsRelative(const char* path) {
    if (path[0] == '/' || path[0] == '\\') return false;
    return !(path[0] && path[1] == ':');  // a drive letter
}

// Relative names are taken from this module's folder, never the current one.
char* ResolveName(const char* name) {
    if (!IsRelative(name)) return CopyString(name);
    char folder[4096];
    // Only the address matters: it lies inside this module, which is how ModuleFolderOf finds the
    // folder.
    static const int anchor = 0;
    if (!win32::ModuleFolderOf(&anchor, folder, sizeof(folder))) return CopyString(name);
    // One byte for the slash and one for the terminator: "/opt/app" and "a.reg" need 8 + 1 + 5 + 1
    // = 15.
    size_t n = Ravo_Strlen(folder) + 1 + Ravo_Strlen(name) + 1;
    auto* full = static_cast<char*>(Ravo_Malloc(n));
    if (full) Ravo_SafeSprintf(full, n, "%s/%s", folder, name);
    return full;
}

}  // namespace

// A constructor returns no result, so a failed allocation shows only through Valid().
CRavoledger::CRavoledger(Mode mode) : CUnknown(NAME("Ravoledger"), nullptr), m_mode(mode) {
    Ravo_InitMutex(&m_lock);
    Ravo_InitMutex(&m_errorLock);
    m_file = Ravo_CreateFile();
}

bool CRavoledger::Valid() const { return m_cRef && m_lock && m_errorLock && m_file; }

CRavoledger::~CRavoledger() {
    // Must come first: it still needs the file object, the records and the error lock. It frees
    // the file object itself, except when register mode has no open file; the next line covers
    // that case.
    Save();
    if (m_file) Ravo_FreeFile(m_file);
    Ravo_DeleteMutex(&m_lock);
    Ravo_DeleteMutex(&m_errorLock);
}

STDMETHODIMP CRavoledger::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IRavoRegister) return GetInterface(static_cast<IRavoRegister*>(this), ppv);
    if (riid == IID_IRavoledger) return GetInterface(static_cast<IRavoledger*>(this), ppv);
    if (riid == IID_IRavoCOMReader) return GetInterface(static_cast<IRavoCOMReader*>(this), ppv);
    if (riid == IID_IRavoLastError) return GetInterface(static_cast<IRavoLastError*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// The 1024 in these overloads is the size of m_error in characters and must change with it.
void CRavoledger::SetError(const WCHAR* format) {
    RavoScopedMutex guard(&m_errorLock);
    Ravo_SafeSprintfW(m_error, 1024, format);
}

void CRavoledger::SetError(const WCHAR* format, const char* text) {
    RavoScopedMutex guard(&m_errorLock);
    Ravo_SafeSprintfW(m_error, 1024, format, text ? text : "");
}

void CRavoledger::SetError(const WCHAR* format, HRESULT hr) {
    RavoScopedMutex guard(&m_errorLock);
    Ravo_SafeSprintfW(m_error, 1024, format, static_cast<DWORD>(hr));
}

void CRavoledger::ClearError() {
    RavoScopedMutex guard(&m_errorLock);
    m_error[0] = 0;
}

// A null buffer asks for the size: a text of 5 characters reports 6, no text reports 0. Only
// m_errorLock is taken, so the text can be read while a load holds m_lock.
STDMETHODIMP CRavoledger::GetLastError(LPWSTR buffer, DWORD* length) {
    CheckPointer(length, E_POINTER);
    RavoScopedMutex guard(&m_errorLock);
    size_t n = Ravo_StrlenW(m_error);
    DWORD needed = n ? static_cast<DWORD>(n + 1) : 0;
    if (!buffer) {
        *length = needed;
        return S_OK;
    }
    if (*length < n + 1) {
        *length = needed;
        return E_OUTOFMEMORY;
    }
    Ravo_Memcpy(buffer, m_error, (n + 1) * sizeof(WCHAR));
    return S_OK;
}

HRESULT CRavoledger::CreateFileObject() {
    // Save frees the file object, so a load after a Save needs a new one.
    if (!m_file) m_file = Ravo_CreateFile();
    return m_file ? S_OK : E_OUTOFMEMORY;
}

// Fills m_store from the file and starts the sub-managers on the way. SetError takes m_errorLock
// while m_lock is held here, so keep that order. An unreadable record does not fail the call: the
// records before it stay, the error text is set and the result is S_OK.
STDMETHODIMP CRavoledger::SetRegisterFile(LPCWSTR path) {
    RavoScopedMutex guard(&m_lock);
    if (FAILED(CreateFileObject())) return E_OUTOFMEMORY;
    // A file that is still open counts as loaded: another call changes nothing, even with a
    // different path.
    if (m_file->IsOpen()) return S_OK;
    char* given = path ? ToAnsi(path) : CopyString(kDefaultFile);
    char* name = given ? ResolveName(given) : nullptr;
    Ravo_Free(given);
    if (!name) return E_OUTOFMEMORY;
    int opened = m_file->Open(name, "rb");
    // Register mode may begin without a file and creates an empty one; manager mode fails instead.
    if (!opened && m_mode == kRegisterMode) opened = m_file->Open(name, "wb");
    if (!opened) {
        SetError(u"can NOT open register file: %S", name);
        Ravo_Free(name);
        return RAVO_E_REGFILE_OPEN;
    }
    Ravo_Free(name);

    RegReader reader(m_file);
    ReadState state = reader.Start();
    if (state == ReadState::NoMarker) {
        SetError(u"Parsing register file failed");
        return RAVO_E_REGFILE_PARSE;
    }
    if (state == ReadState::Empty) return S_OK;
    GUID kind;
    while (RegRecord* r = reader.Next(&kind)) {
        // A record the store refuses is still ours to free. It is treated like an unreadable one,
        // so that Save does not rewrite the file without it.
        if (!m_store.Append(kind, r)) {
            FreeRecord(r);
            state = ReadState::Stopped;
            break;
        }
        if (r->kind == RecordKind::Component && kind == CATID_RavoSubManager) {
            r->module = Ravo_LoadLibrary(r->path);
            if (r->module) {
                r->subManager = CreateSubManager(r->module, r->clsid, m_file->GetFileName());
                if (!r->subManager) {
                    Ravo_FreeLibrary(r->module);
                    r->module = nullptr;
                }
            }
        }
        state = reader.State();
    }
    // The Next that ended the loop may have changed the state after the last assignment, for
    // example on a bad third record, so the reader is asked again. A Stopped set by a failed
    // Append is kept.
    if (state != ReadState::Stopped) state = reader.State();
    if (state == ReadState::Stopped) {
        // The records after it are unknown: never rewrite the file without them.
        m_readIncomplete = true;
        SetError(u"Parsing register file failed");
    } else {
        ClearError();
    }
    m_loaded = 1;
    // Register mode keeps the file open, because Save does nothing there once it is closed.
    if (m_mode == kManagerMode) m_file->Close();
    return S_OK;
}

// Gives the default name, without a folder, unless the file is open. Sizes include the terminator:
// the 17 characters of the default name need 18.
STDMETHODIMP CRavoledger::GetRegisterFile(LPWSTR buffer, DWORD* length) {
    CheckPointer(length, E_POINTER);
    RavoScopedMutex guard(&m_lock);
    if (!m_file) return E_FAIL;
    const char* name =
        m_file->IsOpen() && m_file->GetFileName() ? m_file->GetFileName() : kDefaultFile;
    DWORD needed = static_cast<DWORD>(WideLength(name) + 1);
    if (!buffer) {
        *length = needed;
        return S_OK;
    }
    // Unlike GetLastError, this does not hand back the needed size; the caller has to ask with a
    // null buffer.
    if (*length < needed) return RAVO_E_BUFFER_TOO_SMALL;
    CopyAsWide(name, buffer, needed);
    return S_OK;
}

// Tries IRavoRegister first, then IRavoledger. The caller owns the one reference returned and
// still owns the module, which must outlive the object.
IUnknown* CreateSubManager(HMODULE module, REFCLSID clsid, const char* fileName) {
    auto getClassObject = GetExport<PFN_DllGetClassObject>(module, "DllGetClassObject");
    if (!getClassObject) return nullptr;
    IClassFactory* factory = nullptr;
    if (FAILED(getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory))) ||
        !factory)
        return nullptr;
    IUnknown* object = nullptr;
    WCHAR* name = ToWide(fileName);
    IRavoRegister* reg = nullptr;
    IRavoledger* mgr = nullptr;
    HRESULT hr = E_FAIL;
    if (SUCCEEDED(
            factory->CreateInstance(nullptr, IID_IRavoRegister, reinterpret_cast<void**>(&reg))) &&
        reg) {
        object = reg;
        hr = name ? reg->SetRegisterFile(name) : E_OUTOFMEMORY;
    } else if (SUCCEEDED(factory->CreateInstance(nullptr, IID_IRavoledger,
                                                 reinterpret_cast<void**>(&mgr))) &&
               mgr) {
        object = mgr;
        hr = name ? mgr->SetRegisterFile(name) : E_OUTOFMEMORY;
    }
    Ravo_Free(name);
    // An object that did not accept the file name is released, so the caller gets a usable
    // sub-manager or null.
    if (object && FAILED(hr)) {
        object->Release();
        object = nullptr;
    }
    factory->Release();
    return object;
}

// The record must already be unlinked, since it is freed here. The sub-manager and DLL are taken
// out first so that they can be ended in order afterwards.
void CRavoledger::DropRecord(RegRecord* r) {
    IUnknown* sub = r->subManager;
    HMODULE module = r->module;
    r->subManager = nullptr;
    r->module = nullptr;
    FreeRecord(r);
    if (sub) {
        // The object gives up the reference we hold in its own Save.
        IRavoRegister* reg = nullptr;
        IRavoledger* mgr = nullptr;
        if (SUCCEEDED(sub->QueryInterface(IID_IRavoRegister, reinterpret_cast<void**>(&reg))) &&
            reg) {
            reg->Save();
            reg->Release();
        } else if (SUCCEEDED(
                       sub->QueryInterface(IID_IRavoledger, reinterpret_cast<void**>(&mgr))) &&
                   mgr) {
            mgr->Save();
            mgr->Release();
        }
    }
    // Comes last, because the sub-manager's code lives in this DLL.
    if (module) Ravo_FreeLibrary(module);
}

HRESULT CRavoledger::WriteFile() {
    char* name = CopyString(m_file->GetFileName());
    if (!name) return E_OUTOFMEMORY;
    m_file->Close();
    // Opening with "wb" empties the file, so the whole store is written again in list order.
    int opened = m_file->Open(name, "wb");
    Ravo_Free(name);
    Ravo_Printf("Write register information to file ret %d\n", opened);
    if (!opened) return E_FAIL;
    Bytes bytes;
    for (RegCategory* c = m_store.first; c; c = NextCategory(c)) {
        for (RegRecord* r = c->first; r; r = NextRecord(r)) {
            if (!SerializeRecord(r, c->guid, &bytes) ||
                m_file->Write(bytes.Data(), static_cast<DWORD>(bytes.Size())) != bytes.Size()) {
                SetError(u"Writing register file failed");
                return E_FAIL;
            }
        }
    }
    return S_OK;
}

// Ends the session as well as writing: records, sub-managers and file object are all given up. A
// second call finds m_file null and returns at once.
STDMETHODIMP CRavoledger::Save() {
    if (!m_file) return S_OK;
    if (m_mode == kRegisterMode && !m_file->IsOpen()) return S_OK;
    if (m_mode == kRegisterMode && m_modified) {
        if (m_readIncomplete)
            SetError(u"Register file not rewritten: it holds a record that cannot be read");
        else
            WriteFile();
    }
    // Runs after WriteFile, which needs the records. Unlinking before dropping moves c->first on
    // and keeps freed records out of the list.
    for (RegCategory* c = m_store.first; c; c = NextCategory(c)) {
        while (RegRecord* r = c->first) {
            m_store.Unlink(c, r);
            DropRecord(r);
        }
    }
    m_store.FreeCategories();
    if (m_file->IsOpen()) m_file->Close();
    Ravo_FreeFile(m_file);
    m_file = nullptr;
    m_modified = 0;
    m_readIncomplete = false;
    return S_OK;
}

}  // namespace ledger
