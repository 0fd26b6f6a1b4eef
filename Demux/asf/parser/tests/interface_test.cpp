// The table of entry points: argument checks and lifetime.
#include "asfparser/asf_parser.h"

#include <gtest/gtest.h>

namespace {

int NoRead(void*, uint8_t**, int, uint64_t, uint64_t, uint32_t, uint32_t*, void**) { return -1; }

TEST(AsfInterface, EveryEntryPointRefusesATableWithoutParser) {
    AsfParserOps* real = AsfParserCreate();
    ASSERT_NE(nullptr, real);
    AsfParserOps empty = *real;
    empty.parser = nullptr;
    AsfParserOps* t = &empty;
    uint32_t u = 0;
    uint64_t size = 1;
    int kind = 0;
    int64_t time = 0;
    const uint8_t* data = nullptr;
    AsfVideoInfo* v = nullptr;
    AsfAudioInfo* a = nullptr;
    uint8_t buf[32] = {};
    EXPECT_EQ(-4, t->Open(t, nullptr, 1, 0, NoRead, nullptr));
    EXPECT_EQ(-4, t->ParseHeader(t, nullptr, 0));
    EXPECT_EQ(-4, t->GetVideoInfo(t, &v));
    EXPECT_EQ(-4, t->GetAudioInfo(t, &a));
    EXPECT_EQ(-4, t->GetPlayReadyHeader(t, &data, &u));
    EXPECT_EQ(-4, t->IsNotSeekable(t));
    EXPECT_EQ(-4, t->IsNotAudioOnly(t));
    EXPECT_EQ(-4, t->SetFileSize(t, &size));
    EXPECT_EQ(-4, t->SetStopTime(t, 0, 0));
    EXPECT_EQ(-4, t->SetExactSeek(t, 1));
    EXPECT_EQ(-4, t->FreeVideoInfo(t, &v));
    EXPECT_EQ(-4, t->FreeAudioInfo(t, &a));
    EXPECT_EQ(-4, t->Process(t, buf, sizeof buf, &u));
    EXPECT_EQ(-4, t->Seek(t, &time, nullptr, &kind));
    EXPECT_EQ(-4, t->GetPacketSize(t, &u));
    EXPECT_EQ(-4, t->Reset(t, 0));
    EXPECT_EQ(-4, t->SetHold(t, 1));
    EXPECT_EQ(-4, t->SetRate(t, 1.0, 1, 0));
    EXPECT_EQ(-4, t->GetProtection(t, &kind));
    EXPECT_EQ(-4, t->GetDrmInfo(t, &data, &u, &data, &u, &data, &u));
    EXPECT_EQ(-4, t->SetLiveSource(t, 1));
    real->Destroy(&real);
}

TEST(AsfInterface, OpenAndStateChecks) {
    AsfParserOps* t = AsfParserCreate();
    ASSERT_NE(nullptr, t);
    uint32_t u = 0;
    EXPECT_EQ(-10, t->GetPacketSize(t, &u));
    EXPECT_EQ(-4, t->IsNotSeekable(t));
    EXPECT_EQ(-4, t->SetExactSeek(t, 1));
    EXPECT_EQ(-4, t->Open(t, nullptr, 0, 0, NoRead, nullptr));
    EXPECT_EQ(-4, t->Open(t, nullptr, 100, 0, nullptr, nullptr));
    ASSERT_EQ(0, t->Open(t, nullptr, 100, 0, NoRead, nullptr));
    uint8_t buf[64] = {};
    EXPECT_EQ(-10, t->Process(t, buf, sizeof buf, &u));
    EXPECT_EQ(-4, t->Process(t, nullptr, sizeof buf, &u));
    int64_t time = -1;
    EXPECT_EQ(-4, t->Seek(t, &time, nullptr, nullptr));
    EXPECT_EQ(-4, t->Seek(t, nullptr, nullptr, nullptr));
    EXPECT_EQ(-10, t->ParseHeader(t, nullptr, 0));  // the read fails
    EXPECT_EQ(2, t->ParseHeader(t, buf, 20));
    EXPECT_EQ(-3, t->GetVideoInfo(t, nullptr));
    t->Destroy(&t);
}

TEST(AsfInterface, DestroyNullsThePointerAndToleratesNull) {
    AsfParserOps* t = AsfParserCreate();
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(0, t->Destroy(&t));
    EXPECT_EQ(nullptr, t);
    AsfParserOps* again = AsfParserCreate();
    auto destroy = again->Destroy;
    again->Destroy(&again);
    EXPECT_EQ(0, destroy(&again));
    EXPECT_EQ(0, destroy(nullptr));
}

}  // namespace
