// The stream-job interface lives with the sources that answer it.
#pragma once

#include "sourcecommon/media_streaming.h"
