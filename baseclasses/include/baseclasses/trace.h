// The trace client: hands a module's log lines to the optional outside log
// component. It starts on the first print (never from a static initialiser)
// and is silent when the component cannot be reached.
#pragma once

#include "win32/types.h"

// Levels run from 1 (errors) to 5 (details).
void TraceStartup();
void TracePrint(LONG level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void TracePrintW(LONG level, const WCHAR* format, ...);
void TraceShutdown();
// Start-up plus shut-down at module exit; for modules that want the log
// component bound before their first print.
void TraceStaticInit();
void TraceStaticTerm();

// The log component this module registered with (no reference), after
// starting the client when it has not started yet; null when there is none.
struct IModuleLog;
IModuleLog* TraceGetLogger();
// Called with the logger right after start-up registered the module, and
// before shut-down releases it; for additions that hold parts of the logger.
typedef void (*PFN_TraceHook)(IModuleLog* logger);
void TraceSetHooks(PFN_TraceHook afterStartup, PFN_TraceHook beforeShutdown);

// The module's level: 5 before start-up, the component's answer after it,
// 0 when no component was reached.
LONG TraceGetLevel();

// How the log component is created: through a private component manager
// (the default) or through COM. A module of the COM form writes
// RAVO_TRACE_COM_FORM() once at file scope.
int RavoTraceForm();
#define RAVO_TRACE_MANAGER 0
#define RAVO_TRACE_COM 1
#define RAVO_TRACE_COM_FORM() \
    int RavoTraceForm() { return RAVO_TRACE_COM; }

// The library the manager form loads ("Ravoledger.dll" unless changed
// before start-up; tests point it at a stand-in).
void TraceSetManagerLibrary(const char* name);
