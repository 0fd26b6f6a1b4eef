// The filter classes built into the tests take the scripted session and the
// tests' settings in place of the module's binding.
#include "baseclasses/combase.h"
#include "fake_session.h"
#include "module_binding.h"
#include "net_env.h"

WebfetchEnv WebfetchModuleEnv() {
    WebfetchEnv env = wftest::EngineEnv();
    env.createSession = wftest::SessionFactory::Create;
    return env;
}

RavoModuleInfo g_RavoModule = {nullptr, 0, nullptr, {0, 0, 0, 0}};
