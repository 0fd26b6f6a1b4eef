// The demultiplexer's settings: section [Omnidemux] and section [General] of
// "Avcore.ini" beside the module, each reaching to the end of the file.
#pragma once

#include <atomic>

namespace omni {

struct OmniSettings {
    int programIndex = 0;
    int udpTimeout = 30000;
    int audioBased = 0;
    int noTimeout = 0;
    char localAddr[100] = {};
    int ptsAddExtra = 2000;
    char backupAddr[100] = {};
    bool hasBackupProgNum = false;
    int backupProgNum = 0;
    int backupVideoPid = -1;
    int backupAudioPid = -1;
    int backupSubtitlePid = -1;
    int cutoffTime = 0;
    int repeatTime = 0;
    int udpMultiFilePlay = 0;
    int discardUselessStreams = 0;
    int backupSwitchInfiniteMode = 0;
    int udpProbeSize = 0;
    int udpSkipFrame = 0;
    int stableTime = 120000;
    int wvc1UseOurOwnDecoder = 0;
    int listCountWarning = 90;
    int udpFifoSize = 286720;
    int overrunNonFatal = 1;
    int videoPtsDuplicatedCount = 2;
    int audioPtsDuplicatedCount = 2;
    int eagainReset = 2000;
    int rtmpFirstSkipTime = 500;
    char testPrintfCountFile[260] = {};
    // [General]
    char tempFolder[261] = {};  // ends with '/' when set
};

// Reads both sections from folder + "/Avcore.ini"; a missing file, section
// or key keeps the default. Sets the module-wide PTSAddExtra.
void ReadOmniSettings(const char* folder, OmniSettings* settings);

// One value for the whole module: the last filter constructed wins.
extern std::atomic<int> g_ptsAddExtra;

}  // namespace omni
