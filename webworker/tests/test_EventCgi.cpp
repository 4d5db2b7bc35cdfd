// eventrecord, AdvHtml, aidetect and ReceiveImgFromWeb through the real front door; the
// logs are served by the log library's pipe servers in this process.
#include "webworker/cgi/CCgiReceiveImg.h"
#include "webworker/cgi/CCgiShared.h"
#include "testkit/CgiFixture.h"

#include "global/shm/CShmDev_QX.h"
#include "global/shm/stDef_DeviceInfo.h"
#include "outside/Kvl_Database/CDatabaseClient_Event.h"
#include "outside/Kvl_Database/CDatabaseClient_System.h"
#include "outside/Kvl_Database/CDatabaseServer_Event.h"
#include "outside/Kvl_Database/CDatabaseServer_System.h"

#include <ctime>

using namespace WorkerTest;

namespace
{
    // Each log server and the client that writes rows beside it must be given the same name, since
    // the name is all that joins them.
    const QString kEventPipe = QStringLiteral("\\\\.\\pipe\\QX_EventLog");
    const QString kSystemPipe = QStringLiteral("\\\\.\\pipe\\QX_SystemLog");
}

// Sets up what the worker reads at its start: time zone, language text and record folder. The
// tests call Start() themselves, so a log server or a shared block can be in place first.
class EventCgi : public Cgi
{
protected:
    void SetUp() override
    {
        // Set before the base SetUp so that processes started later inherit it. Tokyo is nine
        // hours ahead of UTC with no summer time, which lets the tests name exact local times.
        setenv("TZ", "Asia/Tokyo", 1);
        tzset(); // localtime_r below need not read TZ again by itself
        ASSERT_NO_FATAL_FAILURE(Cgi::SetUp());
        std::filesystem::create_directories(m_prog.Path() + "/language");
        // The temporary stream closes at the end of the statement, so the file is complete on disk
        // before a test calls Start(). Its text comes back as the Remark of the device's row in
        // the event search.
        std::ofstream(m_prog.Path() + "/language/lang_english.xml")
            << "<root><HttpNotifyEvent str=\"Notified by HTTP\"/></root>";
        m_rec = m_data.Path("rec");
        System("<RecordPath Count=\"1\" Path0=\"" + m_rec + "\"/>");
    }
    void TearDown() override
    {
        // The base is torn down while the zone still holds; the tzset() after unsetenv() then
        // keeps Tokyo from leaking into later tests of this process.
        Cgi::TearDown();
        unsetenv("TZ");
        tzset();
    }
    QxTest::TempDir m_data;
    std::string m_rec;
};

