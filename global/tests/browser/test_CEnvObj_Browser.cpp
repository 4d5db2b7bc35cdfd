/*
 * Checks the environment object of the browser side together with its buffer classes and language
 * tables. The device blocks come with m_F_n_Init, the picture and audio buffers with m_F_n_InitShm
 * for the channels marked in the wanted array. m_S_ReleaseMem gives up those buffers and the
 * drivers but keeps the device blocks. The tests share no objects, so they can run in any order.
 * The asserted sizes and byte offsets pin the buffer layouts.
 */
#include "global/browser/CDecVideo_OCX.h"
#include "global/device/CDevice_Base.h"
#include "global/env/CEnvObj.h"
#include "testkit/CTestDevice.h"
#include "global/browser/CMemDecAudio.h"
#include "global/browser/CMemDev_OCX.h"
#include "global/browser/LangResource.h"
#include "global/shm/stDef_DeviceInfo.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstring>

TEST(CEnvObjBrowser, DeviceBuffersInProcessMemory)
{
    CEnvObj env;
    EXPECT_EQ(env.m_F_p_GetShmDevInfo(0), nullptr) << "nothing before m_F_n_Init";
    ASSERT_EQ(env.m_F_n_Init(), 1);
    // Device numbers run from 0 to 63: this loop takes values outside the range, the next one its
    // two ends.
    for (int dev : {-1, 64, 65})
    {
        EXPECT_EQ(env.m_F_p_GetShmDevInfo(dev), nullptr) << dev;
        EXPECT_EQ(env.m_F_p_GetShmDevOcx(dev), nullptr) << dev;
    }
    for (int dev : {0, 63})
    {
        CMemDev_OCX *buf = env.m_F_p_GetShmDevOcx(dev);
        ASSERT_NE(buf, nullptr);
        EXPECT_EQ(buf->m_F_n_GetSize(), 3415848);
        nsBase::stDef_DeviceInfo *info = env.m_F_p_GetShmDevInfo(dev);
        // Both accessors have to give one address, since the info structure is a view of the
        // buffer's start and not a copy.
        ASSERT_EQ(static_cast<void *>(info), static_cast<void *>(buf->m_F_p_GetData()));
        EXPECT_EQ(info->nEnabledCh.Load(), 0);
        info->byRecordType = 2; // the block's whole layout is usable
        // With a size of 3415848 the last valid index is 3415847, so this write touches the far
        // end of the buffer.
        buf->m_F_p_GetData()[3415847] = 1;
    }
}

// The release takes what the connected view owns (device objects, picture and audio buffers)
// and leaves the device blocks, whose holders go on using them.
TEST(CEnvObjBrowser, ReleaseLeavesTheDeviceBlocks)
{
    CEnvObj env;
    ASSERT_EQ(env.m_F_n_Init(), 1);
    bool wanted[64] = {};
    wanted[3] = true;
    ASSERT_EQ(env.m_F_n_InitShm(wanted), 1);
    int deleted = 0;
    // The environment owns the driver from here on; the counter shows when it lets go.
    ASSERT_TRUE(env.m_F_b_SetObjDevice(3, new CTestDevice(&deleted)));
    nsBase::stDef_DeviceInfo *held = env.m_F_p_GetShmDevInfo(3);
    ASSERT_NE(held, nullptr);
    held->byRecordType = 2;
    held->nEnabledCh = 5;

    env.m_S_ReleaseMem();
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(env.m_F_p_GetObjDevice(3), nullptr);
    EXPECT_EQ(env.m_F_p_GetShmDecVideo(3), nullptr);
    EXPECT_EQ(env.m_F_p_GetShmDecAudio(3), nullptr);
    EXPECT_EQ(env.m_F_p_GetShmDevInfo(3), held) << "the block stays where its holders have it";
    EXPECT_EQ(held->byRecordType, 2) << "with its contents";
    EXPECT_EQ(held->nEnabledCh.Load(), 5);
    // A connect after the release finds the blocks made.
    EXPECT_EQ(env.m_F_n_Init(), 1);
    // An equal address shows that the second m_F_n_Init made no new block, which would leave held
    // pointing at the old one.
    EXPECT_EQ(env.m_F_p_GetShmDevInfo(3), held);
}

