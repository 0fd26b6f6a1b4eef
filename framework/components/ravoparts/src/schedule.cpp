/*
 * Keeps the pending advises in a linked list sorted by time, between a dummy head and a sentinel
 * at kMaxTime, so the next due time is read right behind the head. AddAdvisePacket and Unadvise
 * change the list; Advise signals what is due and returns the next time to wait for. These methods
 * and the two getters hold m_lock, while Insert and Recycle rely on their caller holding it.
 */
#include "schedule.h"

#include <new>

CAMSchedule::CAMSchedule(HANDLE wakeEvent) : m_ev(wakeEvent) {
    m_sentinel.eventTime = kMaxTime;
    m_head.next = &m_sentinel;
}

CAMSchedule::~CAMSchedule() {
    for (Packet* p = m_head.next; p != &m_sentinel;) {
        Packet* next = p->next;
        delete p;
        p = next;
    }
    while (m_cache) {
        Packet* next = m_cache->next;
        delete m_cache;
        m_cache = next;
    }
    if (m_ev) CloseHandle(m_ev);
}

DWORD CAMSchedule::GetAdviseCount() {
    CAutoLock lock(&m_lock);
    return m_count;
}

REFERENCE_TIME CAMSchedule::GetNextAdviseTime() {
    CAutoLock lock(&m_lock);
    return m_head.next->eventTime;
}

// A new packet goes before packets of the same time.
void CAMSchedule::Insert(Packet* packet) {
    // The sentinel ends this walk, as no time is greater than kMaxTime. With 100 and 300 listed,
    // 200 goes between them.
    Packet* prev = &m_head;
    while (prev->next->eventTime < packet->eventTime) prev = prev->next;
    packet->next = prev->next;
    prev->next = packet;
}

void CAMSchedule::Recycle(Packet* packet) {
    if (m_cacheCount < kCacheLimit) {
        packet->next = m_cache;
        m_cache = packet;
        ++m_cacheCount;
    } else {
        delete packet;
    }
}

DWORD_PTR CAMSchedule::AddAdvisePacket(REFERENCE_TIME time, REFERENCE_TIME period, HANDLE notify,
                                       bool periodic) {
    CAutoLock lock(&m_lock);
    Packet* packet = m_cache;
    if (packet) {
        m_cache = packet->next;
        --m_cacheCount;
    } else {
        packet = new (std::nothrow) Packet;
        if (!packet) return 0;
    }
    // Counting before use makes the first cookie 1, which leaves 0 to mean a failed allocation.
    packet->cookie = ++m_nextCookie;
    packet->eventTime = time;
    packet->period = period;
    packet->notify = notify;
    packet->periodic = periodic;
    Insert(packet);
    ++m_count;
    // Only a new earliest packet shortens the current wait; a later one needs no wake-up.
    if (m_head.next == packet) SetEvent(m_ev);
    return packet->cookie;
}

HRESULT CAMSchedule::Unadvise(DWORD_PTR cookie) {
    CAutoLock lock(&m_lock);
    for (Packet* prev = &m_head; prev->next != &m_sentinel; prev = prev->next) {
        Packet* p = prev->next;
        if (p->cookie == cookie) {
            prev->next = p->next;
            --m_count;
            Recycle(p);
            return S_OK;
        }
    }
    return S_FALSE;
}

REFERENCE_TIME CAMSchedule::Advise(REFERENCE_TIME rtTime) {
    CAutoLock lock(&m_lock);
    // A periodic packet that is several periods behind fires once for each: at 150 with period
    // 100, rtTime 299 releases twice and leaves it at 350.
    while (m_head.next != &m_sentinel && m_head.next->eventTime <= rtTime) {
        Packet* p = m_head.next;
        m_head.next = p->next;
        if (p->periodic) {
            ReleaseSemaphore(p->notify, 1, nullptr);
            // Compared before adding, because the signed sum could overflow.
            p->eventTime =
                p->eventTime > kMaxTime - p->period ? kMaxTime : p->eventTime + p->period;
            // Back in after every packet not later than its new time.
            Packet* prev = &m_head;
            // A time clamped to kMaxTime equals the sentinel's, so the second test has to stop the
            // walk there.
            while (prev->next->eventTime <= p->eventTime && prev->next != &m_sentinel)
                prev = prev->next;
            p->next = prev->next;
            prev->next = p;
        } else {
            SetEvent(p->notify);
            --m_count;
            Recycle(p);
        }
    }
    return m_head.next->eventTime;
}
