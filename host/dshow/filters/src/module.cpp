// host_dshow_filters: the stock filters the system uses by name, as COM
// servers registered with their merits by DllRegisterServer.
#include "audio_renderer.h"
#include "baseclasses/dllsetup.h"
#include "baseclasses/exports.h"
#include "stream_source.h"
#include "vmr9.h"
#include "wave_parser.h"
#include "win32/registry.h"

namespace {

// In registration data MEDIASUBTYPE_NULL stands for any subtype.
const AMOVIESETUP_MEDIATYPE kStreamAny[] = {{&MEDIATYPE_Stream, &MEDIASUBTYPE_NULL}};
const AMOVIESETUP_MEDIATYPE kStreamWave[] = {{&MEDIATYPE_Stream, &MEDIASUBTYPE_WAVE}};
const AMOVIESETUP_MEDIATYPE kAudioAny[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_NULL}};
const AMOVIESETUP_MEDIATYPE kAudioPcm[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM},
                                           {&MEDIATYPE_Audio, &MEDIASUBTYPE_IEEE_FLOAT}};

// After the name come the flags rendered, output, zero and many, then two unused connection
// fields, the number of types and the types. The number must agree with the array.
const AMOVIESETUP_PIN kSourcePins[] = {
    {u"Output", FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 1, kStreamAny}};
const AMOVIESETUP_PIN kWavePins[] = {
    {u"Input", FALSE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, kStreamWave},
    {u"Output", FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 1, kAudioAny},
};
const AMOVIESETUP_MEDIATYPE kVideoAny[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_NULL}};
const AMOVIESETUP_PIN kVmrPins[] = {
    {u"VMR Input0", TRUE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, kVideoAny}};
// Rendered is TRUE because the data ends here; the 2 covers both entries of kAudioPcm.
const AMOVIESETUP_PIN kAudioPins[] = {
    {u"Input", TRUE, FALSE, FALSE, FALSE, nullptr, nullptr, 2, kAudioPcm}};

// The low merit puts the source behind ordinary filters when the graph builder searches for one.
const AMOVIESETUP_FILTER kAsyncSetup = {&CLSID_AsyncReader, u"File Source (Async.)", MERIT_UNLIKELY,
                                        1, kSourcePins};
const AMOVIESETUP_FILTER kUrlSetup = {&CLSID_URLReader, u"File Source (URL)", MERIT_UNLIKELY, 1,
                                      kSourcePins};
const AMOVIESETUP_FILTER kWaveSetup = {&CLSID_WAVEParser, u"Wave Parser", MERIT_NORMAL, 2,
                                       kWavePins};
// MERIT_PREFERRED ranks above the parser's MERIT_NORMAL, so the graph builder tries this renderer
// before filters of normal merit.
const AMOVIESETUP_FILTER kAudioSetup = {&CLSID_DSoundRender, u"Audio Renderer", MERIT_PREFERRED, 1,
                                        kAudioPins};
const AMOVIESETUP_FILTER kVmrSetup = {&CLSID_VideoMixingRenderer9, u"Video Mixing Renderer 9",
                                      MERIT_PREFERRED, 1, kVmrPins};

// Each row ties a CLSID to its creating function and its registration data. The null is the
// optional initialisation routine.
const CFactoryTemplate kTemplates[] = {
    {u"File Source (Async.)", &CLSID_AsyncReader, CFileSourceAsync::CreateInstance, nullptr,
     &kAsyncSetup},
    {u"File Source (URL)", &CLSID_URLReader, CFileSourceUrl::CreateInstance, nullptr, &kUrlSetup},
    {u"Wave Parser", &CLSID_WAVEParser, CWaveParser::CreateInstance, nullptr, &kWaveSetup},
    {u"Audio Renderer", &CLSID_DSoundRender, CAudioRenderer::CreateInstance, nullptr, &kAudioSetup},
    {u"Video Mixing Renderer 9", &CLSID_VideoMixingRenderer9, CVmr9::CreateInstance, nullptr,
     &kVmrSetup},
};

// The stream types the stock sources announce by check bytes.
struct CheckBytesEntry {
    const GUID* subtype;
    const char16_t* bytes;
};
// Groups of offset, length, mask and hex value, all of which must match. Bytes 4 to 7 hold the
// RIFF size, which differs between files, so no group covers them.
const CheckBytesEntry kCheckBytes[] = {
    {&MEDIASUBTYPE_WAVE, u"0,4,,52494646,8,4,,57415645"},  // "RIFF" ... "WAVE"
};

HRESULT RegisterCheckBytes(bool doRegister) {
    for (const CheckBytesEntry& e : kCheckBytes) {
        // A GUID in braces takes 38 characters, plus the terminator.
        WCHAR sub[39];
        StringFromGUID2(*e.subtype, sub, 39);
        const std::u16string path =
            std::u16string(u"Media Type\\{E436EB83-524F-11CE-9F53-0020AF0BA770}\\") + sub;
        if (!doRegister) {
            // The result is ignored, so unregistering goes on when the key is already gone.
            RegDeleteKeyW(HKEY_CLASSES_ROOT, path.c_str());
            continue;
        }
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr) != 0)
            return E_FAIL;
        const std::u16string source =
            u"{E436EBB5-524F-11CE-9F53-0020AF0BA770}";  // File Source (Async.)
        const std::u16string bytes = e.bytes;
        // The name must start with a digit, or EntryMatches skips the value. The size is in bytes
        // with the terminator: 27 characters give 28 * 2 = 56.
        RegSetValueExW(key, u"0", 0, REG_SZ, reinterpret_cast<const BYTE*>(bytes.c_str()),
                       static_cast<DWORD>((bytes.size() + 1) * sizeof(WCHAR)));
        RegSetValueExW(key, u"Source Filter", 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(source.c_str()),
                       static_cast<DWORD>((source.size() + 1) * sizeof(WCHAR)));
        RegCloseKey(key);
    }
    return S_OK;
}

}  // namespace

// The count comes from the array, so a new row in kTemplates needs no change here.
RavoModuleInfo g_RavoModule = {
    kTemplates, sizeof(kTemplates) / sizeof(kTemplates[0]), nullptr, {1, 0, 0, 1}};

RAVO_COM_SERVER_EXPORTS()

RAVO_EXPORT HRESULT DllRegisterServer() {
    // The check bytes name File Source (Async.) as their source filter, so they are written only
    // once the filters are registered.
    HRESULT hr = AMovieDllRegisterServer2(TRUE);
    return FAILED(hr) ? hr : RegisterCheckBytes(true);
}

RAVO_EXPORT HRESULT DllUnregisterServer() {
    // Undone in the reverse order; only the filters' result is reported.
    RegisterCheckBytes(false);
    return AMovieDllRegisterServer2(FALSE);
}
