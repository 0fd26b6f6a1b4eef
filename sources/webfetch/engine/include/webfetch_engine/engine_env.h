// What the engine is handed by its host module: the session factory for
// every URL that is not http://, and where its settings live.
#pragma once

#include "hrefbroker/hrefhandler.h"

struct WebfetchEnv {
    PFN_auiCreateHrefhandler createSession = nullptr;  // null: non-http opens answer E_NOTIMPL
    char settingsFolder[1024] = {};  // folder of "Avcore.ini"; empty: current directory
    DWORD receiveTimeoutMs = 6000;   // one receive waits this long for data
};
