// The advise list of a reference clock: packets sorted by time, a sentinel
// at MAX_TIME, a small cache of spare packets.
#pragma once

#include "baseclasses/wxutil.h"
#include "dshow/dshow.h"

constexpr REFERENCE_TIME kMaxTime = 0x7FFFFFFFFFFFFFFFLL;

class CAMSchedule {
public:
    // The event wakes the advise thread; the schedule takes it over.
    explicit CAMSchedule(HANDLE wakeEvent);
    ~CAMSchedule();

    HANDLE GetEvent() const { return m_ev; }
    DWORD_PTR AddAdvisePacket(REFERENCE_TIME time, REFERENCE_TIME period, HANDLE notify,
                              bool periodic);
    HRESULT Unadvise(DWORD_PTR cookie);
    // Fires every packet due by rtTime; answers the next event time.
    REFERENCE_TIME Advise(REFERENCE_TIME rtTime);
    REFERENCE_TIME GetNextAdviseTime();
    DWORD GetAdviseCount();

    CAMSchedule(const CAMSchedule&) = delete;
    CAMSchedule& operator=(const CAMSchedule&) = delete;

private:
    struct Packet {
        Packet* next;
        DWORD_PTR cookie;
        REFERENCE_TIME eventTime;
        REFERENCE_TIME period;
        HANDLE notify;
        bool periodic;
    };
    static constexpr int kCacheLimit = 5;

    void Insert(Packet* packet);  // under m_lock
    void Recycle(Packet* packet);

    CCritSec m_lock;
    HANDLE m_ev;
    DWORD_PTR m_nextCookie = 0;
    DWORD m_count = 0;
    Packet m_head = {};  // list head; the sentinel follows the last packet
    Packet m_sentinel = {};
    Packet* m_cache = nullptr;
    int m_cacheCount = 0;
};
