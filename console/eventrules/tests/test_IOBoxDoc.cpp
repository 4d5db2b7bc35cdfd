// The I/O-module document: numbering, staging, delete with the module's rules, the
// connection test against the simulated module, saving and damaged files.
#include "console/eventrules/CIOBoxDoc.h"

#include "global/env/CEnvObj.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"
#include "testkit/QxTestKit.h"
#include "testkit/SimModbus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace
{
    // A folder with both documents.
    struct Folder
    {
        // The folder member is built before this body runs, and each temporary stream closes at
        // the end of its statement, so the files are complete when a test opens them. An empty
        // event text writes no "event.xml" at all, which is the case in which the rules document
        // is null.
        explicit Folder(const std::string &iobox, const std::string &event = "")
        {
            std::ofstream(dir.Path("iobox.xml")) << iobox;
            if (!event.empty())
                std::ofstream(dir.Path("event.xml")) << event;
        }
        // The trailing slash belongs to the folder name handed to the document; the real
        // configuration folder is built the same way further down.
        QString Path() const { return QString::fromStdString(dir.Path() + "/"); }
        QxTest::TempDir dir;
    };

    // Reduces the rows to their module numbers, keeping the order of the list.
    std::vector<int> Numbers(const std::vector<CIOBoxDoc::stDef_Row> &rows)
    {
        std::vector<int> out;
        for (const auto &r : rows)
            out.push_back(r.nModule);
        return out;
    }

    // A complete TCP record for the local machine. Port 0 makes it an incomplete one, which the
    // connection test uses.
    stDef_IOBoxRecord Tcp(int port)
    {
        stDef_IOBoxRecord r;
        r.sProtocol = QStringLiteral("TCP");
        r.sIP = QStringLiteral("127.0.0.1");
        r.nPort = port;
        return r;
    }

    // Modules 0 and 5 leave a gap on purpose, to show that Add does not fill it. I005 also
    // occupies COM port 3 for the port-in-use case, and the failed-save test compares this text
    // byte for byte.
    const char *kTwo = "<root><IOBox><I000 Protocol=\"TCP\" Name=\"a\" Used=\"1\"/><I005 Protocol=\"RS485\" Name=\"b\" "
                       "COMPort=\"3\" Used=\"1\"/></IOBox></root>";
}

