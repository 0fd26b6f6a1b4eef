// Everything of the base classes in one include.
#pragma once

#include "baseclasses/amalloc.h"
#include "baseclasses/amfilter.h"
#include "baseclasses/combase.h"
#include "baseclasses/mtype.h"
#include "baseclasses/pullpin.h"
#include "baseclasses/seeking.h"
#include "baseclasses/source.h"
#include "baseclasses/trace.h"
#include "baseclasses/transfrm.h"
#include "baseclasses/wxlist.h"
#include "baseclasses/wxutil.h"
