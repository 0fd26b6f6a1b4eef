// Everything of the Win32 layer at once.
#pragma once

#include "win32/types.h"
#include "win32/sync.h"
#include "win32/time.h"
#include "win32/module.h"
#include "win32/file.h"
#include "win32/profile.h"
#include "win32/registry.h"
#include "win32/folders.h"
#include "win32/debug.h"
#include "win32/memory.h"
#include "win32/system.h"
#include "win32/text.h"
