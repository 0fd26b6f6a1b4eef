// The factory templates of the kit's two filters.
#pragma once

#include "baseclasses/combase.h"

extern const CFactoryTemplate g_KitTemplates[3];
