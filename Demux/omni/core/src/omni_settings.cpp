/*
 * Reads the demuxer's settings from two sections of the settings file in a folder: "Omnidemux" for
 * the stream options and "General" for the temp folder. Values go into the caller's struct, a few
 * of them corrected on the way. The extra PTS delay is also published in a global atomic, and
 * selected values are printed.
 */
#include "omnicore/omni_settings.h"

#include <cstdio>
#include <cstring>

#include "sourcecommon/settings_reader.h"

namespace omni {

// Holds 2000 until ReadOmniSettings first runs; each later run replaces it for the whole process.
std::atomic<int> g_ptsAddExtra{2000};

namespace {

// A text value without its line end: the reader keeps a carriage return
// before the line feed, which a CR LF file would leave in the value.
bool ReadText(const SettingsHolder* holder, const char* key, char* buffer, size_t size) {
    if (GetString(holder, key, buffer, size) != SETTINGS_OK) return false;
    size_t n = std::strlen(buffer);
    // Only one carriage return is removed, and only at the very end.
    if (n > 0 && buffer[n - 1] == '\r') buffer[n - 1] = 0;
    return true;
}

// Most read results are ignored, so the range checks below act on whatever the field holds after
// the read.
void ReadOmnidemuxSection(const SettingsHolder* h, OmniSettings* s) {
    GetInt(h, "ProgramIndex", &s->programIndex);
    if (s->programIndex < 0) s->programIndex = 0;
    GetInt(h, "UDPTimeout", &s->udpTimeout);
    // Zero and negative timeouts can't be used to switch the timeout off; they become 30000.
    if (s->udpTimeout < 1) s->udpTimeout = 30000;
    GetInt(h, "AudioBased", &s->audioBased);
    GetInt(h, "NoTimeout", &s->noTimeout);
    ReadText(h, "LocalAddr", s->localAddr, sizeof s->localAddr);
    GetInt(h, "PTSAddExtra", &s->ptsAddExtra);
    ReadText(h, "BackupAddr", s->backupAddr, sizeof s->backupAddr);
    // The status is kept apart from the number, so a configured program number of 0 can be told
    // from an absent one.
    s->hasBackupProgNum = GetInt(h, "BackupProgNum", &s->backupProgNum) == SETTINGS_OK;
    GetInt(h, "BackupVideoPID", &s->backupVideoPid);
    GetInt(h, "BackupAudioPID", &s->backupAudioPid);
    GetInt(h, "BackupSubtitlePID", &s->backupSubtitlePid);
    GetInt(h, "CutoffTime", &s->cutoffTime);
    GetInt(h, "RepeatTime", &s->repeatTime);
    GetInt(h, "UDPMultiFilePlay", &s->udpMultiFilePlay);
    GetInt(h, "DiscardUselessStreams", &s->discardUselessStreams);
    GetInt(h, "BackupSwitchInfiniteMode", &s->backupSwitchInfiniteMode);
    GetInt(h, "UDPProbeSize", &s->udpProbeSize);
    GetInt(h, "UDPSkipFrame", &s->udpSkipFrame);
    GetInt(h, "StableTime", &s->stableTime);
    GetInt(h, "WVC1UseOurOwnDecoder", &s->wvc1UseOurOwnDecoder);
    GetInt(h, "ListCountWarning", &s->listCountWarning);
    GetInt(h, "UDPFIFOSize", &s->udpFifoSize);
    GetInt(h, "OverrunNonFatal", &s->overrunNonFatal);
    GetInt(h, "VideoPTSDuplicatedCount", &s->videoPtsDuplicatedCount);
    GetInt(h, "AudioPTSDuplicatedCount", &s->audioPtsDuplicatedCount);
    GetInt(h, "EAGAINReset", &s->eagainReset);
    GetInt(h, "RTMPFirstSkipTime", &s->rtmpFirstSkipTime);
    ReadText(h, "TestPrintfCountFile", s->testPrintfCountFile, sizeof s->testPrintfCountFile);
}

}  // namespace

void ReadOmniSettings(const char* folder, OmniSettings* s) {
    SettingsHolder holder;
    if (OpenSettings(&holder, folder, "Omnidemux", SettingsReach::EndOfText,
                     SettingsAccess::RuntimeFile) == SETTINGS_OK)
        ReadOmnidemuxSection(&holder, s);
    // The holder is reused for the second section, so it is released first, whether or not the
    // open succeeded.
    FreeSettings(&holder);
    if (OpenSettings(&holder, folder, "General", SettingsReach::EndOfText,
                     SettingsAccess::RuntimeFile) == SETTINGS_OK &&
        ReadText(&holder, "TempFolder", s->tempFolder, sizeof s->tempFolder - 1)) {
        size_t n = std::strlen(s->tempFolder);
        if (n > 0 && s->tempFolder[n - 1] != '/') std::strcat(s->tempFolder, "/");
    }
    FreeSettings(&holder);
    // Stored even when the section could not be opened, in which case it passes on the value the
    // caller had put in the struct.
    g_ptsAddExtra = s->ptsAddExtra;
    std::printf("m_nTimeOut:%d\n", s->udpTimeout);
    std::printf("m_bNoTimeout:%d\n", s->noTimeout);
    std::printf("LocalAddr:%s\n", s->localAddr);
    std::printf("omnidemux: pts add extra %d ms\n", s->ptsAddExtra);
    std::printf("UDPMultiFilePlay:%d\n", s->udpMultiFilePlay);
}

}  // namespace omni
