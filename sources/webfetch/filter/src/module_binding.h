// What the module hands its streams: the session library, bound on first
// need from the module's own folder, and the folder of its settings file.
#pragma once

#include "webfetch_engine/engine_env.h"

WebfetchEnv WebfetchModuleEnv();
