// The request reading rules of the worker: head, body length, CGI path, query values,
// static files, and the command table with its credential and rights rules and what its
// documents leave out.
#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "testkit/QxTestKit.h"
#include "webworker/CCGIFunc_Kiv.h"
#include "webworker/CHttpRequest.h"
#include "webworker/CWebSecrets.h"
#include "webworker/tests/SecretDocs.h"
#include "webworker/CWebUsers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace CHttpRequest;

// Accepted are GET and POST in capitals, HTTP/1.0 or 1.1, a target that starts with "/" and holds
// no space, and a head closed by a blank line. The X-GET case makes sure that the method comes
// from the request line and not from a search through the text.
TEST(RequestHead, RequestLineAndHeaders)
{
    struct
    {
        const char *text;
        bool ok;
        const char *method, *target;
    } cases[] = {
        {"GET / HTTP/1.1\r\n\r\n", true, "GET", "/"},
        {"POST /cgi-bin/x.cgi?a=1 HTTP/1.0\r\nHost: h\r\n\r\n", true, "POST", "/cgi-bin/x.cgi?a=1"},
        {"HEAD / HTTP/1.1\r\n\r\n", false, "", ""},
        {"POST / HTTP/1.1\r\nX-GET: GET\r\n\r\n", true, "POST", "/"},
        {"GET / HTTP/1.1\r\nHost: h\r\n", false, "", ""}, // no blank line
        {"GET / HTTP/2.0\r\n\r\n", false, "", ""},
        {"GET /a b HTTP/1.1\r\n\r\n", false, "", ""},
        {"GET index.html HTTP/1.1\r\n\r\n", false, "", ""},
        {"get / HTTP/1.1\r\n\r\n", false, "", ""},
        {"\r\n\r\n", false, "", ""},
    };
    for (const auto &c : cases)
    {
        // A new head for each case: the empty method and target expected after a refusal then show
        // that a failed parse leaves nothing half filled.
        stDef_Head h;
        EXPECT_EQ(s_F_b_ParseHead(c.text, h), c.ok) << c.text;
        EXPECT_EQ(h.sMethod, c.method) << c.text;
        EXPECT_EQ(h.sTarget, c.target) << c.text;
    }
    stDef_Head h;
    // Header names are found whatever their case, and blanks on both sides of the value are cut.
    // The head length counts the blank line but not what follows: 67 of the 71 bytes here, so the
    // body starts at offset 67.
    ASSERT_TRUE(s_F_b_ParseHead("GET / HTTP/1.1\r\ncontent-length:  12 \r\nAuthorization: Basic eA==\r\n\r\nbody", h));
    std::string v;
    EXPECT_TRUE(s_F_b_Header(h, "Content-Length", v));
    EXPECT_EQ(v, "12");
    EXPECT_EQ(h.nHeadLen, std::string("GET / HTTP/1.1\r\ncontent-length:  12 \r\nAuthorization: Basic eA==\r\n\r\n").size());
    EXPECT_FALSE(s_F_b_Header(h, "Upgrade", v));
}

// A missing header counts as 1024, a negative or unreadable number as 0, digits before other text
// are used, and a number too large for the type becomes LLONG_MAX. The buffer is 1024 for lengths
// up to 1024 and length + 1024 above that, so 1025 gives 2049. From 12015000 on it is 1024 again,
// so it can be smaller than the announced body. The limit also keeps 1024 from being added to
// LLONG_MAX, which would overflow.
TEST(RequestHead, ContentLengthAndBuffer)
{
    struct
    {
        const char *header;
        long long length, buffer;
    } cases[] = {
        {"", 1024, 1024},
        {"Content-Length: 1024\r\n", 1024, 1024},
        {"Content-Length: 1025\r\n", 1025, 2049},
        {"Content-Length: 12014999\r\n", 12014999, 12014999 + 1024},
        {"Content-Length: 12015000\r\n", 12015000, 1024},
        {"Content-Length: -5\r\n", 0, 1024},
        {"Content-Length: abc\r\n", 0, 1024},
        {"Content-Length: 2000xyz\r\n", 2000, 3024},
        {"Content-Length: 99999999999999999999999999\r\n", LLONG_MAX, 1024},
    };
    for (const auto &c : cases)
    {
        stDef_Head h;
        // The last line break closes the head, also in the case with no header, where it directly
        // follows the request line.
        ASSERT_TRUE(s_F_b_ParseHead(std::string("POST /x HTTP/1.1\r\n") + c.header + "\r\n", h)) << c.header;
        EXPECT_EQ(s_F_n_ContentLength(h), c.length) << c.header;
        EXPECT_EQ(s_F_n_BufferSize(s_F_n_ContentLength(h)), c.buffer) << c.header;
    }
}

