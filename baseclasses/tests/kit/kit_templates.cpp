#include "kit_templates.h"

#include "kit_sink.h"
#include "kit_source.h"

const CFactoryTemplate g_KitTemplates[2] = {
    {u"Kit Source", &CLSID_KitSource, CKitSource::CreateInstance, nullptr, nullptr},
    {u"Kit Sink", &CLSID_KitSink, CKitSink::CreateInstance, nullptr, nullptr},
};
