// Snapshots (BMP, JPEG; file, memory, post) and fetched images.
#include <gtest/gtest.h>