// Code 0 means only that the path is well formed; bCgi tells a command from a static file. Code 5
// is for a path under cgi-bin with no name or with something other than "?" or the end after
// ".cgi", and leaves the other fields empty. The cgi-bin part may stand deeper in the path, and
// the query is passed on undecoded.
TEST(RequestHead, CgiPaths)
{
    struct
    {
        const char *path;
        int rc;
        bool cgi;
        const char *name, *query;
    } cases[] = {
        {"/cgi-bin/Backup.cgi?action=ChkDisk", 0, true, "Backup", "action=ChkDisk"},
        {"/cgi-bin/Backup.cgi", 0, true, "Backup", ""},
        {"/cgi-bin/Backup.cgi?", 0, true, "Backup", ""},
        {"/cgi-bin/Backup.cgix", 5, false, "", ""},
        {"/cgi-bin/.cgi", 5, false, "", ""},
        {"/index.html", 0, false, "", ""},
        {"/a/cgi-bin/GetObject.cgi?path=%41", 0, true, "GetObject", "path=%41"},
    };
    for (const auto &c : cases)
    {
        stDef_Cgi cgi;
        EXPECT_EQ(s_F_n_SplitCgi(c.path, cgi), c.rc) << c.path;
        EXPECT_EQ(cgi.bCgi, c.cgi) << c.path;
        EXPECT_EQ(cgi.sName, c.name) << c.path;
        EXPECT_EQ(cgi.sQuery, c.query) << c.path;
    }
}

