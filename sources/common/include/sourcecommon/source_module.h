// The registration tables of a module whose one filter is a source with one
// output pin of MEDIATYPE_Stream: g_Templates, one entry.
#pragma once

#include "baseclasses/combase.h"

#define RAVO_SOURCE_FILTER_TEMPLATES(clsid, filterName, templateName, merit, create, pinName, \
                                     many, connectsTo, subtype)                               \
    namespace {                                                                               \
    const AMOVIESETUP_MEDIATYPE g_PinTypes[] = {{&MEDIATYPE_Stream, subtype}};                \
    const AMOVIESETUP_PIN g_Pins[] = {                                                        \
        {pinName, FALSE, TRUE, FALSE, many, &CLSID_NULL, connectsTo, 1, g_PinTypes},          \
    };                                                                                        \
    const AMOVIESETUP_FILTER g_FilterSetup = {clsid, filterName, merit, 1, g_Pins};           \
    const CFactoryTemplate g_Templates[] = {                                                  \
        {templateName, clsid, create, nullptr, &g_FilterSetup}};                              \
    }
