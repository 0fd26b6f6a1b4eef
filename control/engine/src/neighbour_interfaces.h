// Interfaces of the filters that the engine adds by CLSID and whose own
// headers have not landed yet (push source, RTP splitter, AMR/LPCM splitter,
// Blu-ray source), with their identifiers and slot orders. Replace each by
// the filter's header when it lands.
#pragma once

#include <cstdint>

#include "dshow/dshow.h"

RAVO_DEFINE_GUID(CLSID_VelquinPushSource, 0xD360256B, 0x1003, 0x40D5, 0x85, 0xBB, 0x02, 0x70, 0x6B,
                 0xBF, 0x4E, 0xFF);
RAVO_DEFINE_GUID(CLSID_VelquinUrlSource, 0x9BBF23B8, 0xBDA9, 0x4501, 0x83, 0x81, 0x9A, 0x7A, 0xA8,
                 0x3E, 0x92, 0x3F);
RAVO_DEFINE_GUID(CLSID_VelquinPacketdemux, 0x5C06ED74, 0xC648, 0x4174, 0xAE, 0x85, 0x1E, 0x19, 0x91,
                 0x66, 0xB4, 0xC1);
RAVO_DEFINE_GUID(CLSID_VelquinAmrPcmSplitter, 0x0ABA1910, 0x9B72, 0x4FB7, 0xA2, 0x97, 0xBE, 0x38,
                 0x7E, 0x53, 0x28, 0x72);
RAVO_DEFINE_GUID(CLSID_BdmvSource, 0xE898D985, 0xE545, 0x4DFA, 0xB0, 0xBD, 0x78, 0xA6, 0xFD, 0x77,
                 0x50, 0x41);

interface IPushHttpSrc : public IUnknown {
    STDMETHOD(SetDuration)(LONGLONG duration) PURE;
    STDMETHOD(ReadAtPos)(LONGLONG position, LONG size, BYTE* buffer, LONG* read) PURE;
    STDMETHOD(SetMediaKind)(int kind, int subKind) PURE;
};
RAVO_DECLARE_IID(IPushHttpSrc, 0x0008E2C9, 0x0040, 0x439C, 0xAE, 0x06, 0xAD, 0x65, 0x52, 0x82, 0xF9,
                 0x43);

interface IDTCPIP_API : public IUnknown {
    STDMETHOD(Set_Dtct_IP_Port)(const char* host, int port) PURE;
};
RAVO_DECLARE_IID(IDTCPIP_API, 0xF7814D23, 0x0F65, 0x4D40, 0xA3, 0x2E, 0x8C, 0xFC, 0x3F, 0x88, 0xCB,
                 0x0C);

interface IRTPControl : public IUnknown {
    STDMETHOD(GetPayloadType)(int* type) PURE;
};
RAVO_DECLARE_IID(IRTPControl, 0x5511AECD, 0x05AE, 0x490D, 0xA9, 0x76, 0xE7, 0x59, 0x17, 0x1F, 0xC8,
                 0x79);

#pragma pack(push, 1)
struct PcmFormatRecord {
    int16_t channels;
    int16_t bitsPerSample;
    int32_t sampleRate;
};
#pragma pack(pop)
static_assert(sizeof(PcmFormatRecord) == 8);

interface IAmrPcmSplitter : public IUnknown {
    STDMETHOD(Reserved)(int) PURE;
    STDMETHOD(GetMode)(int* mode) PURE;
    STDMETHOD(GetTotalLength)(LONGLONG* length) PURE;
    STDMETHOD(SetMode)(int mode, const PcmFormatRecord* format, LONGLONG totalLength) PURE;
};
RAVO_DECLARE_IID(IAmrPcmSplitter, 0xA072DD6B, 0x0EC2, 0x430E, 0x87, 0xD6, 0xF3, 0xF6, 0x35, 0x82,
                 0x38, 0x21);

interface IVelBDMVSourceControl : public IUnknown {
    STDMETHOD(InitBDMV)(LPCWSTR root) PURE;
    STDMETHOD(CloseBDMV)() PURE;
    STDMETHOD(GetPlaylistCount)(uint16_t* count) PURE;
    STDMETHOD(GetPlaylists)(void* records) PURE;
    STDMETHOD(GetPlaylistInfo)(void* record) PURE;
    STDMETHOD(GetCurrentPlaylist)(uint16_t* number) PURE;
    STDMETHOD(SelectPlaylist)(uint16_t number) PURE;
    STDMETHOD(BDMVTimeSearch)(REFERENCE_TIME* time, REFERENCE_TIME* stop) PURE;
    STDMETHOD(ChangePA)(uint16_t number) PURE;
    STDMETHOD(ChangePG)(uint16_t number) PURE;
    STDMETHOD(GetTimes)(REFERENCE_TIME* runTime, REFERENCE_TIME* firstPts) PURE;
    STDMETHOD(GetPosition)(REFERENCE_TIME* position) PURE;
    STDMETHOD(GetState)(uint32_t* state) PURE;
    STDMETHOD(SetCallback)(void* function, void* context, uintptr_t parameter) PURE;
    STDMETHOD(SetPlaylistByTimes)(uint32_t count, void* entries) PURE;
    STDMETHOD(SetPlaylist)(uint16_t number, uint16_t mark) PURE;
    STDMETHOD(IsAVCHD)(int32_t* flag) PURE;
};
RAVO_DECLARE_IID(IVelBDMVSourceControl, 0xBB230014, 0x7FA4, 0x4FD9, 0xBE, 0x56, 0xBC, 0xB3, 0x8F,
                 0x64, 0x74, 0x65);
