// The same reads and fetches against nginx, a server we did not write.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "net_env.h"
#include "testsupport/net/nginx_server.h"

using namespace nettest;

namespace {

class Nginx : public ::testing::Test {
protected:
    // Env() comes first because it creates the folder that nginx then serves. A skip here also
    // keeps the test body from running.
    void SetUp() override {
        if (!NginxServer::Installed()) GTEST_SKIP() << "nginx is not installed";
        std::string scratch = Env().dir + "/nginx";
        std::filesystem::create_directories(scratch);
        ASSERT_TRUE(server_.Start(Env().dir, scratch));
    }
    NginxServer server_;
};

TEST_F(Nginx, RandomReadsMatchTheFile) {
    const auto& data = Env().data;
    HSMIJOB job = 0;
    std::u16string url = Wide(server_.Url("/data.bin"));
    ASSERT_EQ(smiInitStreamJob(&job, url.c_str(), 0, nullptr), S_OK);
    ASSERT_EQ(smiStartStreamJob(job), S_OK);
    LONGLONG total = 0;
    EXPECT_EQ(smiGetDataSize(job, &total, nullptr), S_OK);
    EXPECT_EQ(total, static_cast<LONGLONG>(data.size()));
    // The fixed seed repeats the same positions in every run.
    std::mt19937 rng(7);
    std::vector<unsigned char> buf(100000);
    for (int i = 0; i < 40; ++i) {
        // Far jumps in both directions restart the transfer with a range.
        LONGLONG pos = rng() % data.size();
        DWORD len = 1 + rng() % buf.size();
        DWORD got = 0;
        smiReadData(job, buf.data(), pos, len, &got);
        // The read's result is not checked, since a read cut off by the end of the file may answer
        // differently from a full one. The count decides: 10 bytes before the end, a request for
        // 100 must bring 10.
        ASSERT_EQ(got, std::min<LONGLONG>(len, data.size() - pos));
        ASSERT_EQ(0, std::memcmp(buf.data(), data.data() + pos, got));
    }
    EXPECT_EQ(smiCloseStreamJob(job), S_OK);
}

TEST_F(Nginx, FetchAndMissingFile) {
    std::vector<char> buffer(10000);
    LONGLONG size = buffer.size();
    char type[128] = "*/*";
    std::u16string url = Wide(server_.Url("/small.bin"));
    SMI_FETCH_REQUEST rq{url.c_str(), 0, 0, buffer.data(), &size, type, 128, nullptr, 0};
    EXPECT_EQ(smiFetchResource(&rq), S_OK);
    EXPECT_EQ(size, 5000);
    url = Wide(server_.Url("/missing.bin"));
    // Assigning to url may move its storage, so the request is aimed at it again. The first fetch
    // left 5000 in size, so the capacity has to be restored as well.
    rq.url = url.c_str();
    size = buffer.size();
    EXPECT_EQ(smiFetchResource(&rq), static_cast<HRESULT>(0x80070002u));
}

}  // namespace
