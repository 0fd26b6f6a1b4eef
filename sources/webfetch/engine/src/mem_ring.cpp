// The download ring buffer.
#include "webfetch_engine/mem_ring.h"

#include <cstring>

#include "ravobase/runtime.h"
#include "sourcecommon/settings_reader.h"
#include "sourcecommon/trace_sink.h"

// Keeps a window of a download in one block or a ring of three, so that a writer can append while
// readers move within the bytes still held. The size helpers turn a setting into the byte count
// the constructor takes. Writes fill blocks in order and then publish the new end; reads move the
// read side first and then copy up to that end. One block behind the reader is kept for stepping
// back, and the free size calculation keeps the writer out of it. Positions are absolute offsets
// in the resource, not in the ring.
LONGLONG CMem::BufferSizeFromSetting(int kiloBytes) {
    // Widening before the multiplication keeps a large setting from overflowing int. A kilobyte
    // counts as 1000 bytes here, so 2000 gives 2,000,000.
    LONGLONG size = static_cast<LONGLONG>(kiloBytes) * 1000;
    // A size below the minimum falls back to the default instead of being raised to the minimum,
    // while one that is too large is clamped.
    if (size < kMinBufferSize) return kDefaultBufferSize;
    if (size >= kMaxBufferSize) return kMaxBufferSize;
    return size;
}

LONGLONG CMem::BufferSizeFromSettings(const char* folder) {
    int kb = ReadSettingInt(folder, "Webfetch", SettingsReach::NextSection, "BufferSize", 0);
    SINK_TRACE(3, 150, "BufferSize: %d kb\n", kb);
    return BufferSizeFromSetting(kb);
}

// The result starts as a failure and turns to S_OK after the last allocation, so each early return
// reports E_FAIL. The caller has to check it before using the object, since the block table may be
// absent or partly filled.
CMem::CMem(LONGLONG totalLength, HRESULT* result, LONGLONG startPosition, LONGLONG bufferSize) {
    *result = E_FAIL;
    LONGLONG window = totalLength - startPosition;
    m_llTotalLen = totalLength;
    if (window <= 0 || bufferSize <= 0) return;
    if (window <= bufferSize) {
        if (window <= kSingleBlockLimit) {
            m_nBlocks = 1;
            // The extra byte makes up for the one FreeSizeLocked holds back. A window of 1000 gets
            // a block of 1001 and offers exactly 1000 bytes, so the whole window fits without
            // reuse.
            m_blockSize = window + 1;
        } else {
            m_nBlocks = 3;
            // Rounding up leaves room for the window and the reserved byte: 1000 gives blocks of
            // 334, 1002 bytes in all, of which 1001 can be written.
            m_blockSize = window / 3 + 1;
        }
    } else {
        m_nBlocks = 3;
        m_blockSize = bufferSize / 3;
    }
    m_blocks = static_cast<BYTE**>(Ravo_Calloc(static_cast<size_t>(m_nBlocks), sizeof(BYTE*)));
    if (!m_blocks) return;
    for (int i = 0; i < m_nBlocks; ++i) {
        m_blocks[i] = static_cast<BYTE*>(Ravo_Calloc(static_cast<size_t>(m_blockSize), 1));
        if (!m_blocks[i]) return;
    }
    // The available end, the read position and the start of the kept data all begin at the start
    // position, so a download resumed in the middle still works with absolute positions.
    m_llAvailableLen = startPosition;
    m_llReadPos = startPosition;
    m_llTotalBackUpPos = startPosition;
    *result = S_OK;
}

CMem::~CMem() {
    if (m_blocks) {
        for (int i = 0; i < m_nBlocks; ++i) Ravo_Free(m_blocks[i]);
        Ravo_Free(m_blocks);
    }
}

