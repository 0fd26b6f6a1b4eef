// The records and enumerations that pins, samples and allocators exchange.
#pragma once

#include "com/com.h"

// Time is counted in units of 100 nanoseconds, so one second is 10,000,000. The type is signed,
// which lets differences and times before zero be expressed.
typedef LONGLONG REFERENCE_TIME;
typedef REFERENCE_TIME* LPREFERENCE_TIME;
typedef double REFTIME;
typedef DWORD_PTR HSEMAPHORE;
typedef DWORD_PTR HEVENT;
typedef DWORD LCID;

// Both limits count WCHARs including the terminator, leaving 127 for the name itself.
#define MAX_PIN_NAME 128
#define MAX_FILTER_NAME 128

// One media type; the format block and pUnk belong to the record.
typedef struct _AMMediaType {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    // Copying the record with plain assignment duplicates this pointer and pbFormat without a new
    // reference or a new block, so only one of the copies may be freed.
    IUnknown* pUnk;
    ULONG cbFormat;
    BYTE* pbFormat;
} AM_MEDIA_TYPE;

typedef enum _FilterState { State_Stopped = 0, State_Paused = 1, State_Running = 2 } FILTER_STATE;

typedef enum _PinDirection { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 } PIN_DIRECTION;

interface IBaseFilter;
interface IFilterGraph;

typedef struct _PinInfo {
    // QueryPinInfo hands this out with a reference added, which the caller must release. The same
    // goes for pGraph in FILTER_INFO when it isn't null.
    IBaseFilter* pFilter;
    PIN_DIRECTION dir;
    WCHAR achName[MAX_PIN_NAME];
} PIN_INFO;

typedef struct _FilterInfo {
    WCHAR achName[MAX_FILTER_NAME];
    IFilterGraph* pGraph;
} FILTER_INFO;

typedef struct _AllocatorProperties {
    LONG cBuffers;
    LONG cbBuffer;
    LONG cbAlign;
    LONG cbPrefix;
} ALLOCATOR_PROPERTIES;
// Four 4-byte LONGs without padding; the assertion stops the build if LONG is ever mapped to an
// 8-byte type.
static_assert(sizeof(ALLOCATOR_PROPERTIES) == 16);

// Pointers are 8 bytes here, so the record is 64 bytes rather than 48.
typedef struct tagAM_SAMPLE2_PROPERTIES {
    // With the padding after dwStreamId and cbBuffer the fields add up to 64 bytes.
    DWORD cbData;
    DWORD dwTypeSpecificFlags;
    DWORD dwSampleFlags;
    LONG lActual;
    REFERENCE_TIME tStart;
    REFERENCE_TIME tStop;
    DWORD dwStreamId;
    AM_MEDIA_TYPE* pMediaType;
    BYTE* pbBuffer;
    LONG cbBuffer;
} AM_SAMPLE2_PROPERTIES;

// Sample property flags.
enum {
    AM_SAMPLE_SPLICEPOINT = 0x1,
    AM_SAMPLE_PREROLL = 0x2,
    AM_SAMPLE_DATADISCONTINUITY = 0x4,
    AM_SAMPLE_TYPECHANGED = 0x8,
    // tStart means something only with this bit set, and tStop only with AM_SAMPLE_STOPVALID as
    // well.
    AM_SAMPLE_TIMEVALID = 0x10,
    AM_SAMPLE_TIMEDISCONTINUITY = 0x40,
    AM_SAMPLE_FLUSH_ON_PAUSE = 0x80,
    AM_SAMPLE_STOPVALID = 0x100,
    AM_SAMPLE_ENDOFSTREAM = 0x200,
    // These last two are values for dwStreamId, not flag bits.
    AM_STREAM_MEDIA = 0,
    AM_STREAM_CONTROL = 1
};

// IMemAllocator::GetBuffer flags.
#define AM_GBF_PREVFRAMESKIPPED 1
#define AM_GBF_NOTASYNCPOINT 2
#define AM_GBF_NOWAIT 4
#define AM_GBF_NODDSURFACELOCK 8

// IMediaSeeking capabilities and positioning flags.
enum AM_SEEKING_SEEKING_CAPABILITIES {
    AM_SEEKING_CanSeekAbsolute = 0x1,
    AM_SEEKING_CanSeekForwards = 0x2,
    AM_SEEKING_CanSeekBackwards = 0x4,
    AM_SEEKING_CanGetCurrentPos = 0x8,
    AM_SEEKING_CanGetStopPos = 0x10,
    AM_SEEKING_CanGetDuration = 0x20,
    AM_SEEKING_CanPlayBackwards = 0x40,
    AM_SEEKING_CanDoSegments = 0x80,
    AM_SEEKING_Source = 0x100
};
enum AM_SEEKING_SEEKING_FLAGS {
    AM_SEEKING_NoPositioning = 0x0,
    AM_SEEKING_AbsolutePositioning = 0x1,
    AM_SEEKING_RelativePositioning = 0x2,
    AM_SEEKING_IncrementalPositioning = 0x3,
    // The low two bits form one number, not two flags: incremental (3) has the same bits as
    // absolute | relative. Mask first, then compare: 0x5 & 0x3 = 1, an absolute seek, with 0x4
    // left over as SeekToKeyFrame.
    AM_SEEKING_PositioningBitsMask = 0x3,
    AM_SEEKING_SeekToKeyFrame = 0x4,
    AM_SEEKING_ReturnTime = 0x8,
    AM_SEEKING_Segment = 0x10,
    AM_SEEKING_NoFlush = 0x20
};

typedef enum tagQualityMessageType { Famine = 0, Flood = 1 } QualityMessageType;
typedef struct tagQuality {
    QualityMessageType Type;
    LONG Proportion;
    REFERENCE_TIME Late;
    REFERENCE_TIME TimeStamp;
} Quality;

// IAMFilterMiscFlags bits.
#define AM_FILTER_MISC_FLAGS_IS_RENDERER 0x1
#define AM_FILTER_MISC_FLAGS_IS_SOURCE 0x2

// Reference-time helpers.
#define UNITS 10000000
// This is the number of reference-time units in one millisecond, 10,000, so 40 ms is 40 *
// MILLISECONDS = 400,000.
#define MILLISECONDS (UNITS / 1000)
#define MAX_TIME 0x7FFFFFFFFFFFFFFFLL
