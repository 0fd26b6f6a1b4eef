// Packetdemux: the RTP/RTSP source-splitter component.
#include "baseclasses/exports.h"
#include "packetdemux_filter.h"

namespace {

const CFactoryTemplate g_Templates[] = {
    {u"Velquin Packetdemux", &CLSID_VelPacketdemux, CPacketdemux::CreateInstance, nullptr,
     &g_PacketdemuxSetup},
};

}  // namespace

// The 1 counts the entries of g_Templates, so a class added to the table needs a higher count
// here.
RavoModuleInfo g_RavoModule = {g_Templates, 1, nullptr, {1, 0, 0, 13}};

RAVO_COMPONENT_EXPORTS()