// Counts the blocks from the write block up to the oldest one that must be kept, then subtracts
// what the write block already holds. With three blocks of 100, read 1, backup 0, write 2 and
// write offset 40, one block is writable and the answer is 100 - 40 - 1 = 59.
DWORD CMem::FreeSizeLocked() const {
    if (!m_blocks || !m_blocks[m_nBlocks - 1]) return 0;
    int read = m_readIndex.load();
    int backup = m_backupIndex.load();
    int write = m_writeIndex.load();
    // The backup block trails the read block by at most one, so the block to protect is either the
    // read block itself or the one before it.
    int protectedBlock = backup == read ? read : (read + m_nBlocks - 1) % m_nBlocks;
    int writable = 0;
    // Equal indexes mean that the writer has not gone round the ring, so all blocks count. A full
    // ring can't look the same, because the byte held back below stops the writer from finishing
    // the last free block.
    if (write == protectedBlock) {
        writable = m_nBlocks;
    } else {
        for (int i = write; i != protectedBlock; i = Next(i)) ++writable;
    }
    LONGLONG free = writable * m_blockSize - m_writeOffset.load();
    LONGLONG answer = free > 0 ? free - 1 : 0;
    SINK_TRACE(6, 151, "size:%d, writeindex:%d, backupindex:%d, readindex:%d, writepos:%d\n",
               static_cast<int>(answer), write, backup, read,
               static_cast<int>(m_writeOffset.load()));
    return answer > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<DWORD>(answer);
}

DWORD CMem::GetAvailableFreeSize() { return FreeSizeLocked(); }

void CMem::write(DWORD length, const BYTE* data) {
    if (!data || length == 0) return;
    std::lock_guard<std::mutex> g(m_lock);
    // Data that does not fit is dropped whole, with no partial write and no return value, so the
    // caller must ask for the free size first.
    if (length > FreeSizeLocked()) {
        SINK_TRACE(1, 152, "CMem::write, len > GetAvailableFreeSize(), should not happended\n");
        return;
    }
    DWORD left = length;
    const BYTE* p = data;
    while (left > 0) {
        int index = m_writeIndex.load();
        LONGLONG offset = m_writeOffset.load();
        LONGLONG room = m_blockSize - offset;
        DWORD n = room < left ? static_cast<DWORD>(room) : left;
        std::memcpy(m_blocks[index] + offset, p, n);
        p += n;
        left -= n;
        // In a ring a filled block is left at once, so the write offset stays below the block
        // size. A single block has no successor and just keeps its offset.
        if (offset + n == m_blockSize && m_nBlocks > 1) {
            m_writeIndex = Next(index);
            m_writeOffset = 0;
        } else {
            m_writeOffset = offset + n;
        }
    }
    // The end moves after the bytes are in place. The release order pairs with the acquire load in
    // CopyOut, so a reader that sees the new end also sees the data.
    m_llAvailableLen.fetch_add(length, std::memory_order_release);
}

// The first block left stays behind as backup. From then on each step also moves the backup
// forward one block, which frees the oldest block for the writer and raises the lowest position
// that can still be read.
void CMem::LeaveReadBlock() {
    int read = m_readIndex.load();
    if (m_backupIndex.load() != read) {
        m_backupIndex = Next(m_backupIndex.load());
        m_llTotalBackUpPos += m_blockSize;
    }
    m_readIndex = Next(read);
}

// A step back restarts at the beginning of the backup block and then walks forward to the target.
// If the target is older than that block, the call fails with the read side left at the backup
// start.
bool CMem::SetReadPosLocked(LONGLONG p) {
    if (p < m_llReadPos.load()) {
        m_readIndex = m_backupIndex.load();
        m_readOffset = 0;
        m_llReadPos = m_llTotalBackUpPos.load();
        if (p < m_llReadPos.load()) return false;
    }
    // The distance is counted from the start of the current block. With blocks of 100 and offset
    // 30 at position 130, moving to 250 gives 150: one block is left and the offset becomes 50.
    LONGLONG rest = m_readOffset.load() + (p - m_llReadPos.load());
    // The walk stops at the write block, since the blocks after it hold no newer data.
    while (rest >= m_blockSize && m_readIndex.load() != m_writeIndex.load()) {
        rest -= m_blockSize;
        LeaveReadBlock();
    }
    m_readOffset = rest;
    m_llReadPos = p;
    return true;
}

