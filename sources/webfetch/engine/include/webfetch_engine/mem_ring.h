// The download ring buffer: a window of stream positions in one or three
// equal blocks. The writer never overwrites the reader's block nor, once the
// reader left a block, the one just behind it.
#pragma once

#include <atomic>
#include <mutex>

#include "com/com.h"  // result codes

// Answers of CMem::read.
enum MemReadStatus : HRESULT { MEM_READ_ALL = 0, MEM_READ_FAILED = 1, MEM_READ_SHORT = 4 };

class CMem {
public:
    // Buffer sizes in bytes.
    static constexpr LONGLONG kDefaultBufferSize = 60000000;
    static constexpr LONGLONG kMinBufferSize = 1000000;
    static constexpr LONGLONG kMaxBufferSize = 100000000;
    static constexpr LONGLONG kSingleBlockLimit = 10000001;
    static constexpr LONGLONG kAheadWait = 1000000;

    // The size that the BufferSize key (units of 1000 bytes) selects.
    static LONGLONG BufferSizeFromSetting(int kiloBytes);
    // The BufferSize key of [Webfetch] in folder's "Avcore.ini".
    static LONGLONG BufferSizeFromSettings(const char* folder);

    CMem(LONGLONG totalLength, HRESULT* result, LONGLONG startPosition, LONGLONG bufferSize);
    ~CMem();

    DWORD GetAvailableFreeSize();
    void write(DWORD length, const BYTE* data);
    HRESULT read(BYTE* buffer, LONGLONG position, DWORD* length);
    bool SetReadPos(LONGLONG position);
    bool PosAtBuffer(LONGLONG position) const;
    bool NeedsRestart(LONGLONG position) const;

    int BlockCount() const { return m_nBlocks; }
    LONGLONG BlockSize() const { return m_blockSize; }
    LONGLONG TotalLength() const { return m_llTotalLen; }
    LONGLONG ReceivedEnd() const { return m_llAvailableLen.load(std::memory_order_acquire); }
    LONGLONG ReadPosition() const { return m_llReadPos.load(); }

    CMem(const CMem&) = delete;
    CMem& operator=(const CMem&) = delete;

private:
    DWORD FreeSizeLocked() const;
    bool SetReadPosLocked(LONGLONG position);
    int Next(int index) const { return (index + 1) % m_nBlocks; }
    void LeaveReadBlock();
    DWORD CopyOut(BYTE* buffer, DWORD length);

    LONGLONG m_blockSize = 0;
    int m_nBlocks = 0;
    BYTE** m_blocks = nullptr;
    // Writer side.
    std::atomic<int> m_writeIndex{0};
    std::atomic<LONGLONG> m_writeOffset{0};
    // Reader side.
    std::atomic<int> m_readIndex{0};
    std::atomic<LONGLONG> m_readOffset{0};
    std::atomic<int> m_backupIndex{0};
    // Stream positions: backup <= read <= received end <= total.
    LONGLONG m_llTotalLen = 0;
    std::atomic<LONGLONG> m_llAvailableLen{0};
    std::atomic<LONGLONG> m_llReadPos{0};
    std::atomic<LONGLONG> m_llTotalBackUpPos{0};
    std::mutex m_lock;
};
