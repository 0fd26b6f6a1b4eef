// Snapshots (BMP, JPEG; file, memory, post) on a fake windowless renderer
// whose picture the test chooses; the readers the playback rows share.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "engine_env.h"
#include "dshow/vmr9.h"
#include "fake_ledger.h"
#include "interfaces/ravoengine.h"
#include "loopback_server.h"
#include "plovexengine/graph_builder.h"
#include "plovexengine/wiring.h"
#include "snapshot_check.h"
#include "testsupport/bytes.h"
#include "testsupport/media.h"
#include "testsupport/net/test_server.h"
#include "ui/gdi.h"

#define XMD_H  // INT32 is the platform's own
#include <jpeglib.h>

namespace enginetest {

namespace {

// Joins four bytes lowest first, so 36 04 00 00 reads as 0x436 = 1078. The top byte is widened to
// unsigned before its shift, because a value of 0x80 or more would otherwise reach the sign bit of
// an int.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }

// The library's error manager has to stay the first member: OnJpegError gets only the address of
// that manager and casts it back to the whole structure to find the jump buffer.
struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf back;
};
// The library expects its error exit not to return, and its standard one ends the process. Jumping
// back with 1 turns a bad file into a false from DecodeJpeg instead.
[[noreturn]] void OnJpegError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->back, 1);
}

