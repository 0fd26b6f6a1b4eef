// Reads registry records one after the other from an open file. Record ends
// are found by searching for the next marker, so the reader keeps a window of
// the file that grows to hold one whole record.
#pragma once

#include "store.h"

namespace ledger {

enum class ReadState {
    Reading,   // more records may follow
    Empty,     // the file has no bytes
    NoMarker,  // a non-empty file without any marker
    Complete,  // every record was read
    Stopped,   // reading ended at a record that could not be read
};

class RegReader {
public:
    explicit RegReader(CRavoFile* file) : file_(file) {}
    ~RegReader();
    RegReader(const RegReader&) = delete;
    RegReader& operator=(const RegReader&) = delete;

    // Moves to the first marker.
    ReadState Start();
    // The next record and its kind GUID; null when reading has ended
    // (State() tells how).
    RegRecord* Next(GUID* kind);
    ReadState State() const { return state_; }

private:
    size_t Avail() const { return end_ - beg_; }
    bool Fill();
    // Offset from the window start of the next marker at or after 'from';
    // -1 at the end of the file. With discard, bytes before it are dropped.
    long long FindMarker(size_t from, bool discard);

    CRavoFile* file_;
    BYTE* buf_ = nullptr;
    size_t cap_ = 0, beg_ = 0, end_ = 0;
    bool eof_ = false;
    ReadState state_ = ReadState::Reading;
};

// Parses one record body (kind GUID first) from exactly these bytes; null
// when it cannot be read or memory runs out.
RegRecord* ParseRecord(const BYTE* span, size_t size, DWORD length, GUID* kind);

}  // namespace ledger
