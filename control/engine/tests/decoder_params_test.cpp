// Video decoder parameter records, their sending and the refresh and reconnect rules.
#include <gtest/gtest.h>
