// How the push source tells a transport stream, a program stream and ASF
// apart from the first bytes, read positionally through a callback.
#pragma once

#include <functional>

#include "com/com.h"

// Reads up to size bytes at the position; answers the read's HRESULT.
using ProbeRead = std::function<HRESULT(LONGLONG position, LONG size, BYTE* buffer, DWORD* got)>;

struct ProbeReader {
    ProbeRead read;
    int tries = 100;  // per read, while it fails or gives nothing
    int retryDelayMs = 20;
    // One read with the retries; the bytes got, or -1 when every try failed.
    LONG Read(LONGLONG position, LONG size, BYTE* buffer) const;
};

bool CheckASF(const ProbeReader& reader);
bool CheckTS(const ProbeReader& reader);
bool CheckPS(const ProbeReader& reader);
// PushStreamKind of the stream: ASF, else transport, else program, else none.
int CheckStreamID(const ProbeReader& reader);

// The sync test at one start: counts 0x47 bytes a packet apart through the
// sizes 188, 192, 204 and 208 with one counter; ten pass.
bool TransportSyncAt(const BYTE* p, LONG n);
