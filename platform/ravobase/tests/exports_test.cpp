/*
 * Hands the names of the calls expected from Ravobase.so to a shared export check. The project's
 * only header here is that of the check, through which TEST comes in as well. As ravobase.h is not
 * included, the names are plain text that the compiler cannot compare with the declarations, and a
 * misspelled or outdated entry still builds.
 */
#include <string>
#include <vector>

#include "testsupport/export_check.h"

namespace {

// Whoever adds, renames or removes a RAVO_EXPORT function has to change this table in the same
// step. Internal helpers stay out of it: Ravo_WaitForSingleObject is listed, while
// ravobase::SemaphoreTaken, which it calls, is not. Narrow and wide forms are separate entries, as
// with Ravo_Strcpy and Ravo_StrcpyW.
const std::vector<std::string> kRavobaseCalls = {
    // threads and sync objects
    "Ravo_CreateThread", "Ravo_CloseThread", "Ravo_CreateAtomic", "Ravo_AtomicIncrement",
    "Ravo_AtomicDecrement", "Ravo_GetAtomic", "Ravo_SetAtomic", "Ravo_DeleteAtomic",
    "Ravo_CreateEvent", "Ravo_CloseEvent", "Ravo_SetEvent", "Ravo_ResetEvent", "Ravo_PulseEvent",
    "Ravo_CreateSemaphore", "Ravo_ReleaseSemaphore", "Ravo_GetSemaphoreNum", "Ravo_ResetSemaphore",
    "Ravo_CloseSemaphore", "Ravo_InitMutex", "Ravo_EnterMutex", "Ravo_LeaveMutex",
    "Ravo_DeleteMutex", "Ravo_CloseHandle", "Ravo_WaitForSingleObject",
    "Ravo_WaitForMultipleObjects", "Ravo_MsgWaitForMultipleObjects", "Ravo_SetThreadPriority",
    "Ravo_GetThreadPriority", "Ravo_SetSysThreadPriority", "Ravo_GetSysThreadPriority",
    "Ravo_GetCurrentSysThread", "Ravo_GetCurrentSysThreadId", "Ravo_GetProcessPid", "Ravo_Sleep",
    // memory
    "Ravo_Malloc", "Ravo_Calloc", "Ravo_Realloc", "Ravo_Free", "Ravo_AlignedMalloc",
    "Ravo_AlignedCalloc", "Ravo_AlignedFree", "Ravo_Memcpy", "Ravo_Memmove", "Ravo_Memset",
    "Ravo_Memcmp", "Ravo_VirtualAlloc", "Ravo_VirtualFree",
    // narrow text
    "Ravo_Strcpy", "Ravo_Strncpy", "Ravo_Strcat", "Ravo_Strncat", "Ravo_Strncmp", "Ravo_Strstr",
    "Ravo_Strlen", "Ravo_Strcmp", "Ravo_SafeStrcat", "Ravo_Sscanf", "Ravo_Sprintf",
    "Ravo_SafeSprintf", "Ravo_Printf",
    // wide text
    "Ravo_StrcpyW", "Ravo_StrncpyW", "Ravo_StrcatW", "Ravo_StrncatW", "Ravo_StrncmpW",
    "Ravo_StrstrW", "Ravo_StrlenW", "Ravo_StrcmpW", "Ravo_SafeStrcatW", "Ravo_SscanfW",
    "Ravo_SprintfW", "Ravo_SafeSprintfW", "Ravo_PrintfW", "Ravo_MultiByteToWideChar",
    "Ravo_WideCharToMultiByte", "Ravo_StrToInt", "Ravo_WStrToInt",
    // logging
    "Ravo_Log", "Ravo_LogW", "Ravo_LogIF", "Ravo_LevelLog",
    // time
    "Ravo_GetTime", "Ravo_GetCurTime", "Ravo_DiffTime", "Ravo_TimeGetDevCaps",
    "Ravo_TimeBeginPeriod", "Ravo_TimeEndPeriod", "Ravo_TimeSetEvent", "Ravo_TimeKillEvent",
    // window messages
    "Ravo_PeekMessage", "Ravo_DispatchMessage", "Ravo_SendMessage", "Ravo_PostMessage",
    "Ravo_PostThreadMessage", "Ravo_PostSysThreadMessage", "Ravo_GetQueueStatus",
    "Ravo_RegisterWindowMessage",
    // modules, GUIDs, version
    "Ravo_LoadLibrary", "Ravo_GetProcAddress", "Ravo_FreeLibrary", "Ravo_IsEqualGUID",
    "Ravo_GetVersion",
    // lists and queue
    "Ravo_CreateList", "Ravo_AddListTail", "Ravo_AddListHead", "Ravo_DeleteList",
    "Ravo_DeleteAllLists", "Ravo_CreateQueue", "Ravo_FreeQueue",
    // files
    "Ravo_CreateFile", "Ravo_FreeFile", "Ravo_CreateFileEx", "Ravo_FreeFileEx"};

TEST(RavobaseExports, ExactlyThePlatformCalls) {
    // The library is given by its file name alone, without a directory, and the whole table goes
    // into one call.
    testsupport::ExpectExactExports("Ravobase.so", kRavobaseCalls);
}

}  // namespace
