// Test data and the shared test server of this program.
#pragma once

#include <string>
#include <vector>

#include "testsupport/net/test_server.h"

namespace sbtest {

struct ServerEnv {
    std::string dir;                  // server root and local files
    std::vector<unsigned char> data;  // content of "disc.bin"
    nettest::TestServer server;
};

ServerEnv& Env();

}  // namespace sbtest
