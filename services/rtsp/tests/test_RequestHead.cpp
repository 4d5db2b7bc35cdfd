// Where the first request head of a connection's bytes ends.
#include "services/rtsp/QXRTSPServer.h"

#include <gtest/gtest.h>

#include <string>

TEST(RequestHead, EndsAtTheFirstEmptyLine)
{
    struct
    {
        const char *bytes;
        size_t end;
    } cases[] = {
        {"OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n", 31}, {"OPTIONS * RTSP/1.0\nCSeq: 1\n\n", 28},
        {"OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n", 0},      {"OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\nGET_PARAMETER", 31},
        {"", 0},                                       {"\r\n\r", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QXRTSPServer::s_F_n_HeadEnd(c.bytes), c.end) << c.bytes;
    // Searching on from where the last piece ended finds an end that spans both.
    const std::string head = "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n";
    EXPECT_EQ(QXRTSPServer::s_F_n_HeadEnd(head, head.size() - 5), head.size());
}
