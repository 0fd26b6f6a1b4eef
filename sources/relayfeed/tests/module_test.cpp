// Both stream-job modules as the control reaches them: registered by their
// own DllRegisterServer, made by CoCreateInstance and by the component
// manager (through the bridge), answering the stream-job interface.
#include <gtest/gtest.h>

#include "com/runtime.h"
#include "linkfetch/linkfetch.h"
#include "push_env.h"

namespace jobtest {
namespace {

using StreamJobModules = testsupport::HostRootTest;

TEST_F(StreamJobModules, RegisterAndAreMadeByClass) {
    testsupport::RegisteredHost host;
    ASSERT_EQ(S_OK, host.Setup({}, {"Linkfetch.so", "Relayfeed.so"}));
    for (const GUID* clsid : {&CLSID_LinkfetchSource, &CLSID_RelayfeedPushSource}) {
        ComPtr<IBaseFilter> byCom, byManager;
        ASSERT_EQ(S_OK, CoCreateInstance(*clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                         byCom.put_void()));
        ASSERT_EQ(S_OK, host.Manager()->CreateInstance(*clsid, nullptr, nullptr, 1, IID_IBaseFilter,
                                                       byManager.put_void()));
        for (IBaseFilter* f : {byCom.get(), byManager.get()}) {
            ComPtr<IVqMediaStreaming> job;
            ComPtr<IFileSourceFilter> file;
            EXPECT_EQ(S_OK, ComPtr<IBaseFilter>(f).As(&job));
            EXPECT_EQ(S_OK, ComPtr<IBaseFilter>(f).As(&file));
            CLSID id = {};
            EXPECT_EQ(S_OK, f->GetClassID(&id));
            EXPECT_EQ(*clsid, id);
        }
    }
}

}  // namespace
}  // namespace jobtest