TEST(IOBoxDoc, NumberingAddUpdateDelete)
{
    // The rules hold I005's own subtree plus a camera schedule with three external-output actions,
    // on modules 5, 0 and 5. Deleting module 5 has to reach both places.
    Folder f(kTwo,
             "<root><I005><C000 SetCount=\"1\"/></I005><D000><C000 SetCount=\"1\"><Set000 SchCount=\"1\"><Sch000 "
             "ActionCount=\"3\"><Action000 Type=\"13\" Dev=\"5\"/><Action001 Type=\"13\" Dev=\"0\"/>"
             "<Action002 Type=\"13\" Dev=\"5\"/></Sch000></Set000></C000></D000></root>");
    CIOBoxDoc doc;
    doc.m_S_Open(f.Path());
    // Starts at a value that is no module number, so an output that is never written shows up in
    // the check below.
    int highest = -2;
    const auto rows = doc.m_F_v_List(&highest);
    EXPECT_EQ(Numbers(rows), (std::vector<int>{0, 5}));
    // Rows show the module number plus one, so I005 reads Dev006.
    EXPECT_EQ(rows[1].sText, QStringLiteral("Dev006 b"));
    EXPECT_EQ(highest, 5);

    // I000 and I005 present: Add gives I006, with the names typed before.
    doc.m_S_SetPointNames(CIOBoxDoc::vs_nStaging, {QStringLiteral("door"), QString()}, {QStringLiteral("horn")});
    // Only the protocol is set, so the table below shows what Add stores for each field left at
    // its default.
    stDef_IOBoxRecord r;
    r.sProtocol = QStringLiteral("TCP");
    ASSERT_EQ(doc.m_F_n_Add(r), 6);
    CXmlObj &x = doc.m_F_r_Xml();
    EXPECT_EQ(x.m_F_s_GetValue(QStringLiteral("/root/IOBox/I006"), QStringLiteral("DI000")), QStringLiteral("door"));
    EXPECT_EQ(x.m_F_s_GetValue(QStringLiteral("/root/IOBox/I006"), QStringLiteral("DO000")), QStringLiteral("horn"));
    const struct
    {
        const char *key;
        const char *value;
    } stored[] = {{"Protocol", "TCP"}, {"COMPort", "-1"}, {"BaudRate", "0"}, {"Pariy", ""}, {"DataBits", "0"},
                  {"Stop", "1"},       {"IP", ""},        {"Port", "0"},     {"Used", "1"}};
    // "?" is returned for a key that is not there, which tells a missing key from one stored with
    // an empty value.
    for (const auto &s : stored)
        EXPECT_EQ(x.m_F_s_GetValue(QStringLiteral("/root/IOBox/I006"), QString::fromLatin1(s.key), QStringLiteral("?")),
                  QString::fromLatin1(s.value))
            << s.key;
    EXPECT_EQ(doc.m_F_v_List().back().sText, QStringLiteral("Dev007 "));
    // A module read back as the set-up shows it: a missing "Port" shows 502.
    x.m_F_b_SetValue(QStringLiteral("/root/IOBox/I000"), QStringLiteral("Port"), QString());
    // I005 has no Port, and reading supplies 502. Add, in contrast, stored the record's own 0
    // above.
    EXPECT_EQ(doc.m_F_st_Read(5).nPort, 502);
    EXPECT_EQ(doc.m_F_st_Read(5).nCOMPort, 3);

    // Deleting I005: its element, its event subtree and the external-output actions naming it go.
    EXPECT_TRUE(doc.m_F_b_Delete(5));
    EXPECT_EQ(Numbers(doc.m_F_v_List()), (std::vector<int>{0, 6}));
    CXmlObj &ev = doc.m_F_p_GetEventDoc()->m_F_r_Xml();
    // Under the root only the camera remains; the I005 subtree has gone with its module.
    QStringList roots;
    ev.m_F_n_GetChildKey(QStringLiteral("/root"), roots);
    EXPECT_EQ(roots, QStringList{"D000"});
    // The actions named modules 5, 0 and 5. The one that stays moves up from Action001 to
    // Action000 and the count drops from 3 to 1, so the numbering has no holes.
    const QString sch = QStringLiteral("D000/C000/Set000/Sch000");
    EXPECT_EQ(ev.m_F_n_GetValueInt(sch, QStringLiteral("ActionCount"), -1), 1);
    EXPECT_EQ(ev.m_F_n_GetValueInt(sch + QStringLiteral("/Action000"), QStringLiteral("Dev"), -1), 0);

    // Update without a protocol is refused; with one it writes.
    EXPECT_FALSE(doc.m_F_b_Update(0, stDef_IOBoxRecord()));
    // The record still carries TCP from above, which is why this update is accepted and the empty
    // one was not.
    r.sName = QStringLiteral("renamed");
    EXPECT_TRUE(doc.m_F_b_Update(0, r));
    EXPECT_EQ(doc.m_F_v_List().front().sText, QStringLiteral("Dev001 renamed"));
    // Module numbers run from 0 to 99; -1 and 100 are refused on either side of that range.
    EXPECT_FALSE(doc.m_F_b_Delete(-1));
    EXPECT_FALSE(doc.m_F_b_Update(100, r));
    EXPECT_EQ(doc.m_F_n_Add(stDef_IOBoxRecord()), -1); // no protocol
}

