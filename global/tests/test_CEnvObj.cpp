/*
 * Tests the environment object that hands out configuration documents, folder paths, language
 * texts, shared memory blocks and device drivers. Documents and blocks are obtained through
 * getters that load or open on demand and then return the same object again, while rings and
 * picture buffers are new objects the caller must delete. Tests that touch files or shared blocks
 * first create a TempInstance, so the paths and blocks belong to that test. Sharing is checked
 * with a child process for files and with a second CEnvObj for memory blocks.
 */
#include "global/env/CAppEnv.h"
#include "global/device/CDevice_Base.h"
#include "global/env/CEnvObj.h"
#include "testkit/CTestDevice.h"
#include "global/shm/CPlaybackDecVideo.h"
#include "global/shm/CShmDecVideo_QX.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmEncAudio_QX.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "global/shm/CShmExternalIO.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxInstance.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace
{
    bool WriteFile(const QString &vl_sPath, const QByteArray &vl_data)
    {
        QFile f(vl_sPath);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(vl_data) == vl_data.size();
    }
}

// Body of the child process started by SavedValuesReachAnotherProcess. Its return value becomes
// the exit code the parent waits for: 0 when both saved values are read back, 1 otherwise. The -1
// default keeps a missing Enable value from passing as 1.
QX_CHILD(env_read_saved)
{
    CEnvObj env;
    const QString v = env.m_F_p_GetSystemXML()->m_F_s_GetValue(QStringLiteral("/root/System"), QStringLiteral("Name"));
    const LONG n = env.m_F_p_GetEventXML()->m_F_n_GetValueInt(QStringLiteral("/root/Event/E001"), QStringLiteral("Enable"), -1);
    return (v == QStringLiteral("Lobby") && n == 1) ? 0 : 1;
}

TEST(CEnvObj, MissingDocumentsAreEmptyAndWriteNothing)
{
    QxTest::TempInstance inst;
    CEnvObj env;
    const QString folder = env.m_F_sz_GetConfigFolder();
    EXPECT_EQ(folder, QString::fromStdString(QxInstance::ConfigDir()) + u'/');
    EXPECT_TRUE(folder.endsWith(QStringLiteral("/QX_Data/")));

    // The four kinds of document go through the same checks, since none of their files exists in
    // the fresh instance.
    CXmlObj *docs[] = {env.m_F_p_GetSystemXML(), env.m_F_p_GetEventXML(), env.m_F_p_GetDivisionXML(),
                       env.m_F_p_GetExternalIOXML()};
    for (CXmlObj *doc : docs)
    {
        ASSERT_NE(doc, nullptr);
        EXPECT_TRUE(doc->m_F_b_IsOpen());
        EXPECT_TRUE(doc->m_S_SelectNodesByKey(QStringLiteral("/root")).size() == 1);
        EXPECT_FALSE(doc->m_F_b_Save()) << "an empty stand-in has no file to go back to";
    }
    // A second request gives the same object, so pointers handed out earlier still refer to the
    // document in use.
    EXPECT_EQ(env.m_F_p_GetSystemXML(), docs[0]);
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty()) << "nothing was written";

    // Default values come out of the empty document.
    EXPECT_EQ(env.m_F_p_GetSystemXML()->m_F_n_GetValueInt(QStringLiteral("/root/System"), QStringLiteral("X"), 7), 7);
}

TEST(CEnvObj, SavedValuesReachAnotherProcess)
{
    QxTest::TempInstance inst;
    CEnvObj env;
    const QString folder = env.m_F_sz_GetConfigFolder();
    CXmlObj *sys = env.m_F_p_GetSystemXML();
    // The document starts as a bare root, so setting this value also has to create the System
    // element.
    ASSERT_TRUE(sys->m_F_b_SetValue(QStringLiteral("/root/System"), QStringLiteral("Name"), QStringLiteral("Lobby")));
    ASSERT_TRUE(sys->m_F_b_Save(folder + QStringLiteral("system.xml")));
    // Closing drops the copy in memory. Without it the last check of this test would read the
    // value just set and prove nothing about the file.
    sys->m_F_b_Close();
    CXmlObj *ev = env.m_F_p_GetEventXML();
    ASSERT_TRUE(ev->m_F_b_SetValue(QStringLiteral("/root/Event/E001"), QStringLiteral("Enable"), LONG(1)));
    ASSERT_TRUE(ev->m_F_b_Save(folder + QStringLiteral("event.xml")));
    ev->m_F_b_Close();

    // The child has its own CEnvObj, so the values can reach it only through the two files; both
    // saves must therefore be finished before it starts.
    EXPECT_EQ(QxTest::WaitChild(QxTest::SpawnChild("env_read_saved")), 0);

    // This process reloads the closed document from the file, too.
    EXPECT_EQ(env.m_F_p_GetSystemXML()->m_F_s_GetValue(QStringLiteral("/root/System"), QStringLiteral("Name")),
              QStringLiteral("Lobby"));
}

