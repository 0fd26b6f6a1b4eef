/*
 * Lists the class identifiers and creation functions from which the kit modules' class factories
 * make their three filters.
 */
#include "kit_templates.h"

#include "kit_sink.h"
#include "kit_source.h"
#include "kit_transform.h"

const CFactoryTemplate g_KitTemplates[3] = {
    {u"Kit Source", &CLSID_KitSource, CKitSource::CreateInstance, nullptr, nullptr},
    {u"Kit Sink", &CLSID_KitSink, CKitSink::CreateInstance, nullptr, nullptr},
    {u"Kit Transform", &CLSID_KitTransform, CKitTransform::CreateInstance, nullptr, nullptr},
};