// The value runs from the first "key=" to the next "&" or the end. In "xaction=ChkDisk" the text
// "action=" is found at offset 1, so the value starts at offset 8. A missing key gives the word
// "Error", which a caller can't tell from a real value "Error"; a key with nothing after "=" gives
// an empty string.
TEST(RequestHead, QueryValueRule)
{
    struct
    {
        const char *query, *key, *value;
    } cases[] = {
        {"", "type", "Error"},
        {"type=version", "type", "version"},
        {"a=1&type=version&b=2", "type", "version"},
        {"xaction=ChkDisk", "action", "ChkDisk"},                  // plain substring
        {"action=ChkDisk&action=ExportSetting", "action", "ChkDisk"}, // first occurrence
        {"path=%41+b", "path", "%41+b"},                            // no decoding
        {"Type=version", "type", "Error"},                          // exact case
        {"type=", "type", ""},
        {"type=Error", "type", "Error"},
        {"camera", "camera", "Error"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(s_F_s_QueryValue(c.query, c.key), c.value) << c.query << " / " << c.key;
}

TEST(RequestHead, FileTypesAndStaticPaths)
{
    EXPECT_EQ(s_F_n_FileType("/p/www/index.html"), emDef_Html);
    EXPECT_EQ(s_F_n_FileType("/p/www/html.js"), emDef_Script);
    EXPECT_EQ(s_F_n_FileType("/p/js/page.html"), emDef_Html);
    EXPECT_EQ(s_F_n_FileType("/p/www/a.PNG"), emDef_Png);
    EXPECT_EQ(s_F_n_FileType("/p/www/setup.exe"), emDef_Download);
    EXPECT_EQ(s_F_n_FileType("/p/www.d/readme"), emDef_Other);

    QxTest::TempDir dir;
    const std::string www = dir.Path() + "/www/";
    std::filesystem::create_directories(www + "sub");
    // The temporary streams are closed at the end of their statements, so the files are complete
    // before they are looked up.
    std::ofstream(www + "index.html") << "i";
    std::ofstream(www + "sub/a.js") << "a";
    std::ofstream(dir.Path() + "/secret.txt") << "s";
    // One link leads out of the web directory and one stays inside: the first must be refused, the
    // second is answered with the path of its target.
    std::filesystem::create_symlink(dir.Path() + "/secret.txt", www + "out.txt");
    std::filesystem::create_symlink(www + "sub/a.js", www + "in.js");
    // The lookup returns paths with links resolved, so the expected root is resolved too;
    // otherwise a temporary directory reached through a link would fail the comparison.
    const std::string root = std::filesystem::canonical(www).string();
    EXPECT_EQ(s_F_s_StaticFile(www, "/"), root + "/index.html");
    EXPECT_EQ(s_F_s_StaticFile(www, "/sub/a.js"), root + "/sub/a.js");
    EXPECT_EQ(s_F_s_StaticFile(www, "/in.js"), root + "/sub/a.js");
    // Any ".." is refused, even where the result would stay inside, as in "/sub/../index.html". A
    // query is not cut off, and a directory or a missing file gives the same empty string.
    for (const char *bad : {"/../secret.txt", "/sub/../index.html", "/sub\\..\\index.html", "/out.txt",
                            "/index.html?x=1", "/sub", "/missing.html"})
        EXPECT_EQ(s_F_s_StaticFile(www, bad), "") << bad;
}

TEST(RequestHead, ErrorPage)
{
    const std::string body = s_F_s_ErrorBody("");
    EXPECT_EQ(body, "<HTML><HEAD><TITLE>400 Bad Request</TITLE></HEAD><BODY BGCOLOR=\"#cc9999\"><H4>400 Bad "
                    "Request</H4>Bad Request.<p></BODY></HTML>");
    // The length in the header is taken from the body passed in, so the body has to be built first
    // and sent unchanged.
    EXPECT_EQ(s_F_s_ErrorHeader(body), "HTTP/1.1 400 Bad Request\r\nContent-Length: " + std::to_string(body.size()) +
                                           "\r\nContent-Type: text/html\r\n\r\n");
}

// Lookup gives 2 for a null name, 1 for an unknown one and 0 for a match. Case counts and a
// beginning such as "Back" is not enough. After a failed lookup the index is still -1, so it may
// be used only after a 0.
TEST(CommandTable, LookupIsExactAndOrdered)
{
    CCGIFunc_Kiv cmd(nullptr);
    EXPECT_EQ(cmd.m_F_n_Lookup(nullptr), 2);
    EXPECT_EQ(cmd.m_F_n_Lookup("backup"), 1);
    EXPECT_EQ(cmd.m_F_n_Index(), -1);
    EXPECT_EQ(cmd.m_F_n_Lookup("Back"), 1);
    EXPECT_EQ(cmd.m_F_n_Lookup("Backup"), 0);
    EXPECT_EQ(cmd.m_F_n_Index(), 14);
    // The index is the position in this list, and the open and rights rules are asked by that
    // number. A command inserted in the middle would shift all later ones.
    const char *order[] = {"CMS", "camerastatus", "GetStatus", "GetCapability", "logininfo", "param", "ptz",
                           "SystemStatus", "SyncSetting", "transmit", "GetObject", "ReceiveImgFromWeb", "AdvHtml",
                           "output", "Backup", "GetStatusOEM", "CHT", "syscmd", "eventrecord", "httpnotifyevent",
                           "aidetect", "Debug"};
    for (int i = 0; i < 22; ++i)
    {
        CCGIFunc_Kiv c(nullptr);
        ASSERT_EQ(c.m_F_n_Lookup(order[i]), 0);
        EXPECT_EQ(c.m_F_n_Index(), i);
    }
    CCGIFunc_Kiv run(nullptr);
    // Run passes on the lookup's codes when there is no command to run.
    EXPECT_EQ(run.m_F_n_Run(nullptr), 2);
    EXPECT_EQ(run.m_F_n_Run("nothere"), 1);
    // By the list above, 10 is GetObject, 4 is logininfo and 19 is httpnotifyevent; 15 is
    // GetStatusOEM, which is not open.
    EXPECT_TRUE(CCGIFunc_Kiv::s_F_b_Open(10));
    EXPECT_TRUE(CCGIFunc_Kiv::s_F_b_Open(4));
    EXPECT_TRUE(CCGIFunc_Kiv::s_F_b_Open(19));
    EXPECT_FALSE(CCGIFunc_Kiv::s_F_b_Open(15));
}

// Each case goes the way of a request: check the user, look up the command, derive the right from
// its index and query, then ask whether the user has it. Whatever is missing counts as not
// granted.
TEST(CommandTable, RightsFailClosed)
{
    QxTest::TempInstance inst;
    // All listed accounts share one password, so in the table below the account's own settings
    // decide and not the password.
    const std::string pwd = CWinAES_QX::s_F_sz_Encrypt(QStringLiteral("pw")).toStdString();
    CXmlObj sys;
    ASSERT_TRUE(sys.m_F_b_LoadXML(QString::fromStdString(
        "<root><User UserCount=\"6\">"
        "<User000 UID=\"admin\" PWD=\"" + pwd + "\" Privilege=\"0000000000000\"/>"
        "<User001 UID=\"full\" PWD=\"" + pwd + "\" Privilege=\"1111111111111\"/>"
        "<User002 UID=\"view\" PWD=\"" + pwd + "\" Privilege=\"1110000000000\"/>"
        "<User003 UID=\"short\" PWD=\"" + pwd + "\" Privilege=\"11111\"/>"
        "<User004 UID=\"none\" PWD=\"" + pwd + "\"/>"
        "<User005 UID=\"off\" PWD=\"" + pwd + "\" Privilege=\"1111111111111\" DisableUser=\"1\"/>"
        "</User><User006 UID=\"beyond\"/></root>")));

    // admin passes although its Privilege is all zeros. "short" has only five digits:
    // GetBackupFile is allowed, but ptz and syscmd need digits that aren't there. "none" has no
    // Privilege at all and gets only what needs no particular right. The query matters too: with
    // the same user, Backup allows GetBackupFile and refuses DeleteBackupFile.
    struct
    {
        const char *user, *command, *query;
        bool allowed;
    } cases[] = {
        {"admin", "syscmd", "type=action&command=restart", true},
        {"admin", "ptz", "camera=1", true},
        {"full", "syscmd", "type=action", true},
        {"view", "syscmd", "type=action", false},
        {"view", "SyncSetting", "action=SystemXML", true},
        {"none", "SyncSetting", "action=SystemXML", false},
        {"view", "CMS", "action=set", false},
        {"view", "ptz", "camera=1&move=up", false},
        {"view", "transmit", "camera=1", false},
        {"view", "Backup", "action=GetBackupFile&Path=x", true},
        {"view", "Backup", "action=DeleteBackupFile&Path=x", false},
        {"view", "Backup", "action=ImportSetting&Size=1", false},
        {"view", "Backup", "action=ChkDisk", true},
        {"view", "GetStatusOEM", "type=version", true},
        {"short", "ptz", "camera=1", false},
        {"short", "syscmd", "type=action", false},
        {"short", "Backup", "action=GetBackupFile", true},
        {"none", "Backup", "action=GetBackupFile", false},
        {"none", "GetStatusOEM", "type=version", true},
        {"off", "GetStatusOEM", "type=version", false},
        {"ghost", "GetStatusOEM", "type=version", false},
        {"beyond", "GetStatusOEM", "type=version", false},
    };
    for (const auto &c : cases)
    {
        // The result goes on to the rights check without a look at bFound. So that check must
        // itself refuse disabled and unknown users, even for GetStatusOEM, which "none" may call.
        const CWebUsers::stDef_User u = CWebUsers::s_F_o_Check(&sys, c.user, "pw");
        CCGIFunc_Kiv cmd(nullptr);
        ASSERT_EQ(cmd.m_F_n_Lookup(c.command), 0);
        const int right = CCGIFunc_Kiv::s_F_n_RequiredRight(cmd.m_F_n_Index(), c.query, true);
        const bool allowed = CCGIFunc_Kiv::s_F_b_Grants(u, right);
        EXPECT_EQ(allowed, c.allowed) << c.user << " " << c.command << "?" << c.query;
    }
    // Passwords are compared with case, and an empty one does not pass for an account that has
    // one.
    EXPECT_FALSE(CWebUsers::s_F_o_Check(&sys, "full", "PW").bFound);
    EXPECT_FALSE(CWebUsers::s_F_o_Check(&sys, "full", "").bFound);
    // The document gives admin no Preview, yet all 64 places come back set.
    EXPECT_EQ(CWebUsers::s_F_o_Check(&sys, "admin", "pw").sPreview, QString(64, QLatin1Char('1')));
}

// What web clients get of a document: no password attribute, no password inside an address.
TEST(CommandTable, DocumentsForWebClientsLeaveOutEveryPassword)
{
    // The user information ends at the last "@" before the path, and the password starts at its
    // first ":". For "u:p@ss:w@h:554" that leaves "u@h:554"; ending at the first "@" would let
    // "ss:w" through. An "@" in the query does not count, and text without "://" stays as it is.
    const std::pair<const char *, const char *> urls[] = {
        {"rtsp://u:p@h/x", "rtsp://u@h/x"},
        {"rtsp://u:p@ss:w@h:554/x", "rtsp://u@h:554/x"}, // "@" and ":" typed into the password
        {"http://u:p@h", "http://u@h"},
        {"rtsp://h:554/x?a=b@c", "rtsp://h:554/x?a=b@c"}, // a port, no user information
        {"rtsp://u@h/x", "rtsp://u@h/x"},
        {"plain:text@x", "plain:text@x"},
    };
    for (const auto &[in, out] : urls)
        EXPECT_EQ(CWebSecrets::s_F_s_WithoutUrlPassword(QString::fromLatin1(in)).toStdString(), out) << in;

    CXmlObj doc;
    ASSERT_TRUE(doc.m_F_b_LoadXML(QStringLiteral(
        "<root><Device><D000 IP=\"1.2.3.4\" PWD=\"c1\" URL_Main=\"rtsp://a:b@1.2.3.4/\"/></Device>"
        "<Notification><SMTP SMTPPWD=\"c2\"/><FTP FTPPWD=\"c3\"/></Notification><System AutoPassword=\"c4\"/>"
        "<BackupSetting OwnPWD=\"c5\"/><Template Password=\"c6\" Account=\"t\"/></root>")));
    // Password attributes are removed, not emptied, so an element that held nothing else remains
    // as a bare tag. The address keeps its user name.
    const std::string text = CWebSecrets::s_F_s_Document(&doc, CWebSecrets::emDef_System).toStdString();
    EXPECT_EQ(text, "<root><Device><D000 IP=\"1.2.3.4\" URL_Main=\"rtsp://a@1.2.3.4/\"/></Device><Notification><SMTP/>"
                    "<FTP/></Notification><System/><BackupSetting/><Template Account=\"t\"/></root>");
    // QString treats null and empty as equal, so this accepts either for a missing document.
    EXPECT_EQ(CWebSecrets::s_F_s_Document(nullptr, CWebSecrets::emDef_System), QString());

    // Every listed field of each document goes; what stands beside it stays.
    for (auto kind : {CWebSecrets::emDef_System, CWebSecrets::emDef_ExternalIO})
    {
        CXmlObj full;
        ASSERT_TRUE(full.m_F_b_LoadXML(QStringLiteral("<root></root>")));
        std::vector<std::string> values;
        // Fills the document with secret fields and returns their values in the list.
        WorkerTest::AddEverySecret(full, kind, values);
        // Without any values the loop below would pass without checking anything.
        ASSERT_FALSE(values.empty());
        const std::string got = CWebSecrets::s_F_s_Document(&full, kind).toStdString();
        // The values are searched in the whole text, so one that survived under another name or
        // inside an address is found too.
        for (const std::string &v : values)
            EXPECT_EQ(got.find(v), std::string::npos) << v << " in " << got;
        // Guards against passing with an empty document, in which no secret would be found either.
        EXPECT_NE(got.find("Keep=\"kept\""), std::string::npos) << got;
    }
    // The element patterns: "*" is one or more digits, nothing else.
    EXPECT_TRUE(CWebSecrets::s_F_b_ElementMatches("/root/User/User*", QStringLiteral("/root/User/User003")));
    // At least one digit is required, the pattern must cover the whole path, so a child element
    // does not match, and "Server000" fails because it is not digits only.
    EXPECT_FALSE(CWebSecrets::s_F_b_ElementMatches("/root/User/User*", QStringLiteral("/root/User/User")));
    EXPECT_FALSE(CWebSecrets::s_F_b_ElementMatches("/root/User/User*", QStringLiteral("/root/User/User003/X")));
    EXPECT_FALSE(CWebSecrets::s_F_b_ElementMatches("/root/BackupSetting/Backup*", QStringLiteral("/root/BackupSetting/BackupServer000")));
    EXPECT_TRUE(CWebSecrets::s_F_b_ElementMatches("/root/System", QStringLiteral("/root/System")));
}
