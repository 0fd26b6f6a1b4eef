// A framework component of the test kit whose templates and version the
// tests set through its own exports.
#include "baseclasses/exports.h"
#include "kit_interfaces.h"
#include "kit_templates.h"

RavoModuleInfo g_RavoModule = {g_KitTemplates, 3, nullptr, {1, 0, 0, 1}};

RAVO_COMPONENT_EXPORTS()

RAVO_EXPORT void Kit_SetTemplates(const CFactoryTemplate* templates, int count,
                                  const GUID* categories) {
    // Only the pointers are stored, so the caller's arrays must outlive their use by this module.
    g_RavoModule.templates = templates;
    g_RavoModule.templateCount = count;
    g_RavoModule.categories = categories;
}

RAVO_EXPORT void Kit_SetVersion(DWORD major, DWORD minor, DWORD release, DWORD build) {
    g_RavoModule.version[0] = major;
    g_RavoModule.version[1] = minor;
    g_RavoModule.version[2] = release;
    g_RavoModule.version[3] = build;
}

RAVO_EXPORT IRavoledger* Kit_GetComManager() { return RavoGetComManager(); }

RAVO_EXPORT HRESULT Kit_CreateComponent(REFCLSID clsid, REFIID riid, void** ppv) {
    return CreateComponentInstance(clsid, nullptr, RAVO_CLSCTX_INPROC_SERVER, riid, ppv);
}

// Returns the built-in table even after Kit_SetTemplates, so a test can put it back. The count
// must match the size of g_KitTemplates.
RAVO_EXPORT const CFactoryTemplate* Kit_DefaultTemplates(int* count) {
    *count = 3;
    return g_KitTemplates;
}
