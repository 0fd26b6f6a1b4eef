// Checks a module's dynamic exports against the table of names it must offer:
// every name resolves through dlopen/dlsym, and `nm -D --defined-only` lists
// nothing else.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/media.h"

namespace testsupport {

// Defined dynamic symbols, without version suffixes and without what the
// linker or a sanitizer runtime adds on its own.
inline std::set<std::string> DefinedExports(const std::string& path) {
    std::set<std::string> names;
    std::string command = "nm -D --defined-only '" + path + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return names;
    char line[1024];
    while (std::fgets(line, sizeof(line), pipe)) {
        std::istringstream fields(line);
        std::vector<std::string> parts;
        for (std::string part; fields >> part;) parts.push_back(part);
        if (parts.empty()) continue;
        std::string name = parts.back();
        name = name.substr(0, name.find('@'));
        static const std::set<std::string> kLinker = {"_init", "_fini", "_edata", "_end",
                                                      "__bss_start"};
        if (kLinker.count(name) || name.rfind("__asan", 0) == 0 || name.rfind("__ubsan", 0) == 0 ||
            name.rfind("__tsan", 0) == 0 || name.rfind("__sanitizer", 0) == 0 ||
            name.rfind("___asan", 0) == 0 || name.rfind("__odr_asan", 0) == 0)
            continue;
        names.insert(name);
    }
    pclose(pipe);
    return names;
}

inline void ExpectExactExports(const char* file, const std::vector<std::string>& table) {
    std::string path = ModulePath(file);
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    for (const std::string& name : table)
        EXPECT_NE(dlsym(module, name.c_str()), nullptr) << name << " is not exported";
    dlclose(module);

    std::set<std::string> expected(table.begin(), table.end());
    EXPECT_EQ(expected.size(), table.size()) << "the table names a call twice";
    std::set<std::string> actual = DefinedExports(path);
    ASSERT_FALSE(actual.empty()) << "nm listed nothing for " << path;
    for (const std::string& name : actual)
        EXPECT_TRUE(expected.count(name)) << name << " is exported but not in the table";
    for (const std::string& name : expected)
        EXPECT_TRUE(actual.count(name)) << name << " is missing from nm's list";
}

}  // namespace testsupport