TEST(CEnvObj, MalformedDocumentBecomesEmptyAndFileIsKept)
{
    QxTest::TempInstance inst;
    CEnvObj env;
    const QString path = env.m_F_sz_GetConfigFolder() + QStringLiteral("division.xml");
    // Group is never closed, so the closing root tag does not match and the parser has to reject
    // the text.
    const QByteArray bad = "<root><Group></root>";
    ASSERT_TRUE(WriteFile(path, bad));
    CXmlObj *doc = env.m_F_p_GetDivisionXML();
    EXPECT_TRUE(doc->m_F_b_IsOpen());
    EXPECT_EQ(doc->m_F_n_GetValueInt(QStringLiteral("/root/Group"), QStringLiteral("A"), 5), 5);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), bad) << "the user's file is left for repair";
    // A later save replaces the file; the unreadable original stays beside it.
    ASSERT_TRUE(doc->m_F_b_Save(path));
    // The first save over an unreadable file must set the old bytes aside under the added suffix
    // .bad, or the user would lose the chance to repair them.
    QFile kept(path + QStringLiteral(".bad"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), bad);
}

TEST(CEnvObj, FoldersOfTheInstance)
{
    QxTest::TempInstance inst;
    CEnvObj env;
    const QString cfg = env.m_F_sz_GetConfigFolder();
    // Temporary files live under the runtime directory, not beside the configuration. This path
    // ends in a slash, while the three FTP folders below come without one, so code that appends a
    // file name must tell them apart.
    EXPECT_EQ(env.m_F_s_GetTmpFolder(), QString::fromStdString(QxInstance::RuntimeDir()) + QStringLiteral("/QX_Tmp/"));
    EXPECT_EQ(env.m_F_s_GetFolderFTPNew(), cfg + QStringLiteral("FTPNew"));
    EXPECT_EQ(env.m_F_s_GetFolderFTPUpload(), cfg + QStringLiteral("FTPUpload"));
    EXPECT_EQ(env.m_F_s_GetFolderFTPError(), cfg + QStringLiteral("FTPError"));
    EXPECT_EQ(env.m_F_s_GetApFolder(), QString::fromStdString(QxInstance::ProgramDir()) + u'/');
    EXPECT_EQ(env.m_F_sz_GetInstalledFolder(), env.m_F_s_GetApFolder());
    EXPECT_FALSE(QFileInfo::exists(env.m_F_s_GetFolderFTPNew())) << "work folders are not made here";
}

TEST(CEnvObj, LanguageFileNameMustStayInItsFolder)
{
    struct Case { const char16_t *name; bool ok; };
    // A name passes only as a single path component. The backslash form is refused as well,
    // although it is no separator on POSIX systems, and so are the parent folder and the empty
    // name.
    const Case cases[] = {{u"lang_english.xml", true}, {u"lang_simplified_chinese.xml", true},
                          {u"../system.xml", false}, {u"/etc/passwd", false}, {u"sub/lang.xml", false},
                          {u"..\\x.xml", false}, {u"..", false}, {u"", false}};
    for (const Case &c : cases)
        EXPECT_EQ(CEnvObj::s_F_b_IsPlainFileName(QString::fromUtf16(c.name)), c.ok) << QString::fromUtf16(c.name).toStdString();
}