// Plain C state only between setjmp and the jumps back.
bool DecodeJpeg(const std::vector<uint8_t>& file, Picture* out) {
    jpeg_decompress_struct info;
    JpegFailure failure;
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = OnJpegError;
    // Answers 0 on the direct way through and 1 after a jump from OnJpegError. It stands before
    // the first decoder call, so that an error in any of them has a place to return to. By then
    // *out may already have a size and some rows, which is why JpegPicture drops it on failure.
    if (setjmp(failure.back)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&info, TRUE);
    // The loop below counts on exactly three bytes a pixel in the order red, green, blue, so the
    // output form is set here, after the header is read and before decompression starts.
    info.out_color_space = JCS_RGB;
    info.do_fancy_upsampling = FALSE;  // chroma as coded, not smoothed across edges
    jpeg_start_decompress(&info);
    // The output size is valid only once decompression has started, so these reads can't move
    // above that call.
    out->width = static_cast<int>(info.output_width);
    out->height = static_cast<int>(info.output_height);
    out->bgra.assign(static_cast<size_t>(out->width) * out->height * 4, 0xFF);
    uint8_t* row = out->bgra.data();  // decoded in place, then spread out
    // The library advances output_scanline with each row it delivers, so the row's address is
    // worked out before the read and there is no counter to step here.
    while (info.output_scanline < info.output_height) {
        uint8_t* line = row + static_cast<size_t>(info.output_scanline) * out->width * 4;
        JSAMPROW rows[1] = {line};
        jpeg_read_scanlines(&info, rows, 1);
        // Runs from right to left because the four-byte pixels grow over the three-byte ones in
        // the same row. From the left, pixel 0's alpha at byte 3 would overwrite pixel 1's red
        // before it was read. The three levels are copied out first since source and target
        // overlap near the start: pixel 1 moves from bytes 3-5 to 4-7.
        for (int x = out->width - 1; x >= 0; --x) {
            const uint8_t r = line[3 * x], g = line[3 * x + 1], b = line[3 * x + 2];
            line[4 * x] = b, line[4 * x + 1] = g, line[4 * x + 2] = r, line[4 * x + 3] = 0xFF;
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

Picture BmpPicture(const std::vector<uint8_t>& file) {
    Picture p;
    // 54 bytes are the 14-byte file header and a 40-byte picture header, so the fixed positions
    // read below, up to byte 29, lie inside the file.
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M') return p;
    const uint32_t offset = Le32(&file[10]);
    const int width = static_cast<int>(Le32(&file[18]));
    const int height = static_cast<int>(Le32(&file[22]));
    const int bits = file[28] | file[29] << 8;
    // A negative height is valid and means the rows are stored top-down; only zero is refused.
    // With the width above zero, the stride below can't be zero when it divides.
    if (width <= 0 || height == 0 || (bits != 24 && bits != 32)) return p;
    const int rows = height < 0 ? -height : height;
    // Rows are padded to a multiple of four bytes: 101 pixels of 24 bits are 2424 bits, (2424 +
    // 31) / 32 = 76 words, hence 304 bytes for 303 bytes of colour.
    const size_t stride = (static_cast<size_t>(bits) * width + 31) / 32 * 4;
    // The offset is compared first because the unsigned subtraction would wrap if it were larger
    // than the file. Dividing the remaining bytes by the stride, instead of multiplying stride by
    // rows, keeps a huge height from overflowing the check.
    if (offset > file.size() || (file.size() - offset) / stride < static_cast<size_t>(rows))
        return p;
    p.width = width;
    p.height = rows;
    p.bgra.resize(static_cast<size_t>(width) * rows * 4);
    for (int y = 0; y < rows; ++y) {
        // Positive heights store the bottom row first: with 6 rows, picture row 0 is file row 5.
        // Either way the result runs from the top.
        const uint8_t* from = &file[offset + stride * (height < 0 ? y : rows - 1 - y)];
        for (int x = 0; x < width; ++x, from += bits / 8) {
            uint8_t* to = &p.bgra[(static_cast<size_t>(y) * width + x) * 4];
            // The file already holds blue, green, red, so the order is kept. The fourth byte of a
            // 32-bit pixel is ignored and alpha is set to opaque.
            to[0] = from[0], to[1] = from[1], to[2] = from[2], to[3] = 0xFF;
        }
    }
    return p;
}

// A failed decode can leave p with a size and half its rows, so a new empty picture is returned
// instead of p.
Picture JpegPicture(const std::vector<uint8_t>& file) {
    Picture p;
    if (file.empty() || !DecodeJpeg(file, &p)) return Picture{};
    return p;
}

// The byte count has to match one frame exactly: a cut frame, or two frames in a row, gives an
// empty picture rather than a partly right one.
Picture RawPicture(const std::vector<uint8_t>& bytes, int width, int height) {
    Picture p;
    if (width <= 0 || height <= 0 || bytes.size() != static_cast<size_t>(width) * height * 4)
        return p;
    p.width = width;
    p.height = height;
    p.bgra = bytes;
    return p;
}

// The source must not be empty when the target has pixels, since every target pixel copies four
// bytes from it.
Picture Scaled(const Picture& from, int width, int height) {
    Picture p;
    p.width = width;
    p.height = height;
    p.bgra.resize(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        // Maps the centre of target row y, (y + 0.5) / height, in whole numbers. From 4 rows to 2,
        // y = 0 gives 1 * 4 / 4 = 1 and y = 1 gives 3 * 4 / 4 = 3. As 2y + 1 stays below 2 *
        // height, the result stays below the source height. Columns work the same way.
        const int sy = static_cast<int>((int64_t{y} * 2 + 1) * from.height / (2 * height));
        for (int x = 0; x < width; ++x) {
            const int sx = static_cast<int>((int64_t{x} * 2 + 1) * from.width / (2 * width));
            std::memcpy(&p.bgra[(static_cast<size_t>(y) * width + x) * 4],
                        &from.bgra[(static_cast<size_t>(sy) * from.width + sx) * 4], 4);
        }
    }
    return p;
}

int LargestDifference(const Picture& a, const Picture& b) {
    // Two empty pictures also give -1, so two failed reads don't pass as equal. A caller that
    // checks only an upper bound has to rule out -1 as well.
    if (a.width != b.width || a.height != b.height || a.Empty()) return -1;
    int largest = 0;
    for (size_t i = 0; i < a.bgra.size(); ++i)
        if (i % 4 != 3) largest = std::max(largest, std::abs(a.bgra[i] - b.bgra[i]));
    return largest;
}

double MeanError(const Picture& a, const Picture& b) {
    // Empty pictures count as entirely different, so a picture that failed to decode can't pass a
    // limit such as 0.01.
    if (a.width != b.width || a.height != b.height || a.Empty()) return 1;
    double sum = 0;
    for (size_t i = 0; i < a.bgra.size(); ++i)
        if (i % 4 != 3) sum += std::abs(a.bgra[i] - b.bgra[i]);
    // Three of every four bytes are colour, so the sum is divided by that count and then by 255. A
    // result of 0.01 is thus a mean difference of about 2.5 levels.
    return sum / (static_cast<double>(a.bgra.size()) / 4 * 3) / 255.0;
}

namespace {

// The windowless renderer's two interfaces over a mock filter; its current
// image is the DIB the test set (none: E_FAIL).
class FakeRenderer final : public IVMRFilterConfig9, public IVMRWindowlessControl9 {
public:
    // Identity and lifetime belong to the mock filter: all three calls go to owner, and a Release
    // here never deletes this object, which is a plain member of SnapshotRig. The owner has to be
    // set before the first of these calls.
    STDMETHODIMP QueryInterface(REFIID r, void** p) override { return owner->QueryInterface(r, p); }
    STDMETHODIMP_(ULONG) AddRef() override { return owner->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return owner->Release(); }

    STDMETHODIMP SetImageCompositor(IVMRImageCompositor9*) override { return S_OK; }
    STDMETHODIMP SetNumberOfStreams(DWORD) override { return S_OK; }
    STDMETHODIMP GetNumberOfStreams(DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP SetRenderingPrefs(DWORD) override { return S_OK; }
    STDMETHODIMP GetRenderingPrefs(DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP SetRenderingMode(DWORD) override { return S_OK; }
    STDMETHODIMP GetRenderingMode(DWORD*) override { return E_NOTIMPL; }

    // This size is fixed and independent of the image the test sets, so the snapshots of 101 x 64
    // further down show that a snapshot takes its size from the DIB. The two aspect values are
    // left unwritten.
    STDMETHODIMP GetNativeVideoSize(LONG* w, LONG* h, LONG*, LONG*) override {
        *w = 4, *h = 2;
        return S_OK;
    }
    STDMETHODIMP GetMinIdealVideoSize(LONG*, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetMaxIdealVideoSize(LONG*, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetVideoPosition(const RECT*, const RECT*) override { return S_OK; }
    STDMETHODIMP GetVideoPosition(RECT*, RECT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetAspectRatioMode(DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP SetAspectRatioMode(DWORD) override { return S_OK; }
    STDMETHODIMP SetVideoClippingWindow(HWND) override { return S_OK; }
    STDMETHODIMP RepaintVideo(HWND, HDC) override { return S_OK; }
    STDMETHODIMP DisplayModeChanged() override { return S_OK; }
    STDMETHODIMP GetCurrentImage(BYTE** dib) override {
        // Logged before the check for an image, so a capture that fails still shows in the log.
        log->Add("vmr.GetCurrentImage");
        if (image.empty()) return E_FAIL;
        *dib = static_cast<BYTE*>(CoTaskMemAlloc(image.size()));
        // The caller gets its own copy in task memory, which it has to free with CoTaskMemFree;
        // the test's image stays intact for the comparison afterwards.
        std::memcpy(*dib, image.data(), image.size());
        return S_OK;
    }
    STDMETHODIMP SetBorderColor(RAVO_COLORREF) override { return S_OK; }
    STDMETHODIMP GetBorderColor(RAVO_COLORREF*) override { return E_NOTIMPL; }

    // Neither pointer is counted or owned. The rig's factory sets both each time the player asks
    // for a renderer.
    MockFilter* owner = nullptr;
    MockLog* log = nullptr;
    std::vector<uint8_t> image;
};

// A packed DIB of the bit depth given: smooth ramps in blue and green, red
// low in the top half and high in the bottom one, so that swapped colours
// or a flipped picture show (JPEG keeps such a picture close).
std::vector<uint8_t> MakeDib(int width, int height, int bits, bool topDown = false) {
    const size_t stride = (static_cast<size_t>(bits) * width + 31) / 32 * 4;
    // Up to 8 bits a colour table of four-byte entries lies between header and pixels: 256 * 4 =
    // 1024 bytes at 8 bits. The entries stay zero.
    const DWORD table = bits <= 8 ? (1u << bits) * 4 : 0;
    std::vector<uint8_t> dib(sizeof(BITMAPINFOHEADER) + table + stride * height);
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = width;
    h.biHeight = topDown ? -height : height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(bits);
    h.biCompression = BI_RGB;
    std::memcpy(dib.data(), &h, sizeof h);
    uint8_t* pixels = dib.data() + sizeof h + table;
    // Below 24 bits the row is filled byte by byte, without regard to pixels; the tests compare
    // those depths only as raw bytes.
    const int step = bits >= 24 ? bits / 8 : 1;
    for (int row = 0; row < height; ++row) {
        const int y = topDown ? row : height - 1 - row;  // y counts from the top
        uint8_t* line = pixels + row * stride;
        // The condition keeps a whole pixel inside the padded row: at 101 pixels of 24 bits, the
        // last one starts at byte 300 and the padding byte 303 stays zero.
        for (size_t i = 0; i + step <= stride; i += step) {
            const int x = static_cast<int>(i) / step;
            line[i] = static_cast<uint8_t>(x * 255 / width);
            if (step < 3) continue;
            line[i + 1] = static_cast<uint8_t>(y * 255 / height);
            line[i + 2] = y < height / 2 ? 40 : 200;
        }
    }
    return dib;
}

// The same picture as the tests read it back: top-down BGRA.
Picture DibPicture(const std::vector<uint8_t>& dib) {
    // Only the mark and the pixel offset are filled in, which is all that BmpPicture reads of the
    // file header. The offset of 54 allows for no colour table, so this works for DIBs of 24 and
    // 32 bits only.
    std::vector<uint8_t> file(14, 0);
    file[0] = 'B', file[1] = 'M';
    const uint32_t offset = 54;
    std::memcpy(&file[10], &offset, 4);
    file.insert(file.end(), dib.begin(), dib.end());
    return BmpPicture(file);
}

// A mock source joined to the fake renderer, which the player adds by class
// through a manager of the test's; the graph manager is the real one.
class SnapshotRig : public IGraphAssembly {
public:
    SnapshotRig() {
        // Fetched before the constructor installs m_ledger, so the first factory reaches the real
        // manager and doesn't call back into the test's.
        IRavoledger* real = ComponentManager();
        m_ledger.AddFactory(CLSID_RavoFilterGraph, [real](REFIID riid, void** ppv) {
            return real->CreateInstance(CLSID_RavoFilterGraph, nullptr, nullptr, 1, riid, ppv);
        });
        m_ledger.AddFactory(CLSID_VideoMixingRenderer9, [this](REFIID riid, void** ppv) {
            MockFilter* filter = MockFilter::Create("vmr", 1, 0, 0, &log);
            renderer.owner = filter;
            renderer.log = &log;
            // The filter answers for the two renderer interfaces through this hook. The casts
            // matter: FakeRenderer inherits IUnknown twice, and the pointer returned has to be the
            // one of the interface asked for.
            filter->extraInterface = [this](REFIID iid) -> IUnknown* {
                if (iid == __uuidof(IVMRFilterConfig9))
                    return static_cast<IVMRFilterConfig9*>(&renderer);
                if (iid == __uuidof(IVMRWindowlessControl9))
                    return static_cast<IVMRWindowlessControl9*>(&renderer);
                return nullptr;
            };
            // The factory's own reference is dropped after the query, so the caller holds the
            // remaining one; when the query fails, the release lets the filter go.
            const HRESULT hr = filter->QueryInterface(riid, ppv);
            filter->Release();
            return hr;
        });
        // The manager is replaced before the player is created and opened, so that the renderer it
        // asks for by class is the fake one. The former manager is kept for the destructor.
        m_real = UseComponentManager(&m_ledger);
        player = CUMPlayer::Create(&sink);
        player->SetGraphAssembly(this);
        player->SetNotifyWindow(window.Handle(), GraphWindow::kMessage);
        window.Attach(player);
    }
    // Window and sink are detached before the release, so closing can't call into them. The former
    // manager returns last, when the player no longer needs m_ledger, which goes away with the
    // rig.
    ~SnapshotRig() {
        window.Attach(nullptr);
        player->SetSink(nullptr);
        player->Release();
        UseComponentManager(m_real);
    }

    HRESULT BuildSourceGraph(DShowPlayer* p, LPCWSTR, WCHAR*, int, int, IBaseFilter** last, GUID*,
                             GUID*) override {
        MockFilter* source = MockFilter::Create("source", 0, 1, 0, &log);
        // On success the reference from Create passes to the caller through *last; on failure
        // nobody takes it, so it is released here.
        const HRESULT hr = p->Builder()->AddFilter(source, u"source");
        if (SUCCEEDED(hr))
            *last = source;
        else
            source->Release();
        return hr;
    }
    HRESULT BuildDecoderGraph(DShowPlayer* p, IBaseFilter* last, const GUID*,
                              const GUID*) override {
        IBaseFilter* vmr = nullptr;
        HRESULT hr = p->AddVideoRenderer(&vmr);
        // The source is joined straight to the renderer, with no decoder between them. The local
        // reference is given up on success and on failure alike.
        if (SUCCEEDED(hr)) hr = ConnectFilters(p->Builder(), last, vmr);
        if (vmr) vmr->Release();
        return hr;
    }

    HRESULT Open(int startMode) {
        // The path is only a name: BuildSourceGraph ignores it, so the file need not exist.
        return player->Open(u"C:\\clip.mp4", nullptr, 0x00090000, startMode);
    }
    // The player hands out a buffer that its caller must free with free(). Without data the result
    // is an empty vector, so a test also has to look at *hr.
    std::vector<uint8_t> Memory(int format, HRESULT* hr) {
        void* data = nullptr;
        int size = 0;
        *hr = player->GetSnapshotData(&data, &size, format, 0, 0);
        std::vector<uint8_t> out;
        if (data) out.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        std::free(data);
        return out;
    }

    MockLog log;
    FakeRenderer renderer;
    RecordingSink sink;
    GraphWindow window;
    CUMPlayer* player = nullptr;

private:
    FakeLedger m_ledger;
    IRavoledger* m_real = nullptr;
};

class Snapshot : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(S_OK, Bind());
        folder = testsupport::FreshFolder("snapshot");
    }
    // The limit is static and shared by all players, so it is reset here even when an assertion
    // has ended a test while it stood at 300.
    void TearDown() override { DShowPlayer::SetSnapshotPostLimitMs(0); }
    std::string folder;
};

TEST_F(Snapshot, TheFormatFollowsTheRequestAndTheBitDepth) {
    SnapshotRig rig;
    ASSERT_EQ(S_OK, rig.Open(0));
    struct Row {
        int bits, format;
        bool topDown;
        bool jpeg;
    } rows[] = {
        {16, DShowPlayer::kSnapshotJpeg, false, false},  // never a JPEG
        {8, DShowPlayer::kSnapshotJpeg, false, false},
        {24, DShowPlayer::kSnapshotBmp, false, false},
        {32, DShowPlayer::kSnapshotBmp, false, false},
        {24, DShowPlayer::kSnapshotJpeg, false, true},
        {32, DShowPlayer::kSnapshotJpeg, false, true},
        {32, 0, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.bits << " bits, format " << row.format);
        // At an odd width of 101, a 24-bit row carries a padding byte, so code that forgets the
        // padding would slant the picture and fail the comparison.
        rig.renderer.image = MakeDib(101, 64, row.bits, row.topDown);
        HRESULT hr = E_FAIL;
        const std::vector<uint8_t> out = rig.Memory(row.format, &hr);
        ASSERT_EQ(S_OK, hr);
        if (!row.jpeg) {
            // The 14-byte header, then the DIB as it came.
            const uint32_t table = row.bits <= 8 ? (4u << row.bits) : 0;
            // For 8 bits this is 14 + 40 + 1024 + 64 rows of 104 bytes = 7734.
            ASSERT_EQ(14 + rig.renderer.image.size(), out.size());
            EXPECT_EQ('B', out[0]);
            EXPECT_EQ('M', out[1]);
            // The header's fields in turn: the whole file's length at byte 2, zero at byte 6, and
            // at byte 10 where the pixels begin, 54 or, with the 8-bit colour table, 1078.
            EXPECT_EQ(out.size(), Le32(&out[2]));
            EXPECT_EQ(0u, Le32(&out[6]));
            EXPECT_EQ(54 + table, Le32(&out[10]));
            EXPECT_TRUE(
                std::equal(rig.renderer.image.begin(), rig.renderer.image.end(), out.begin() + 14));
            continue;
        }
        const Picture jpeg = JpegPicture(out);
        const Picture want = DibPicture(rig.renderer.image);
        ASSERT_EQ(101, jpeg.width);
        ASSERT_EQ(64, jpeg.height);
        // JPEG loses detail, so a small mean error is allowed. A flipped picture would be 160
        // levels off in red alone, 160 / 3 / 255 = 0.21, far over the limit.
        EXPECT_LT(MeanError(jpeg, want), 0.01);
    }

    // To a file, the same bytes as to memory.
    rig.renderer.image = MakeDib(64, 48, 32);
    HRESULT hr = E_FAIL;
    const std::vector<uint8_t> memory = rig.Memory(DShowPlayer::kSnapshotBmp, &hr);
    // None of the folders in this path exist yet; saving has to create them.
    const std::string path = folder + "/made/on/demand/shot.bmp";
    EXPECT_EQ(S_OK, rig.player->SaveSnapshot(Wide(path).c_str(), DShowPlayer::kSnapshotBmp, 0, 0));
    EXPECT_EQ(memory, testsupport::ReadBytes(path));
    const std::string jpegPath = folder + "/shot.jpg";
    EXPECT_EQ(S_OK,
              rig.player->SaveSnapshot(Wide(jpegPath).c_str(), DShowPlayer::kSnapshotJpeg, 0, 0));
    EXPECT_LT(
        MeanError(JpegPicture(testsupport::ReadBytes(jpegPath)), DibPicture(rig.renderer.image)),
        0.01);
}

TEST_F(Snapshot, ARunningGraphPausesForTheCaptureAndRunsOnAPausedOneStays) {
    SnapshotRig rig;
    rig.renderer.image = MakeDib(8, 6, 32);
    ASSERT_EQ(S_OK, rig.Open(1));
    ASSERT_EQ(kStateRunning, rig.player->State());
    // Takes one snapshot and returns the renderer's calls for it. The mock source writes to the
    // same log, so only entries starting with "vmr" are kept, and the log is cleared first to drop
    // those of opening.
    auto snapshotCalls = [&] {
        rig.log.Clear();
        HRESULT hr = E_FAIL;
        EXPECT_FALSE(rig.Memory(DShowPlayer::kSnapshotBmp, &hr).empty());
        EXPECT_EQ(S_OK, hr);
        std::vector<std::string> calls;
        for (const std::string& c : rig.log.Calls())
            if (c.rfind("vmr", 0) == 0) calls.push_back(c);
        return calls;
    };
    EXPECT_EQ((std::vector<std::string>{"vmr:Pause", "vmr.GetCurrentImage", "vmr:Run"}),
              snapshotCalls());
    EXPECT_EQ(kStateRunning, rig.player->State());

    ASSERT_TRUE(SUCCEEDED(rig.player->SetPlayState(kStatePaused, kCallerPage)));
    EXPECT_EQ((std::vector<std::string>{"vmr.GetCurrentImage"}), snapshotCalls());
    EXPECT_EQ(kStatePaused, rig.player->State());
}

TEST_F(Snapshot, FailuresLeaveNeitherAPartialFileNorALostEarlierOne) {
    SnapshotRig rig;
    // Before a renderer exists.
    EXPECT_EQ(E_NOTIMPL, rig.player->SaveSnapshot(u"/tmp/x.bmp", 1, 0, 0));
    ASSERT_EQ(S_OK, rig.Open(0));
    rig.renderer.image = MakeDib(8, 6, 32);
    EXPECT_EQ(E_POINTER, rig.player->TakeSnapshot(1, nullptr, nullptr, nullptr));
    void* data = nullptr;
    EXPECT_EQ(E_POINTER, rig.player->TakeSnapshot(1, nullptr, &data, nullptr));
    EXPECT_EQ(E_POINTER, rig.player->SaveSnapshot(u"", 1, 0, 0));
    EXPECT_EQ(E_POINTER, rig.player->SaveSnapshot(nullptr, 1, 0, 0));
    // Another scheme is no local path: no folder "ftp:" appears.
    for (const char16_t* url : {u"ftp://127.0.0.1/shot.bmp", u"file:shot.bmp"})
        EXPECT_EQ(E_INVALIDARG, rig.player->SaveSnapshot(url, 1, 0, 0));

    const std::string earlier = folder + "/shot.bmp";
    ASSERT_TRUE(testsupport::WriteBytes(earlier, {'o', 'l', 'd'}));
    rig.renderer.image.clear();  // no picture: the capture fails
    EXPECT_EQ(E_FAIL, rig.player->SaveSnapshot(Wide(earlier).c_str(), 1, 0, 0));
    EXPECT_EQ((std::vector<uint8_t>{'o', 'l', 'd'}), testsupport::ReadBytes(earlier));
    // A header that does not add up is no picture either.
    rig.renderer.image = MakeDib(8, 6, 32);
    // 100000 colours would need a table of 400000 bytes, while the whole DIB is 40 + 8 * 6 * 4 =
    // 232 bytes long.
    reinterpret_cast<BITMAPINFOHEADER*>(rig.renderer.image.data())->biClrUsed = 100000;
    EXPECT_EQ(E_FAIL, rig.player->SaveSnapshot(Wide(earlier).c_str(), 2, 0, 0));
    EXPECT_EQ((std::vector<uint8_t>{'o', 'l', 'd'}), testsupport::ReadBytes(earlier));
    // Only the earlier file may be in the folder: a temporary or half-written file left by the
    // failed attempts would raise the count.
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++files;
    EXPECT_EQ(1u, files);

    // Folders that cannot be written: a path under a file, a read-only folder.
    rig.renderer.image = MakeDib(8, 6, 32);
    EXPECT_EQ(E_FAIL, rig.player->SaveSnapshot(Wide(earlier + "/under.bmp").c_str(), 1, 0, 0));
    if (geteuid() != 0) {  // root writes anywhere
        const std::string locked = folder + "/locked";
        // Mode 0500 lets the owner list and enter the folder but create nothing in it.
        ASSERT_EQ(0, mkdir(locked.c_str(), 0500));
        EXPECT_EQ(E_ACCESSDENIED,
                  rig.player->SaveSnapshot(Wide(locked + "/shot.bmp").c_str(), 1, 0, 0));
        chmod(locked.c_str(), 0700);
    }
}

TEST_F(Snapshot, APostAnswersWithTheServersNumberOrGivesUpAtTheBound) {
    SnapshotRig rig;
    rig.renderer.image = MakeDib(8, 6, 32);
    ASSERT_EQ(S_OK, rig.Open(0));
    nettest::TestServer server;
    ASSERT_TRUE(server.Start(folder));
    // The echo answers "<length> <body>": the BMP's length comes back.
    const HRESULT posted =
        rig.player->SaveSnapshot(server.WUrl("/echo").c_str(), DShowPlayer::kSnapshotBmp, 0, 0);
    // On success a post returns the number at the start of the server's answer as its HRESULT: 14
    // + 232 = 246 here, so callers can't compare with S_OK.
    EXPECT_EQ(static_cast<HRESULT>(14 + rig.renderer.image.size()), posted);
    // A failure status comes back as the library's failure.
    EXPECT_TRUE(FAILED(rig.player->SaveSnapshot(server.WUrl("/status/500").c_str(), 1, 0, 0)));

    // A server that takes the post and never answers: the wait ends at the
    // bound; the answer state lives on until the library lets go of it.
    LoopbackServer silent;
    ASSERT_TRUE(silent.Start([](int fd, const std::atomic<bool>& stopping) {
        LoopbackServer::HoldUntilGone(fd, stopping);
    }));
    DShowPlayer::SetSnapshotPostLimitMs(300);
    EXPECT_EQ(E_FAIL, rig.player->SaveSnapshot(Wide(silent.Url("/take")).c_str(), 1, 0, 0));
    // The connection proves that the post reached the server, so the E_FAIL above comes from the
    // wait running out and not from a failed connect.
    EXPECT_EQ(1, silent.Connections());
    silent.Stop();  // the library's request ends; its late answer finds the state
    // The player still posts afterwards.
    DShowPlayer::SetSnapshotPostLimitMs(0);
    EXPECT_EQ(static_cast<HRESULT>(14 + rig.renderer.image.size()),
              rig.player->SaveSnapshot(server.WUrl("/echo").c_str(), 1, 0, 0));
}

// A still image's place in the video window by the resize mode: bit 4 and
// room for it: natural size, centred; else bit 1: the aspect kept, centred;
// else the whole client area. Black around it.
TEST(StillImage, ThePictureIsPlacedByTheResizeMode) {
    ASSERT_EQ(S_OK, Bind());
    const std::string folder = testsupport::FreshFolder("still_place");
    const std::string png = folder + "/red.png";  // 20 x 10, all red
    // Needs ffmpeg on the search path. Its input comes from /dev/null so that it doesn't read the
    // test's own.
    ASSERT_EQ(0, std::system(("ffmpeg -v error -y -f lavfi -i color=c=red:s=20x10 -frames:v 1 "
                              "-c:v png '" +
                              png + "' </dev/null")
                                 .c_str()));
    RecordingSink sink;
    GraphWindow window;
    CUMPlayer* player = CUMPlayer::Create(&sink);
    player->SetVideoWindow(window.Handle());
    ASSERT_EQ(S_OK, player->Open(Wide(png).c_str(), nullptr, 0, 0));
    ASSERT_TRUE(player->IsStillImage());
    // For the 20 x 10 picture: mode 1 in 200 x 150 scales to 200 x 100 and leaves (150 - 100) / 2
    // = 25 above. Mode 4 centres the natural size at (200 - 20) / 2 = 90 and (150 - 10) / 2 = 70.
    // In 10 x 30 there is no room for it, so mode 4 fills the area, while mode 5 falls back to the
    // kept aspect: 10 x 5, starting at 25 / 2 = 12.
    struct Row {
        int mode, width, height;
        RECT image;  // where the picture lands
    } rows[] = {
        {0, 200, 150, {0, 0, 200, 150}},  {1, 200, 150, {0, 25, 200, 125}},
        {1, 100, 200, {0, 75, 100, 125}}, {1, 60, 30, {0, 0, 60, 30}},
        {4, 200, 150, {90, 70, 110, 80}}, {5, 200, 150, {90, 70, 110, 80}},
        {4, 10, 30, {0, 0, 10, 30}},      {5, 10, 30, {0, 12, 10, 17}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message()
                     << "mode " << row.mode << ", " << row.width << "x" << row.height);
        // Resized without a repaint, so the pixels checked below come from the DrawStillImage call
        // that follows.
        MoveWindow(window.Handle(), 0, 0, row.width, row.height, FALSE);
        player->SetResizeModeValue(row.mode);
        ASSERT_EQ(S_OK, player->DrawStillImage());
        HDC hdc = GetDC(window.Handle());
        const RECT& r = row.image;
        // Red (ffmpeg's red comes back as 253) or black, as COLORREF.
        auto red = [&](int x, int y) {
            const COLORREF c = GetPixel(hdc, x, y);
            // A COLORREF holds red in its lowest byte, with green and blue above it, so the second
            // mask demands that both are zero.
            return (c & 0xFF) > 200 && (c & 0xFFFF00) == 0;
        };
        auto black = [&](int x, int y) { return (GetPixel(hdc, x, y) & 0xFFFFFF) == 0; };
        // Inside at the four corners, outside next to them.
        for (POINT p : {POINT{r.left, r.top}, POINT{r.right - 1, r.bottom - 1},
                        POINT{r.left, r.bottom - 1}, POINT{r.right - 1, r.top}})
            EXPECT_TRUE(red(p.x, p.y)) << p.x << "," << p.y;
        // Right and bottom are the first column and row outside the picture. Neighbours beyond the
        // client area are skipped, so a picture that fills the window has none to check.
        for (POINT p : {POINT{r.left - 1, r.top}, POINT{r.right, r.top}, POINT{r.left, r.top - 1},
                        POINT{r.left, r.bottom}})
            if (p.x >= 0 && p.y >= 0 && p.x < row.width && p.y < row.height) {
                EXPECT_TRUE(black(p.x, p.y)) << p.x << "," << p.y;
            }
        ReleaseDC(window.Handle(), hdc);
    }
    player->Close();
    player->SetSink(nullptr);
    player->Release();
}

}  // namespace

}  // namespace enginetest
