// File Source (URL) over a local test server: types and bytes as served,
// a read waiting for bytes that do not come ends on a flush.
#include <thread>

#include "support.h"

namespace hft {
namespace {

class UrlSourceTest : public StandInTest {
protected:
    void SetUp() override {
        StandInTest::SetUp();
        ASSERT_FALSE(MediaUrl("/").empty());
    }
    // Returns the filter with one reference and the reader with another; the test releases both.
    // The URL is widened character by character, which holds for plain ASCII paths only.
    IBaseFilter* Load(const std::string& path, IAsyncReader** reader) {
        IBaseFilter* f = Create(CLSID_URLReader);
        IFileSourceFilter* fs = Query<IFileSourceFilter>(f, IID_IFileSourceFilter);
        const std::string url = MediaUrl(path);
        EXPECT_EQ(fs->Load(std::u16string(url.begin(), url.end()).c_str(), nullptr), S_OK);
        fs->Release();
        IPin* out = PinOf(f, PINDIR_OUTPUT);
        *reader = Query<IAsyncReader>(out, IID_IAsyncReader);
        if (out) out->Release();
        return f;
    }
};

TEST_F(UrlSourceTest, ServesTheBytesWithTheCheckBytesType) {
    IAsyncReader* r = nullptr;
    IBaseFilter* f = Load("/files/tone_s16.wav", &r);
    ASSERT_NE(r, nullptr);
    IPin* out = PinOf(f, PINDIR_OUTPUT);
    AM_MEDIA_TYPE mt{};
    // The pin is not connected, so the type has to come from the enumeration of what it offers.
    ASSERT_EQ(out->ConnectionMediaType(&mt), VFW_E_NOT_CONNECTED);
    IEnumMediaTypes* types = nullptr;
    ASSERT_EQ(out->EnumMediaTypes(&types), S_OK);
    AM_MEDIA_TYPE* first = nullptr;
    ASSERT_EQ(types->Next(1, &first, nullptr), S_OK);
    EXPECT_EQ(first->majortype, MEDIATYPE_Stream);
    EXPECT_EQ(first->subtype, MEDIASUBTYPE_WAVE);
    // Next hands over an allocated type, which the caller frees.
    DeleteMediaType(first);
    types->Release();
    out->Release();
    const std::vector<BYTE> file = FileBytes(Media("tone_s16.wav"));
    std::vector<BYTE> buf(1000);
    // Reading from the middle shows that positions count from the start of the file, not from the
    // last read.
    ASSERT_EQ(r->SyncRead(40000, 1000, buf.data()), S_OK);
    EXPECT_TRUE(std::equal(buf.begin(), buf.end(), file.begin() + 40000));
    LONGLONG total = 0, available = 0;
    r->Length(&total, &available);
    EXPECT_EQ(total, static_cast<LONGLONG>(file.size()));
    r->Release();
    EXPECT_EQ(f->Release(), 0u);
}

TEST_F(UrlSourceTest, FlushEndsAReadThatWaitsForData) {
    IAsyncReader* r = nullptr;
    IBaseFilter* f = Load("/stall/tone_s16.wav", &r);  // 4096 bytes, then nothing
    ASSERT_NE(r, nullptr);
    std::vector<BYTE> buf(100);
    HRESULT hr = S_OK;
    std::thread reader([&] { hr = r->SyncRead(50000, 100, buf.data()); });
    // There is no signal for a waiting read here, so the pause gives the thread time to get into
    // it; offset 50000 is far beyond the 4096 bytes the server sends.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(r->BeginFlush(), S_OK);
    // The thread writes hr, so it is read only after the join.
    reader.join();
    EXPECT_EQ(hr, VFW_E_WRONG_STATE);
    // Ends the flush before the reader is let go.
    EXPECT_EQ(r->EndFlush(), S_OK);
    r->Release();
    EXPECT_EQ(f->Release(), 0u);
}

}  // namespace
}  // namespace hft
