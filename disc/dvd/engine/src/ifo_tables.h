// Parsers of the single tables; each fills its record from the table at
// `offset` and leaves a broken view when anything lies outside the file.
#pragma once

#include "dvdengine/ifo.h"
#include "ifo_bytes.h"

// Header {count, reserved, end byte address}: true when the table and its
// `entrySize`-byte entries from +8 lie in the file.
bool TableHeader(IfoBytes& b, uint64_t offset, uint16_t* count, uint32_t* end, uint64_t entrySize);

void ParsePgc(IfoBytes& b, uint64_t offset, DvdPgc* pgc);
// Bytes the chain at `offset` occupies when chains are stored back to back.
uint64_t PgcStoredSize(IfoBytes& b, uint64_t offset);
void ParsePgcit(IfoBytes& b, uint64_t offset, DvdPgcit* table);
void ParsePgciUt(IfoBytes& b, uint64_t offset, DvdPgciUt* table);
void ParseTtSrpt(IfoBytes& b, uint64_t offset, DvdTtSrpt* table);
void ParsePttSrpt(IfoBytes& b, uint64_t offset, DvdPttSrpt* table);
void ParseTmapt(IfoBytes& b, uint64_t offset, DvdTmapt* table);
void ParseCadt(IfoBytes& b, uint64_t offset, DvdCadt* table);
void ParseVobuAdmap(IfoBytes& b, uint64_t offset, DvdVobuAdmap* table);
void ParsePtlMait(IfoBytes& b, uint64_t offset, DvdPtlMait* table);
void ParseVtsAtrt(IfoBytes& b, uint64_t offset, DvdVtsAtrt* table);