TEST_F(EventCgi, EventRecordSetsTheCountAndTheSearchListsIt)
{
    // A local of the test body, so it is destroyed before TearDown() runs.
    CDatabaseServer_Event server(kEventPipe, QString::fromStdString(QxInstance::ConfigDir()));
    ASSERT_EQ(server.m_F_n_Start(), 1);
    CShmDev_QX *dev = m_env.m_F_p_GetShmDevInfo(1, true);
    ASSERT_NE(dev, nullptr);
    ASSERT_NO_FATAL_FAILURE(Start());
    const long long now = time(nullptr);
    EXPECT_EQ(Body(Cmd("eventrecord.cgi?type=eventrecord&devid=1&alarm=true&log=true&remark=door")), "ok");
    EXPECT_EQ(dev->m_F_p_GetData()->nEventRecordCount.Load(), 1);
    // The answer is ok again, yet the count goes from 1 back to 0: ok alone does not tell which
    // value was stored, so the block is read after each request.
    EXPECT_EQ(Body(Cmd("eventrecord.cgi?type=eventrecord&devid=1&alarm=True")), "ok");
    EXPECT_EQ(dev->m_F_p_GetData()->nEventRecordCount.Load(), 0);
    EXPECT_EQ(Body(Cmd("eventrecord.cgi?type=eventrecord&devid=-1")), "fail");
    EXPECT_EQ(Body(Cmd("eventrecord.cgi?type=eventrecord&devid=7")), "fail"); // no block
    // Rows of other sources and of the recorder itself, written beside it.
    {
        // The inner scope ends the client before the search. The log takes milliseconds while the
        // URLs take seconds, hence the factor 1000. This start lies inside the searched range, so
        // time cannot be what keeps the row out.
        CDatabaseClient_Event client(kEventPipe);
        CDatabaseClient_Event::stDef_Log io;
        io.u64StartTime = uint64_t(now) * 1000;
        io.u64EndTime = 0;
        io.nEventType = 3;
        std::strcpy(io.szSource, "I002");
        client.m_F_n_AddRecord(io);
    }
    // The recorder's row starts before the device's, whatever the pace of this machine.
    EXPECT_EQ(Body(Cmd("eventrecord.cgi?type=eventupdate&remark=upd&starttm=" + std::to_string(now - 3) + "&endtm=0")),
              "ok");
    EXPECT_EQ(Body(Cmd("eventrecord.cgi?type=eventupdate&remark=&starttm=5")), "fail");
    // Wide enough for the row at now - 3 and for the device's row, which may be stamped a little
    // after now on a slow machine.
    const std::string range = "&starttm=" + std::to_string(now - 5) + "&endtm=" + std::to_string(now + 60);
    std::string a;
    // Waits for E1, not E0, because the checks below need both rows. The last answer stays in a
    // and is printed if the wait runs out.
    EXPECT_TRUE(QxTest::Await(
        [&] {
            a = Body(Cmd("eventrecord.cgi?type=eventsearch&limit=10" + range));
            return a.find("<E1 ") != std::string::npos;
        },
        15000))
        << a;
    // The recorder's row first, the device's second; the I/O module row is not listed.
    char start[32];
    // The expected date comes from the row's own start, not from now; just after midnight the two
    // could fall on different days.
    const time_t t = time_t(now - 3);
    std::tm tm{};
    localtime_r(&t, &tm); // TZ is the configured zone
    std::strftime(start, sizeof start, "%Y/%m/%d", &tm);
    // rfind with position 0 can match only at the front, so this is a prefix test; the time after
    // the date is left open.
    EXPECT_EQ(a.rfind("<XML ID = \"EventSearch\"><root><E0 Device=\"-1\" StartTm=\"" + std::string(start), 0), 0u) << a;
    EXPECT_NE(a.find("<E1 Device=\"1\" StartTm="), std::string::npos) << a;
    EXPECT_NE(a.find("LogType=\"17\" Input=\"-1\" Remark=\"Notified by HTTP\"/></root>"), std::string::npos) << a;
    // This also shows that the request without log=true, though answered ok, left no row of its
    // own.
    EXPECT_EQ(a.find("<E2"), std::string::npos) << a;
    EXPECT_EQ(Body(Cmd("eventrecord.cgi?type=eventsearch&limit=1" + range)).find("<E1"), std::string::npos);
    // The first query has a good range, so only its limit can be refused; the others have a zero
    // start and no range at all.
    for (const std::string &bad : {"limit=-1" + range, std::string("limit=5&starttm=0&endtm=9"), std::string("limit=5")})
        EXPECT_EQ(Body(Cmd("eventrecord.cgi?type=eventsearch&" + bad)), "fail") << bad;
    // A valid range that holds no rows is a success with an empty root, unlike the refusals above.
    EXPECT_EQ(Body(Cmd("eventrecord.cgi?type=eventsearch&limit=5&starttm=1&endtm=2")),
              "<XML ID = \"EventSearch\"><root/></XML>");
    EXPECT_EQ(Cmd("eventrecord.cgi"), "");
}

TEST_F(EventCgi, SystemLogSearchShowsTheRowsInTheConfiguredZone)
{
    CDatabaseServer_System server(kSystemPipe, QString::fromStdString(QxInstance::ConfigDir()));
    ASSERT_EQ(server.m_F_n_Start(), 1);
    {
        CDatabaseClient_System client(kSystemPipe);
        client.m_F_n_AddRecord({1700000000000ull, 4, -1, 1}, QStringLiteral("started"));
        client.m_F_n_AddRecord({1700000060000ull, 5, -1, 1}, QStringLiteral("stopped"));
    }
    ASSERT_NO_FATAL_FAILURE(Start());
    std::string a;
    EXPECT_TRUE(QxTest::Await(
        [&] {
            // In seconds: the range opens one second before the first row and closes 40 seconds
            // after the second, which is stored 60000 ms after the first.
            a = Body(Cmd("eventrecord.cgi?type=systemlogsearch&limit=10&starttm=1699999999&endtm=1700000100"));
            return a.find("<E1 ") != std::string::npos;
        },
        15000))
        << a;
    // 1700000000 is 2023-11-14 22:13:20 UTC, 07:13:20 on the 15th in Tokyo.
    EXPECT_EQ(a, "<XML ID = \"SystemEventSearch\"><root><E0 StartTm=\"2023/11/15 07:13:20\" LogType=\"4\" "
                 "Remark=\"started\"/><E1 StartTm=\"2023/11/15 07:14:20\" LogType=\"5\" Remark=\"stopped\"/></root></XML>");
}

