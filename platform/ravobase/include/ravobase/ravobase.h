// The platform library: every framework module's threads, sync objects,
// memory, strings, logging, time, messages, modules, lists, queue and files.
#pragma once

#include "ravobase/file.h"
#include "ravobase/list.h"
#include "ravobase/runtime.h"
#include "ravobase/sync.h"
