// The module's class: the sub-picture filter, self-registering.
#include "baseclasses/dllsetup.h"
#include "baseclasses/exports.h"
#include "baseclasses/trace.h"
#include "subpic_filter.h"
#include "subtitle_api/media_types.h"

RAVO_TRACE_COM_FORM()

namespace {

// The same two type pairs that CSubPicFilter::CheckInputType accepts; keep the two in step.
const AMOVIESETUP_MEDIATYPE kInputTypes[] = {
    {&MEDIATYPE_DvdSubpicture, &MEDIASUBTYPE_DvdSubpicture},
    {&MEDIATYPE_InternalSubtitle, &MEDIASUBTYPE_HdDvdSubpicture},
};
const AMOVIESETUP_MEDIATYPE kOutputTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_ARGB32}};
// The 2 and the 1 before the type arrays are their lengths and must follow any change to them.
// TRUE in the second row marks the output pin.
const AMOVIESETUP_PIN kPins[] = {
    {u"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 2, kInputTypes},
    {u"Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kOutputTypes},
};
const AMOVIESETUP_FILTER kSetup = {&CLSID_SubPicFilter, u"Velquin HDDVD Sub-picture Decoder",
                                   0x200000, 2, kPins};
const CFactoryTemplate kTemplates[] = {
    {kSetup.strName, kSetup.clsID, CSubPicFilter::CreateInstance, nullptr, &kSetup},
};

}  // namespace

// The 1 is the number of entries in kTemplates, so another class needs a higher count here.
RavoModuleInfo g_RavoModule = {kTemplates, 1, nullptr, {1, 0, 0, 1}};

RAVO_COM_SERVER_EXPORTS()
RAVO_DLL_REGISTER_EXPORTS()