TEST_F(EventCgi, AdvHtmlAndAiDetect)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    // The helper is run directly to get the expected page, so the test holds no copy of the HTML.
    // The request spells the page Base, and must still get the page of base.
    const std::string page = WorkerTest::Run(Built("Kiv_HttpCgiHelper") + " advhtml 0 base");
    ASSERT_FALSE(page.empty());
    const std::string a = Cmd("AdvHtml.cgi?page=Base&vendor=0");
    EXPECT_EQ(a, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(page.size()) +
                     "\r\nContent-Type: text/html\r\n\r\n" + page);
    EXPECT_EQ(Cmd("AdvHtml.cgi?page=other&vendor=0"), "");
    EXPECT_EQ(Cmd("AdvHtml.cgi?page=base&vendor=99"), "");

    EXPECT_EQ(Body(Cmd("aidetect.cgi?action=getans&starttm=1700000000&endtm=1700000000")), "Fail");
    // Pictures of the AI record folder within the range (local time of day at position 17).
    tm lt{};
    const time_t t0 = 1700000000;
    localtime_r(&t0, &lt);
    char day[16], inside[64], before[64];
    std::strftime(day, sizeof day, "%Y%m%d", &lt);
    std::strftime(inside, sizeof inside, "AI_0000000000000%H%M%S_x", &lt);
    // For 1700000000 in Tokyo the folder is 20231115UTC: the day is the local one in spite of the
    // suffix.
    const std::string dayDir = m_rec + "/AIRecord/" + day + "UTC";
    std::filesystem::create_directories(dayDir);
    std::ofstream(dayDir + "/" + inside + ".jpg") << "j";
    // Gives 06:00:00 here, ahead of the range that starts at 07:13:20, so this picture must not be
    // listed. The test on hour 0 keeps -1 out of the name.
    snprintf(before, sizeof before, "AI_0000000000000%02d%02d%02d_x", lt.tm_hour == 0 ? 0 : lt.tm_hour - 1, 0, 0);
    std::ofstream(dayDir + "/" + before + ".jpg") << "j";
    const std::string list = Body(Cmd("aidetect.cgi?action=getans&starttm=1700000000&endtm=1700000010"));
    EXPECT_EQ(list, "<root><F000 Path=\"" + CCgiShared::s_F_s_AnswerPath(dayDir + "/" + inside + ".jpg") +
                        "\"/></root>");

    auto *req = &m_shm->m_F_p_GetData()->httpRequest;
    // Cleared first, so that the 1 read below must come from this request.
    req->byFlag = 0;
    EXPECT_EQ(Body(Cmd("aidetect.cgi?dev=Cam1&detecttype=Person&save=1&ip=10.1.1.2&port=8080&uid=u&pwd=" +
                       std::string(100, 'p') + "&url=rtsp://x")),
              "OK");
    // The device name arrives in lower case. The password of 100 characters leaves its field
    // empty, not cut short, and the answer is still OK.
    EXPECT_STREQ(req->szText, "cam1");
    EXPECT_STREQ(req->szAddress, "10.1.1.2");
    EXPECT_EQ(req->nPort.Load(), 8080);
    EXPECT_STREQ(req->szPassword, "");
    EXPECT_EQ(req->byFlag, 1);
    EXPECT_EQ(Body(Cmd("aidetect.cgi?dev=x&detecttype=car&save=0")), "param error");
    EXPECT_EQ(req->byFlag, 1);
}