TEST(CEnvObjBrowser, PictureAndAudioBuffersOnlyForWantedChannels)
{
    CEnvObj env;
    bool wanted[64] = {};
    wanted[5] = true;
    // This runs without m_F_n_Init, so these buffers must not depend on the device blocks.
    ASSERT_EQ(env.m_F_n_InitShm(wanted), 1);
    EXPECT_EQ(env.m_F_p_GetShmDecVideo(4), nullptr);
    EXPECT_EQ(env.m_F_p_GetShmDecAudio(4), nullptr);
    EXPECT_EQ(env.m_F_p_GetShmDecVideoData(64), nullptr);

    CDecVideo_OCX *dec = env.m_F_p_GetShmDecVideo(5);
    ASSERT_NE(dec, nullptr);
    EXPECT_EQ(dec->m_F_n_GetPictureSize(), 19567968);
    BYTE *data = env.m_F_p_GetShmDecVideoData(5);
    ASSERT_EQ(data, dec->m_F_p_GetData());
    BITMAPINFOHEADER info;
    // The bitmap header sits 632 bytes into the data and is copied out, which avoids reading it
    // through a cast pointer.
    std::memcpy(&info, data + 632, sizeof(info));
    EXPECT_EQ(info.biSize, 40u);
    EXPECT_EQ(info.biPlanes, 1);
    // YV12 keeps 8 bits of luma a pixel and shares two chroma samples among four pixels, 16 / 4 =
    // 4 bits more, hence 12.
    EXPECT_EQ(info.biBitCount, 12);
    EXPECT_EQ(std::memcmp(&info.biCompression, "YV12", 4), 0);

    CMemDecAudio *audio = env.m_F_p_GetShmDecAudio(5);
    ASSERT_NE(audio, nullptr);
    const BYTE expect[16] = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0};
    EXPECT_EQ(std::memcmp(reinterpret_cast<const BYTE *>(audio->m_F_p_GetData()) + 8, expect, 16), 0);
}

TEST(CEnvObjBrowser, BufferClassesRefuseBadOrRepeatedInit)
{
    CMemDev_OCX dev;
    // A refused init must leave no buffer behind, or the valid call after it would be refused as a
    // repeat.
    EXPECT_EQ(dev.m_F_n_Init(-1), 0);
    EXPECT_EQ(dev.m_F_n_Init(0), 1);
    EXPECT_EQ(dev.m_F_n_Init(0), 0) << "a buffer exists";
    CDecVideo_OCX sub;
    EXPECT_EQ(sub.m_F_n_Init(-1, 1), 0);
    EXPECT_EQ(sub.m_F_n_Init(0, 1), 1);
    EXPECT_EQ(sub.m_F_n_GetPictureSize(), 2457600);
    // Byte 700 lies behind the 40-byte header that starts at 632, so the reset has to clear it and
    // still leave a usable header with 12 bits a pixel.
    sub.m_F_p_GetData()[700] = 9;
    sub.m_S_ResetBuf();
    EXPECT_EQ(sub.m_F_p_GetData()[700], 0);
    EXPECT_EQ(sub.m_F_p_GetBitmapInfo()->biBitCount, 12);
    CMemDecAudio audio;
    EXPECT_EQ(audio.m_F_n_Init(), 1);
    // Unlike the two classes above, the audio buffer answers a repeated init with 1.
    EXPECT_EQ(audio.m_F_n_Init(), 1);
    audio.m_S_CloseMem();
    EXPECT_EQ(audio.m_F_n_IsOpen(), 0);
}

TEST(CEnvObjBrowser, DriversPicturesAndSettings)
{
    // Declared outside the inner block because the driver still writes to it while env is being
    // destroyed.
    int deleted = 0;
    {
        CEnvObj env;
        EXPECT_FALSE(env.m_F_b_SetObjDevice(64, nullptr));
        auto *a = new CTestDevice(&deleted);
        EXPECT_TRUE(env.m_F_b_SetObjDevice(63, a));
        // Setting the same driver again must not release it, or the slot would keep a dangling
        // pointer.
        EXPECT_TRUE(env.m_F_b_SetObjDevice(63, a));
        EXPECT_EQ(deleted, 0);
        EXPECT_EQ(env.m_F_p_GetObjDevice(63), a);

        auto *img = new QImage(2, 2, QImage::Format_RGB32);
        env.m_S_SetStatArrayImage(img, 0);
        // One image now sits in two places, so replacing the one at 0 must not delete it.
        env.m_S_SetStatArrayImage(img, 8);
        env.m_S_SetStatArrayImage(new QImage, 0); // img stays held at 8
        EXPECT_EQ(env.m_S_GetConnectStatusBmp(8), img);
        EXPECT_EQ(env.m_S_GetConnectStatusBmp(9), nullptr);

        EXPECT_EQ(env.vm_nRtspPort, 554);
        EXPECT_EQ(env.vm_nLiveFlag, 1);
        env.m_S_SetHostName(QStringLiteral("viewer"));
        env.m_S_SetQorvID(42);
        EXPECT_EQ(env.m_F_s_GetHostName(), QStringLiteral("viewer"));
        EXPECT_EQ(env.m_F_n_GetQorvID(), 42u);
        EXPECT_EQ(env.m_F_p_GetPlaybackDecVideo(16, true), nullptr);

        QString text;
        EXPECT_EQ(env.m_F_n_LoadString(QStringLiteral("OK"), text, QStringLiteral("OK")), 2) << "no table: the default";
    }
    // The driver was set twice but is released once, by the end of env's scope.
    EXPECT_EQ(deleted, 1);
}

