// One loaded shared library, looked for beside Avcore first and then by its
// name through the system's loader.
#pragma once

#include "win32/types.h"

namespace avcore {

// Avcore's own folder with a trailing '/', taken once.
const char* LibraryFolder();

class CDllLoader {
public:
    CDllLoader() = default;
    virtual ~CDllLoader() { Unload(); }
    CDllLoader(const CDllLoader&) = delete;
    CDllLoader& operator=(const CDllLoader&) = delete;

    bool Load(const char* name);
    void Unload();
    void* Symbol(const char* name) const;
    bool Loaded() const { return handle_ != nullptr; }

private:
    void* handle_ = nullptr;
};

}  // namespace avcore
