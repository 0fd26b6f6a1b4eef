// The module's class: the sample-delivering text subtitle decoder, a
// framework component.
#include "baseclasses/exports.h"
#include "baseclasses/trace.h"
#include "captionrender.h"
#include "subtitle_api/media_types.h"

RAVO_TRACE_COM_FORM()

namespace {

// The pin entries below state the length of this table and of kOutputTypes as plain numbers, 2 and
// 1, which must change with them.
const AMOVIESETUP_MEDIATYPE kInputTypes[] = {
    {&MEDIATYPE_ExternalSubtitle, &MEDIASUBTYPE_SubtitleText},
    {&MEDIATYPE_InternalSubtitle, &MEDIASUBTYPE_SubtitleText},
};
const AMOVIESETUP_MEDIATYPE kOutputTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_ExtARGB}};
const AMOVIESETUP_PIN kPins[] = {
    {u"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 2, kInputTypes},
    {u"Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kOutputTypes},
};
const AMOVIESETUP_FILTER kSetup = {&CLSID_Captionrender, u"Velquin Subtitle Decoder", 0x200000, 2,
                                   kPins};
// Name and class id are taken from kSetup, so the class factory and the registration data cannot
// drift apart.
const CFactoryTemplate kTemplates[] = {
    {kSetup.strName, kSetup.clsID, CCaptionrender::CreateInstance, nullptr, &kSetup},
};

}  // namespace

// The 1 is the number of entries in kTemplates.
RavoModuleInfo g_RavoModule = {kTemplates, 1, nullptr, {1, 0, 0, 1}};

RAVO_COMPONENT_EXPORTS()