TEST(CEnvObjBrowser, LanguageResourceNamesAndIds)
{
    struct Case { const char *name; int id; };
    // Names match in either case, and an unknown or empty name falls back to 9008.
    const Case cases[] = {{"lang_english.xml", 9008}, {"LANG_TRADITIONAL_CHINESE.XML", 9009},
                          {"LANG_SIMPLIFIED_CHINESE.XML", 9010}, {"lang_klingon.xml", 9008}, {"", 9008}};
    for (const Case &c : cases)
        EXPECT_EQ(gLib_F_n_XmlNameToID(QString::fromLatin1(c.name)), c.id) << c.name;
    // The fallback works the other way too: 1 is not among the ids above and yields the English
    // name.
    EXPECT_EQ(gLib_F_s_XmlIDToName(1), QStringLiteral("lang_english.xml"));
    EXPECT_EQ(gLib_F_s_XmlIDToName(9010), QStringLiteral("lang_simplified_chinese.xml"));
    // A null table is refused even though 9008 itself can be loaded.
    EXPECT_FALSE(gLib_F_b_GetLangXml(9008, nullptr));
    CLangXML lang;
    EXPECT_FALSE(gLib_F_b_GetLangXml(1234, &lang)) << "no such resource";

    // The library carries the three documents itself.
    const std::pair<unsigned, QString> docs[] = {{9008, QStringLiteral("English")},
                                                 {9009, QString::fromUtf8("繁體中文")},
                                                 {9010, QString::fromUtf8("简体中文")}};
    for (const auto &[id, name] : docs)
    {
        CLangXML table;
        ASSERT_TRUE(gLib_F_b_GetLangXml(id, &table)) << id;
        QString text;
        table.m_F_n_GetLangStr(QStringLiteral("LanguageName"), text, QString());
        EXPECT_EQ(text, name) << id;
    }
}

TEST(CEnvObjBrowser, LanguageTextInEveryEncodingLoadsTheSameTexts)
{
    const QString doc = QStringLiteral("<root><LanguageName str=\"中文\"/><OK str=\"確定\"/></root>");
    QByteArray utf16("\xFF\xFE", 2);
    // The size counts 16-bit units, so it is doubled for bytes. They are appended in the machine's
    // own order, which fits the FF FE mark only on a little-endian machine.
    utf16.append(reinterpret_cast<const char *>(doc.utf16()), doc.size() * 2);
    const QByteArray utf8 = QByteArray("\xEF\xBB\xBF") + doc.toUtf8();
    // This text carries no byte order mark, so the decoder has to cope without one.
    const QByteArray plain = "<root><OK str=\"OK!\"/></root>";

    for (const QByteArray &data : {utf16, utf8})
    {
        CLangXML lang;
        ASSERT_TRUE(lang.vm_objXml.m_F_b_LoadXML(gLib_F_s_DecodeLangText(data)));
        QString text;
        // The default "OK" differs from the expected text, so a failed lookup cannot pass as a
        // success.
        lang.m_F_n_GetLangStr(QStringLiteral("OK"), text, QStringLiteral("OK"));
        EXPECT_EQ(text, QStringLiteral("確定"));
    }
    CLangXML lang;
    ASSERT_TRUE(lang.vm_objXml.m_F_b_LoadXML(gLib_F_s_DecodeLangText(plain)));
    QString text;
    lang.m_F_n_GetLangStr(QStringLiteral("OK"), text, QStringLiteral("OK"));
    EXPECT_EQ(text, QStringLiteral("OK!"));
}
