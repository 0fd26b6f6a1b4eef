// Everything of the streaming layer in one include.
#pragma once

#include "dshow/control.h"
#include "dshow/errors.h"
#include "dshow/events.h"
#include "dshow/formats.h"
#include "dshow/guids.h"
#include "dshow/interfaces.h"
#include "dshow/mapper.h"
#include "dshow/setup.h"
#include "dshow/types.h"
