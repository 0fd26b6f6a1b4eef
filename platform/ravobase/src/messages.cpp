// Window messages through the wide calls of the window layer.
#include "ravobase/runtime.h"
#include "ui/messages.h"

RAVO_EXPORT BOOL Ravo_PeekMessage(tagMSG* msg, HWND hwnd, UINT filterMin, UINT filterMax,
                                  UINT remove) {
    return PeekMessageW(msg, hwnd, filterMin, filterMax, remove);
}

RAVO_EXPORT LRESULT Ravo_DispatchMessage(const tagMSG* msg) { return DispatchMessageW(msg); }

RAVO_EXPORT LRESULT Ravo_SendMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return SendMessageW(hwnd, msg, wp, lp);
}

RAVO_EXPORT BOOL Ravo_PostMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return PostMessageW(hwnd, msg, wp, lp);
}

// Thread messages, queue status and registered messages are not offered.
RAVO_EXPORT BOOL Ravo_PostThreadMessage(DWORD, UINT, WPARAM, LPARAM) { return 1; }

RAVO_EXPORT BOOL Ravo_PostSysThreadMessage(DWORD, UINT, WPARAM, LPARAM) { return 1; }

RAVO_EXPORT DWORD Ravo_GetQueueStatus(UINT) { return 0; }

RAVO_EXPORT UINT Ravo_RegisterWindowMessage(LPCWSTR) { return 0; }
