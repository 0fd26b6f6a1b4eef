// The graph tests name the shared fake clock without its namespace.
#pragma once

#include "testsupport/fake_clock.h"

using testsupport::FakeClock;
