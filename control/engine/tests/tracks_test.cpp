// Programs and tracks: the program helpers, switching and the disc sources.
#include <gtest/gtest.h>
