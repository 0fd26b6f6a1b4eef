// Shared pieces of the data-layer tests: the written discs and their
// description, file helpers and a file context over a disc folder.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bddata/bdio.h"
#include "bddata/mpls.h"

namespace bdtest {

using nlohmann::json;

std::string MediaDir();  // the written discs
std::string TmpDir();    // scratch folder of this test program
const json& Description();
std::vector<uint8_t> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<uint8_t>& data);
std::u16string Wide(const std::string& s);

// A file context through the content dealer over one folder.
class DiscContext {
public:
    explicit DiscContext(const std::string& root, BdUnitHookFn hook = nullptr,
                         void* hookContext = nullptr);
    ~DiscContext();
    BdFileContext* get() const { return ctx_; }

private:
    std::u16string root_;
    BdFileContext* ctx_ = nullptr;
};

// Every written disc folder with its description.
std::vector<std::pair<std::string, const json*>> Discs();

template <class T>
T* At(SeqArray* a, DWORD i) {
    return reinterpret_cast<T*>(A_GetAt(a, i));
}

}  // namespace bdtest
