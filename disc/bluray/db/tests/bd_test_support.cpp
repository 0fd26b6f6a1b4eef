/*
 * Finds the written discs and a scratch folder, moves whole files in and out of memory, and opens
 * a file context over one disc folder. The parsed description is shared state: it is loaded on
 * first use and kept until the process ends. Discs hands out pointers into it, which stay valid
 * for that reason.
 */
#include "bd_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "testsupport/media.h"

namespace bdtest {

std::string MediaDir() {
    const std::string folder = testsupport::MediaPath("bluray", "");
    return folder.substr(0, folder.size() - 1);  // without the trailing slash
}

std::string TmpDir() {
    const char* tmp = std::getenv("RAVO_TEST_TMP");
    std::string dir = std::string(tmp ? tmp : "/tmp/bddata_tests");
    std::filesystem::create_directories(dir);
    return dir;
}

const json& Description() {
    static const json* d = [] {
        std::ifstream in(MediaDir() + "/description.json");
        // With exceptions off, malformed text gives a discarded json value instead of a throw.
        auto* j = new json(json::parse(in, nullptr, false));
        return j;
    }();
    return *d;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
}

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

DiscContext::DiscContext(const std::string& root, BdUnitHookFn hook, void* hookContext)
    : root_(Wide(root)) {
    BdFileCallbacks table;
    // root_ is a member set before this body runs, so the pointer passed here lives as long as the
    // object.
    BDIO_FillShelfCallbacks(&table, root_.c_str(), hook);
    // This has to follow the fill, which sets up the table; a null argument leaves the table's own
    // context in place.
    if (hookContext) table.hookContext = hookContext;
    ctx_ = BDIO_CreateContext(&table);
}

DiscContext::~DiscContext() { BDIO_FreeContext(ctx_); }

std::vector<std::pair<std::string, const json*>> Discs() {
    std::vector<std::pair<std::string, const json*>> out;
    for (auto& [name, disc] : Description()["discs"].items())
        out.emplace_back(MediaDir() + "/" + name, &disc);
    return out;
}

}  // namespace bdtest