TEST(IOBoxDoc, NumbersWhenTheHighestIsTaken)
{
    // Takes 99 of the 100 numbers and leaves out only 41. The highest number is then 99, so
    // "highest plus one" is no longer possible.
    std::string all = "<root><IOBox>";
    for (int m = 0; m < 100; ++m)
        if (m != 41)
            all += QString::asprintf("<I%03d Protocol=\"TCP\"/>", m).toStdString();
    all += "</IOBox></root>";
    Folder f(all);
    CIOBoxDoc doc;
    doc.m_S_Open(f.Path());
    stDef_IOBoxRecord r;
    r.sProtocol = QStringLiteral("RS485");
    // Add falls back to the free number below the highest. After that all 100 are used and it
    // reports -1.
    EXPECT_EQ(doc.m_F_n_Add(r), 41);
    EXPECT_EQ(doc.m_F_n_Add(r), -1);
    EXPECT_EQ(doc.m_F_p_GetEventDoc(), nullptr); // no event.xml in the folder
}

TEST(IOBoxDoc, DetectAgainstTheSimulatedModule)
{
    QxTest::SimModbus sim;
    // Asserted, because the rest of the test needs the port of a running module.
    ASSERT_GT(sim.Start(), 0) << sim.Failure();
    Folder f(kTwo);
    CIOBoxDoc doc;
    doc.m_S_Open(f.Path());
    EXPECT_EQ(doc.m_F_n_Detect(Tcp(sim.Port())), CIOBoxDoc::QX_DETECT_OK);
    // The port is kept before stopping, so the second attempt goes to the same address with nobody
    // listening there.
    const int port = sim.Port();
    sim.Stop();
    EXPECT_EQ(doc.m_F_n_Detect(Tcp(port)), CIOBoxDoc::QX_DETECT_NO_ANSWER);
    // Port 0 counts as a setting not filled in, which is a different answer from a module that
    // stays silent.
    EXPECT_EQ(doc.m_F_n_Detect(Tcp(0)), CIOBoxDoc::QX_DETECT_MISSING);

    // Every serial setting is filled in, so the port taken by I005 is the only thing left to
    // object to.
    stDef_IOBoxRecord serial;
    serial.sProtocol = QStringLiteral("RS485");
    serial.nCOMPort = 3; // module I005's port
    serial.nBaudRate = 9600;
    serial.sParity = QStringLiteral("None");
    serial.nDataBits = 8;
    EXPECT_EQ(doc.m_F_n_Detect(serial), CIOBoxDoc::QX_DETECT_PORT_IN_USE);
    // Port 4 is free, and now the empty parity is what stops the test.
    serial.nCOMPort = 4;
    serial.sParity.clear();
    EXPECT_EQ(doc.m_F_n_Detect(serial), CIOBoxDoc::QX_DETECT_MISSING);
    // The real serial exchange needs a linked pair of pseudo terminals; on a machine without socat
    // this part is left out and the checks above still count.
    if (QxTest::HaveProgram("socat"))
    {
        QxTest::PtyPair line;
        ASSERT_TRUE(line.Start());
        QxTest::SimModbus rtu;
        // The simulated module answers on end b, while QX_COM4 makes end a the document's COM port
        // 4.
        ASSERT_GT(rtu.Start({"--rtu", line.b}), 0) << rtu.Failure();
        ::setenv("QX_COM4", line.a.c_str(), 1);
        // Puts back the parity cleared above, so that the settings are complete again.
        serial.sParity = QStringLiteral("None");
        EXPECT_EQ(doc.m_F_n_Detect(serial), CIOBoxDoc::QX_DETECT_OK);
        EXPECT_NE(std::find(CIOBoxDoc::s_F_v_SerialPorts().begin(), CIOBoxDoc::s_F_v_SerialPorts().end(), 4),
                  CIOBoxDoc::s_F_v_SerialPorts().end());
        ::unsetenv("QX_COM4");
    }
}