TEST(CEnvObj, LanguageTableFromGivenFileAndDefaults)
{
    QxTest::TempInstance inst;
    CEnvObj env;
    QString text;
    // No language folder beside the test program: every lookup shows the default.
    EXPECT_EQ(env.m_F_n_LoadString(QStringLiteral("OK"), text, QStringLiteral("OK")), 2);
    EXPECT_EQ(text, QStringLiteral("OK"));

    const QString path = QString::fromStdString(inst.Path("lang_test.xml"));
    ASSERT_TRUE(WriteFile(path, "<root><LanguageName str=\"Test\"/><Cancel str=\"Abbrechen\"/></root>"));
    CLangXML *lang = env.m_F_p_GetLangXml(path);
    ASSERT_NE(lang, nullptr);
    // The return value is the length of the text delivered, here the 9 characters of Abbrechen,
    // not of the 6-character default.
    EXPECT_EQ(env.m_F_n_LoadString(QStringLiteral("Cancel"), text, QStringLiteral("Cancel")), 9);
    EXPECT_EQ(text, QStringLiteral("Abbrechen"));
    // An empty path keeps the loaded table.
    env.m_F_p_GetLangXml();
    env.m_F_n_LoadString(QStringLiteral("Cancel"), text, QStringLiteral("Cancel"));
    EXPECT_EQ(text, QStringLiteral("Abbrechen"));
}

TEST(CEnvObj, BlockNumbersOutsideTheirRangeGiveNull)
{
    QxTest::TempInstance inst;
    CEnvObj env;
    // The last valid device number is 65, used in later tests, so 66 is the first one past the
    // range. Closing such a number reports 0, nothing closed.
    for (int dev : {-1, 66, 1000})
    {
        EXPECT_EQ(env.m_F_p_GetShmDevInfo(dev, true), nullptr) << dev;
        EXPECT_EQ(env.m_F_n_CloseShmDevInfo(dev, true), 0);
        EXPECT_FALSE(env.m_F_b_SetObjDevice(dev, nullptr));
        EXPECT_EQ(env.m_F_p_GetObjDevice(dev), nullptr);
    }
    // Module 100 is still valid, so 101 is the first number beyond the upper end.
    for (int mod : {-1, 101})
    {
        EXPECT_EQ(env.m_F_p_GetShmExternalIOInfo(mod, true), nullptr) << mod;
        EXPECT_EQ(env.m_F_n_CloseShmExternalIOInfo(mod, true), 0);
    }
    // Playback numbers end at 15. Closing 16 returns no value, so the test just requires that the
    // call comes back without harm.
    EXPECT_EQ(env.m_F_p_GetPlaybackDecVideo(16, true), nullptr);
    env.m_S_ClosePlaybackDecVideo(16);
}

TEST(CEnvObj, BlocksAreOpenedOnDemandAndShared)
{
    QxTest::TempInstance inst;
    // Two environments in one process stand in for two programs: the owner creates blocks with
    // true, the reader opens existing ones with false.
    CEnvObj owner;
    CEnvObj reader;
    EXPECT_EQ(reader.m_F_p_GetShmDevInfo(65, false), nullptr) << "nobody made it yet";
    EXPECT_EQ(reader.m_F_p_GetShmSystem(false), nullptr);

    CShmDev_QX *dev = owner.m_F_p_GetShmDevInfo(65, true);
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(owner.m_F_p_GetShmDevInfo(65, false), dev) << "one object per block";
    // The value is written through the owner's mapping and read through the reader's, which shows
    // that both see the same memory and not two private blocks.
    dev->m_F_p_GetData()->byRecordType = 4;
    CShmDev_QX *seen = reader.m_F_p_GetShmDevInfo(65, false);
    ASSERT_NE(seen, nullptr) << "a failed open is retried on the next call";
    EXPECT_EQ(seen->m_F_p_GetData()->byRecordType, 4);

    CShmSystem *sys = owner.m_F_p_GetShmSystem(true);
    ASSERT_NE(sys, nullptr);
    EXPECT_NE(reader.m_F_p_GetShmSystem(false), nullptr);
    EXPECT_NE(owner.m_F_p_GetShmDevChIndex(true), nullptr);
    EXPECT_NE(owner.m_F_p_GetShmExternalIOInfo(100, true), nullptr);

    // Close returns 1 when it released an open block and 0 when there was none, so a repeated
    // close is harmless.
    EXPECT_EQ(reader.m_F_n_CloseShmDevInfo(65, true), 1);
    EXPECT_EQ(reader.m_F_n_CloseShmDevInfo(65, true), 0);
    EXPECT_EQ(owner.m_F_n_CloseShmExternalIOInfo(100, false), 1);
}

