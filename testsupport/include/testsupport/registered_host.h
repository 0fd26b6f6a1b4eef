// A real component manager over the running test's host root: framework
// components listed in a manager registry file (Hostbridge, Ravoparts and
// Ravoengine always), COM-server modules registered by their own
// DllRegisterServer into the host registry, so a graph made here finds
// filters of either kind by merit. Use inside a test whose RAVO_HOST_ROOT
// is fresh (HostRootTest); modules are named by file name in $RAVO_BIN_DIR
// or by absolute path.
#pragma once

#include <string>
#include <vector>

#include "dshow/dshow.h"
#include "interfaces/ravoledger.h"
#include "testsupport/media.h"

namespace testsupport {

class RegisteredHost {
public:
    RegisteredHost() = default;
    ~RegisteredHost();
    RegisteredHost(const RegisteredHost&) = delete;
    RegisteredHost& operator=(const RegisteredHost&) = delete;

    // Initialises COM on this thread, writes <host root>/ravoregistry.reg with
    // the always-present components and the given ones, runs DllRegisterServer
    // of each COM server and makes the manager.
    HRESULT Setup(const std::vector<std::string>& components = {},
                  const std::vector<std::string>& comServers = {});
    // Later additions; the manager reads the registry file again.
    HRESULT RegisterComponent(const std::string& module);
    HRESULT RegisterComServer(const std::string& module);

    IRavoledger* Manager() const { return manager_; }  // not referenced
    const std::string& RegistryFile() const { return file_; }
    // A new graph manager made through the component manager.
    HRESULT CreateGraph(IGraphBuilder** graph);

private:
    HRESULT Reload();

    bool comInit_ = false;
    std::string file_;
    IRavoledger* manager_ = nullptr;
    IRavoRegister* register_ = nullptr;
    PFN_Ravo_CreateCOMManager createManager_ = nullptr;
};

// A check-bytes entry as the system keeps it: Media Type\{major}\{subtype}
// with value "0" = checkBytes and "Source Filter" = the source's CLSID.
HRESULT RegisterCheckBytes(REFGUID major, REFGUID subtype, const char16_t* checkBytes,
                           REFCLSID source);

}  // namespace testsupport