// OK: the staging element goes, both files are written and both stamps set; a failed save
// stamps nothing. Damaged files give an empty list and no event document.
TEST(IOBoxDoc, SaveAndDamagedFiles)
{
    // The configuration folder belongs to a temporary instance and has to exist before the two
    // files can be written into it.
    QxTest::TempInstance inst;
    std::filesystem::create_directories(QxInstance::ConfigDir());
    const std::string folder = QxInstance::ConfigDir() + "/";
    CEnvObj env;
    CShmSystem::stDef_Info *info = env.m_F_p_GetShmSystem(true)->m_F_p_GetData();
    // Both files break off inside a tag, so neither can be parsed.
    std::ofstream(folder + "iobox.xml") << "<root><IOBox><I000 Protocol=\"TCP\"";
    std::ofstream(folder + "event.xml") << "<root><I000";

    CIOBoxDoc doc;
    doc.m_S_Open(env.m_F_sz_GetConfigFolder());
    EXPECT_TRUE(doc.m_F_v_List().empty());
    EXPECT_EQ(doc.m_F_p_GetEventDoc(), nullptr);
    doc.m_S_SetPointNames(CIOBoxDoc::vs_nStaging, {QStringLiteral("x")}, {});
    stDef_IOBoxRecord r;
    r.sProtocol = QStringLiteral("TCP");
    // With no module listed, numbering starts at 0. The assertion matters because the saved file
    // is checked for I000 below.
    ASSERT_EQ(doc.m_F_n_Add(r), 0);

    std::filesystem::remove(folder + "iobox.xml");
    // A directory with something in it now has the file's name, so it can be neither written as a
    // file nor simply replaced by one.
    std::filesystem::create_directories(folder + "iobox.xml/x");
    // A known value in both stamps makes any change visible, and a change after a failed save
    // would announce data that was never written.
    info->qwStampIOBox = 3;
    info->qwStampEvent = 3;
    EXPECT_FALSE(doc.m_F_b_SaveAndStamp(&env));
    EXPECT_EQ(info->qwStampIOBox.Load(), 3u);
    EXPECT_EQ(info->qwStampEvent.Load(), 3u);

    // With the obstacle gone, the same document is saved again: the failed attempt has not lost
    // the added module.
    std::filesystem::remove_all(folder + "iobox.xml");
    EXPECT_TRUE(doc.m_F_b_SaveAndStamp(&env));
    EXPECT_NE(info->qwStampIOBox.Load(), 3u);
    // Both stamps get one common value, even though the rules file was not written this time.
    EXPECT_EQ(info->qwStampEvent.Load(), info->qwStampIOBox.Load());
    CXmlObj *saved = env.m_F_p_GetExternalIOXML();
    QStringList mods;
    saved->m_F_n_GetChildKey(QStringLiteral("/root/IOBox"), mods);
    // I000 is the only child, so the staging element did not reach the file, while its point name
    // did, as DI000.
    EXPECT_EQ(mods, QStringList{"I000"});
    EXPECT_EQ(saved->m_F_s_GetValue(QStringLiteral("/root/IOBox/I000"), QStringLiteral("DI000")), QStringLiteral("x"));
    // The unreadable event.xml was left as it was.
    std::ifstream in(folder + "event.xml");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "<root><I000");
    env.m_F_p_GetExternalIOXML()->m_F_b_Close();
}

// The rules go first: when "event.xml" cannot be written, "iobox.xml" keeps the deleted
// module, so no later module of that number meets the old rules.
TEST(IOBoxDoc, FailedRulesSaveLeavesTheModules)
{
    // The rules file has to be valid here: without a loaded rules document there would be no rules
    // save to fail.
    Folder f(kTwo, "<root><I005><C000 SetCount=\"0\"/></I005></root>");
    CIOBoxDoc doc;
    doc.m_S_Open(f.Path());
    ASSERT_NE(doc.m_F_p_GetEventDoc(), nullptr);
    // The delete changes the documents in memory only; both files are still untouched at this
    // point.
    ASSERT_TRUE(doc.m_F_b_Delete(5));
    std::filesystem::remove(f.dir.Path("event.xml"));
    // Blocks the rules file in the same way as in the test before, with a non-empty directory
    // under its name.
    std::filesystem::create_directories(f.dir.Path("event.xml/x"));
    EXPECT_FALSE(doc.m_F_b_Save(f.Path()));
    std::ifstream in(f.dir.Path("iobox.xml"));
    // Compares the whole text, not just the modules, so even a rewrite with the same content but
    // another layout would show.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kTwo);
}