TEST(CEnvObj, RingsAndPictureBuffersBelongToTheCaller)
{
    QxTest::TempInstance inst;
    CEnvObj env;
    CShmEncVideo_QX *video = env.m_F_p_NewShmEncVideo(-1, 0, 0, false);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->m_F_n_IsOpen(), 0) << "device -1: an unopened object";
    // The object deletes itself and nulls the variable passed in, so the caller keeps no dangling
    // pointer.
    video->m_S_DeleteSelf(&video);
    EXPECT_EQ(video, nullptr);
    CShmEncAudio_QX *audio = env.m_F_p_NewShmEncAudio(2, 1, 0, true);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->m_F_n_IsOpen(), 1);
    audio->m_S_DeleteSelf(&audio);
    CShmDecVideo_QX *dec = env.m_F_p_NewShmDecVideo(2, 1, 1, false);
    ASSERT_NE(dec, nullptr);
    EXPECT_EQ(dec->m_F_n_IsOpen(), 0) << "nobody made that block";
    dec->m_S_DeleteSelf(&dec);

    // Unlike the rings above, a playback buffer stays with the environment: it is kept per number,
    // returned again on request and gone after the close call.
    EXPECT_EQ(env.m_F_p_GetPlaybackDecVideo(15, false), nullptr);
    CPlaybackDecVideo *pb = env.m_F_p_GetPlaybackDecVideo(15, true);
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ(env.m_F_p_GetPlaybackDecVideo(15, true), pb);
    env.m_S_ClosePlaybackDecVideo(15);
    EXPECT_EQ(env.m_F_p_GetPlaybackDecVideo(15, false), nullptr);
    // This one is deliberately left open, so that the destructor of the environment has something
    // to release.
    EXPECT_NE(env.m_F_p_GetPlaybackDecVideo(0, true), nullptr) << "released with the environment";
}

TEST(CEnvObj, DriverRegistryOwnsWhatItHolds)
{
    int deleted = 0;
    {
        CEnvObj env;
        auto *a = new CTestDevice(&deleted);
        auto *b = new CTestDevice(&deleted);
        EXPECT_TRUE(env.m_F_b_SetObjDevice(0, a));
        // Replacing a driver deletes the old one, so the setter must recognise the same pointer;
        // otherwise it would delete the object and keep a dangling entry.
        EXPECT_TRUE(env.m_F_b_SetObjDevice(0, a)) << "the same object again stays registered";
        EXPECT_EQ(deleted, 0);
        EXPECT_EQ(env.m_F_p_GetObjDevice(0), a);
        EXPECT_TRUE(env.m_F_b_SetObjDevice(0, b));
        EXPECT_EQ(deleted, 1) << "the replaced driver is released";
        EXPECT_EQ(env.m_F_p_GetObjDevice(0), b);
        // Registering null empties the place and releases its driver, which brings the count to 2.
        EXPECT_TRUE(env.m_F_b_SetObjDevice(0, nullptr));
        EXPECT_EQ(deleted, 2);
        EXPECT_EQ(env.m_F_p_GetObjDevice(0), nullptr);
        // The last driver stays registered when the block ends, so the third deletion can come
        // only from the environment's destructor.
        EXPECT_TRUE(env.m_F_b_SetObjDevice(65, new CTestDevice(&deleted)));
    }
    EXPECT_EQ(deleted, 3) << "the environment releases what is left";
}

TEST(CEnvObj, FocusTimeZoneAndIdentity)
{
    CEnvObj env;
    env.m_S_SetFocus(3, 17);
    int div = 0, ch = 0;
    env.m_S_GettFocus(div, ch);
    EXPECT_EQ(div, 3);
    EXPECT_EQ(ch, 17);

    TIME_ZONE_INFORMATION tz{};
    // Bias is in minutes, with UTC = local time + Bias, so -480 means UTC+8. The null call that
    // follows must leave this value in place.
    tz.Bias = -480;
    env.m_S_SetTimeZoneInfo(&tz);
    env.m_S_SetTimeZoneInfo(nullptr);
    EXPECT_EQ(env.m_F_p_GetTimeZoneInfo()->Bias, -480);
    EXPECT_FALSE(env.m_F_s_GetsHostName().isEmpty());
    EXPECT_EQ(CAppEnv::vs_objEnv.m_F_n_GetQorvID(), env.m_F_n_GetQorvID());

    env.m_S_PrepareImages();
    // Valid picture indexes run from 0 to vs_nStatusImages - 1; a caller may rely on getting an
    // object for each, but must expect null for an index such as 8.
    for (int i = 0; i < CEnvObj::vs_nStatusImages; ++i)
        EXPECT_NE(env.m_S_GetConnectStatusBmp(i), nullptr) << "a picture object even when its file is missing";
    EXPECT_EQ(env.m_S_GetConnectStatusBmp(8), nullptr);
}