bool CMem::SetReadPos(LONGLONG position) {
    std::lock_guard<std::mutex> g(m_lock);
    return SetReadPosLocked(position);
}

// Copies no more than has been received, so the count returned may be short or zero. The caller
// must hold the lock and have set the read position.
DWORD CMem::CopyOut(BYTE* buffer, DWORD length) {
    LONGLONG available = m_llAvailableLen.load(std::memory_order_acquire) - m_llReadPos.load();
    DWORD want = available < static_cast<LONGLONG>(length)
                     ? static_cast<DWORD>(available > 0 ? available : 0)
                     : length;
    DWORD done = 0;
    while (done < want) {
        LONGLONG offset = m_readOffset.load();
        LONGLONG room = m_blockSize - offset;
        DWORD n = room < want - done ? static_cast<DWORD>(room) : want - done;
        std::memcpy(buffer + done, m_blocks[m_readIndex.load()] + offset, n);
        done += n;
        m_llReadPos += n;
        if (offset + n == m_blockSize && m_nBlocks > 1) {
            LeaveReadBlock();
            m_readOffset = 0;
        } else {
            m_readOffset = offset + n;
        }
    }
    return done;
}

// The length is the wanted count on entry and the copied count after a copy. Position -1 continues
// where the last read stopped.
HRESULT CMem::read(BYTE* buffer, LONGLONG position, DWORD* length) {
    SINK_TRACE(5, 153, "CMem::read, pos:%lld, len:%d, m_llAvailableLen:%lld, m_llTotalLen:%lld\n",
               position, static_cast<int>(*length), ReceivedEnd(), m_llTotalLen);
    if (!buffer) {
        SINK_TRACE(1, 154, "pdata NULL\n");
        return MEM_READ_FAILED;
    }
    if (position == -1) position = m_llReadPos.load();
    if (position > m_llTotalLen) {
        SINK_TRACE(1, 155, "pos > m_llTotalLen, pos:%lld, m_llTotalLen:%lld\n", position,
                   m_llTotalLen);
        return MEM_READ_FAILED;
    }
    // Data that has not arrived yet is a short read of zero bytes, not a failure, so the caller
    // can try again later.
    if (position > ReceivedEnd()) {
        *length = 0;
        SINK_TRACE(5, 156, "pos > m_llAvailableLen, pos:%lld, m_llAvailableLen:%lld\n", position,
                   ReceivedEnd());
        return MEM_READ_SHORT;
    }
    // Readers come from two threads at once; the buffer keeps one read side.
    std::lock_guard<std::mutex> g(m_lock);
    if (!SetReadPosLocked(position)) {
        SINK_TRACE(1, 157, "SetReadPos failed\n");
        *length = 0;
        return MEM_READ_FAILED;
    }
    DWORD want = *length;
    *length = CopyOut(buffer, want);
    return *length == want ? MEM_READ_ALL : MEM_READ_SHORT;
}

// Both ends are inclusive: the position just past the last received byte counts as in the buffer,
// because the next write lands there.
bool CMem::PosAtBuffer(LONGLONG position) const {
    if (position >= m_llTotalBackUpPos.load() && position <= ReceivedEnd()) return true;
    SINK_TRACE(5, 158, "pos not at buffer m_llTotalBackUpPos:%lld, m_llAvailableLen:%lld,",
               m_llTotalBackUpPos.load(), ReceivedEnd());
    return false;
}

// A position slightly ahead of the received data can be waited for. One before the kept data, or
// more than kAheadWait past the end, can't be reached by waiting a little.
bool CMem::NeedsRestart(LONGLONG position) const {
    return position < m_llTotalBackUpPos.load() || position > ReceivedEnd() + kAheadWait;
}
