// External subtitle files and the embedded subtitle decoders.
#include <gtest/gtest.h>