TEST_F(EventCgi, PictureUploadStoresThePictureOnly)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    QxTest::TempDir d;
    std::string png = "\x89PNG\r\n\x1a\n";
    // Steps of 7 run through all 256 byte values, zero included, so text handling would damage the
    // picture. Neighbouring bytes differ by 7, so no line end or boundary can appear among them.
    for (int i = 0; i < 5000; ++i)
        png += char(i * 7);
    std::ofstream(d.Path("x.png"), std::ios::binary) << png;
    const std::string img = m_www + "ImgTmp/";
    const std::string a = Curl("-u admin: -F 'fileToUpload=@" + d.Path("x.png") + ";type=image/png' -H 'Accept: image/webp' '" +
                               Url("/cgi-bin/ReceiveImgFromWeb.cgi") + "'");
    const std::string body = Body(a);
    ASSERT_EQ(body.rfind("Save Successful&", 0), 0u) << a;
    EXPECT_EQ(a.substr(0, a.find("\r\n\r\n")), "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                                   "\r\nContent-Type: text");
    // "Save Successful&" is 16 characters long; the rest is the stored file's name.
    const std::string name = body.substr(16);
    EXPECT_EQ(name.size(), 18u) << name;
    EXPECT_EQ(ReadFile(img + name), png);
    EXPECT_EQ(Body(Curl("'" + Url("/ImgTmp/" + name) + "'")), png);
    // Same second: another name.
    const std::string again = Body(Curl("-u admin: -F 'fileToUpload=@" + d.Path("x.png") + ";type=image/png' '" +
                                        Url("/cgi-bin/ReceiveImgFromWeb.cgi") + "'"));
    EXPECT_NE(again, body);

    // Counted after the two good uploads; the refused ones that follow must leave this number
    // unchanged.
    const size_t files = std::distance(std::filesystem::directory_iterator(img), {});
    std::ofstream(d.Path("x.gif"), std::ios::binary) << "GIF89a....";
    EXPECT_EQ(Body(Curl("-u admin: -F 'fileToUpload=@" + d.Path("x.gif") + ";type=image/gif' '" +
                        Url("/cgi-bin/ReceiveImgFromWeb.cgi") + "'")),
              "Fail!");
    // Raw requests: a length above the cap, a short body, no closing boundary, no field.
    const std::string part = "--b\r\nContent-Disposition: form-data; name=\"fileToUpload\"; filename=\"a.png\"\r\n"
                             "Content-Type: image/png\r\n\r\n" + png;
    // The declared length is passed apart from the body so that the two can disagree.
    auto post = [&](const std::string &len, const std::string &bodyText, const char *field = "fileToUpload") {
        std::string b = bodyText;
        if (std::string(field) != "fileToUpload")
            b.replace(b.find("fileToUpload"), 12, field);
        const int fd = Connect(m_http);
        SendAll(fd, "POST /cgi-bin/ReceiveImgFromWeb.cgi HTTP/1.1\r\nAuthorization: Basic YWRtaW46\r\n"
                    "Content-Type: multipart/form-data; boundary=b\r\nContent-Length: " + len + "\r\n\r\n" + b);
        // Ends the sending side only: the server sees that no more bytes will come, which matters
        // when the declared length is too large, and the answer can still be read.
        shutdown(fd, SHUT_WR);
        const std::string r = Receive(fd, 20000);
        close(fd);
        return Body(r);
    };
    const std::string whole = part + "\r\n--b--\r\n";
    EXPECT_EQ(post("12015000", whole), "Fail!");
    EXPECT_EQ(post(std::to_string(whole.size() + 100), whole), "Fail!");
    EXPECT_EQ(post(std::to_string(part.size()), part), "Fail!");
    EXPECT_EQ(post(std::to_string(whole.size()), whole, "otherField01"), "Fail!");
    EXPECT_EQ(size_t(std::distance(std::filesystem::directory_iterator(img), {})), files);
    // The same raw request, unaltered, is accepted, so the refusals above came from the one thing
    // changed in each.
    EXPECT_EQ(post(std::to_string(whole.size()), whole).rfind("Save Successful&", 0), 0u);
}

TEST(ReceiveImgRules, FindsTheFilePartByItsOwnType)
{
    // The note part comes first and carries a type of its own; taking the first Content-Type in
    // the body would give gif.
    const std::string body = "--X\r\nContent-Disposition: form-data; name=\"note\"\r\nContent-Type: image/gif\r\n\r\nhi\r\n"
                             "--X\r\nContent-Disposition: form-data; name=\"fileToUpload\"; filename=\"a\"\r\n"
                             "Content-Type: image/jpeg\r\n\r\nJPEGDATA\r\n--X--\r\n";
    CCgiReceiveImg::stDef_Part part;
    ASSERT_TRUE(CCgiReceiveImg::s_F_b_FindPart(body, "X", part));
    EXPECT_EQ(part.sExt, "jpg");
    // nDataEnd is one past the last data byte, and the line break before the boundary is not part
    // of the data.
    EXPECT_EQ(body.substr(part.nDataAt, part.nDataEnd - part.nDataAt), "JPEGDATA");
    // The last 9 characters are the line break, --X-- and the final line break, so the cut body
    // ends right after JPEGDATA with no closing boundary.
    EXPECT_FALSE(CCgiReceiveImg::s_F_b_FindPart(body.substr(0, body.size() - 9), "X", part));
    EXPECT_FALSE(CCgiReceiveImg::s_F_b_FindPart(body, "", part));
}
