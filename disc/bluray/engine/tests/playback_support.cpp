/*
 * Drives the engine through whole playlists and collects what it delivers, next to the same
 * payloads cut out by bd_splice. A test normally gets a positioned engine from Started, then
 * fetches with Play or FetchOnce. Play and SplicePayloads both join payload bytes in delivery
 * order, the first by block kind and the second by PID, so the results can be compared directly.
 */
#include "playback_support.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "bddata/ts_packet.h"
#include "testsupport/process.h"

namespace bdtest {

// Playlists are keyed by five digits, so 3 is looked up as 00003.
const json& BdmvPlayList(int number) {
    char name[8];
    std::snprintf(name, sizeof name, "%05d", number);
    return Description()["discs"]["bdmv"]["playlists"][name];
}

EnginePtr Started(int playlist, const std::string& root, BdUnitHookFn hook, void* context) {
    EnginePtr e = OpenEngine(root, hook, context);
    // Failures here are only recorded, since the fatal gtest checks cannot be used in a function
    // that returns a value.
    EXPECT_EQ(BDNAV_OpenPlayList(e.get(), static_cast<uint16_t>(playlist)), 0);
    int64_t t = 0;
    EXPECT_EQ(BDNAV_TimeSearch(e.get(), &t), 0u);
    return e;
}

// Fetches one block and drops its bytes; only result, size, info and events are kept.
Fetched FetchOnce(BdnavEngine* e) {
    Fetched f{};
    uint8_t buffer[192] = {};
    f.result = BDNAV_GetNextBlock(e, buffer, &f.size, &f.info, &f.event);
    return f;
}

// Fetches until a result other than ok or skipped, which becomes p.end. The limit keeps a test
// finite if no such result comes.
Played Play(BdnavEngine* e, size_t limit) {
    Played p;
    uint8_t buffer[192];
    for (size_t i = 0; i < limit; ++i) {
        Fetched f{};
        f.result = BDNAV_GetNextBlock(e, buffer, &f.size, &f.info, &f.event);
        p.fetches.push_back(f);
        if (f.size) {
            Bytes& b = p.payload[f.info.kind];
            b.insert(b.end(), buffer, buffer + f.size);
        }
        if (f.result == kBlockReadPreloadIg || f.result == kBlockReadPreloadPg) {
            // Drains the announced preload before the next normal fetch, with its own bound
            // against an endless loop.
            for (int n = 0; n < 100000; ++n) {
                uint32_t size = 0;
                BDNAV_BlockInfo info{};
                const int r = f.result == kBlockReadPreloadIg
                                  ? BDNAV_GetPreloadIG(e, buffer, &size, &info)
                                  : BDNAV_GetPreloadPG(e, buffer, &size, &info);
                if (r != 0) break;
                EXPECT_EQ(size, 192u);
                // Adding 100 keeps preload packets, stored whole, apart from normal payload of the
                // same kind.
                Bytes& b = p.payload[info.kind + 100];
                b.insert(b.end(), buffer, buffer + size);
            }
            continue;
        }
        if (f.result != kBlockOk && f.result != kBlockSkipped) {
            p.end = f.result;
            break;
        }
    }
    return p;
}

std::map<uint16_t, Bytes> SplicePayloads(const std::string& root, int playlist, int chapter,
                                         const std::map<uint16_t, uint8_t>& codings) {
    const std::string out =
        TmpDir() + "/splice_" + std::to_string(playlist) + "_" + std::to_string(chapter) + ".m2ts";
    std::string command = "bd_splice -p " + std::to_string(playlist);
    // Chapter 0 stands for the whole playlist; bd_splice itself counts chapters from 1.
    if (chapter) command += " -c " + std::to_string(chapter);
    int status = -1;
    testsupport::RunCommand(command + " '" + root + "' '" + out + "' >/dev/null 2>&1", &status, 60);
    EXPECT_EQ(status, 0) << command;
    const Bytes file = ReadFile(out);
    std::map<uint16_t, Bytes> payload;
    uint8_t copy[192];
    // Walks whole 192-byte packets and ignores a shorter rest at the end. A PID without payload
    // gets no entry in the map.
    for (size_t at = 0; at + 192 <= file.size(); at += 192) {
        const uint8_t* packet = file.data() + at;
        const auto coding = codings.find(TS_GetPid(packet));
        uint32_t length = 0;
        if (coding == codings.end() || TS_CopyPayload(packet, coding->second, copy, &length) != 0)
            continue;
        Bytes& b = payload[coding->first];
        b.insert(b.end(), copy, copy + length);
    }
    return payload;
}

}  // namespace bdtest
