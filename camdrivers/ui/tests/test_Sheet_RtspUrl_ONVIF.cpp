// The one-page sheets of the RTSP-address and ONVIF drivers: what they show, what OK saves
// and that Cancel leaves the document as it was.

#include "camdrivers/ui/onvif/CSheet_AdvSettingBaseSheet_ONVIF.h"
#include "camdrivers/ui/rtspurl/CSheet_AdvSettingBaseSheet_RtspUrl.h"

#include "base/xml/CXmlObj.h"
#include "gui/buttons/CPngBtn.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace RtspOnvifSheetTests
{
    // D001 has a channel node C000, D002 has none, and a device 9 does not exist at all, so this
    // one text covers the three situations the sheets can open in.
    const char vs_szDoc[] = "<root><Device><D001 DevType=\"2\"><C000 Protocol=\"2\" MainStreamURL=\"rtsp://a/1\" "
                            "SecondStreamURL=\"rtsp://a/2\" EnableAudioRecord=\"1\" ProfileMainName=\"main\" "
                            "ProfileMainResolution=\"1920x1080\" ProfileSecondFPS=\"15\"/></D001><D002 DevType=\"2\"/>"
                            "</Device></root>";

    // Controls are looked up by their decimal ID as object name. The result is null when the name
    // or the type T does not match, for example when a combo box is asked for as a line edit.
    template <typename T> T *Get(QWidget *pl_pSheet, int vl_nID)
    {
        return pl_pSheet->findChild<T *>(QString::number(vl_nID));
    }

    TEST(RtspUrlSheet, ShowsAndSavesChannelZeroOnOk)
    {
        CXmlObj doc;
        ASSERT_TRUE(doc.m_F_b_LoadXML(QString::fromLatin1(vs_szDoc)));
        CSheet_AdvSettingBaseSheet_RtspUrl sheet(&doc, 1);
        sheet.show();
        QApplication::processEvents();
        // The stored Protocol "2" must appear as UDP. The reverse direction is tested below, where
        // choosing index 0 has to be saved as "0".
        EXPECT_EQ(Get<QComboBox>(&sheet, 3069)->currentText().toStdString(), "UDP");
        EXPECT_EQ(Get<QLineEdit>(&sheet, 3070)->text().toStdString(), "rtsp://a/1");
        EXPECT_EQ(Get<QLineEdit>(&sheet, 3073)->text().toStdString(), "rtsp://a/2");
        EXPECT_TRUE(Get<QCheckBox>(&sheet, 3072)->isChecked());
        Get<QComboBox>(&sheet, 3069)->setCurrentIndex(0);
        Get<QLineEdit>(&sheet, 3070)->setText(QStringLiteral("rtsp://b/main"));
        Get<QCheckBox>(&sheet, 3072)->setChecked(false);
        sheet.m_F_p_OkButton()->click();
        EXPECT_EQ(sheet.result(), 1);
        const QString node = QStringLiteral("/root/Device/D001/C000");
        EXPECT_EQ(doc.m_F_s_GetValue(node, QStringLiteral("Protocol")).toStdString(), "0");
        EXPECT_EQ(doc.m_F_s_GetValue(node, QStringLiteral("MainStreamURL")).toStdString(), "rtsp://b/main");
        // The second address was not edited, so OK has to keep its stored value while the fields
        // around it change.
        EXPECT_EQ(doc.m_F_s_GetValue(node, QStringLiteral("SecondStreamURL")).toStdString(), "rtsp://a/2");
        EXPECT_EQ(doc.m_F_s_GetValue(node, QStringLiteral("EnableAudioRecord")).toStdString(), "0");
    }

    TEST(RtspUrlSheet, CancelLeavesTheDocumentByteIdentical)
    {
        for (int dev : {1, 2, 9}) // with a channel node, without one, without a device node
        {
            SCOPED_TRACE(dev);
            CXmlObj doc;
            ASSERT_TRUE(doc.m_F_b_LoadXML(QString::fromLatin1(vs_szDoc)));
            // The reference text comes from the loaded document and not from vs_szDoc, so
            // differences in how the XML is written out do not count as changes.
            const QString before = doc.m_F_s_GetXML();
            CSheet_AdvSettingBaseSheet_RtspUrl sheet(&doc, dev);
            sheet.show();
            QApplication::processEvents();
            if (dev != 1)
            {
                // No channel node: TCP, empty addresses, unchecked.
                EXPECT_EQ(Get<QComboBox>(&sheet, 3069)->currentText().toStdString(), "TCP");
                EXPECT_TRUE(Get<QLineEdit>(&sheet, 3070)->text().isEmpty());
                EXPECT_FALSE(Get<QCheckBox>(&sheet, 3072)->isChecked());
            }
            // The edit gives Cancel something to discard. Without it, a Cancel that saved the
            // fields could go unnoticed for device 1, whose node already holds the shown values.
            Get<QLineEdit>(&sheet, 3070)->setText(QStringLiteral("rtsp://changed"));
            sheet.m_F_p_CancelButton()->click();
            // Cancel ends with 2, not with Qt's own Rejected value, which is 0.
            EXPECT_EQ(sheet.result(), 2);
            // For devices 2 and 9 this also proves that opening the sheet does not create the
            // missing nodes.
            EXPECT_EQ(doc.m_F_s_GetXML(), before);
        }
    }

    TEST(OnvifSheet, ShowsTheChosenProfilesReadOnly)
    {
        CXmlObj doc;
        ASSERT_TRUE(doc.m_F_b_LoadXML(QString::fromLatin1(vs_szDoc)));
        const QString before = doc.m_F_s_GetXML();
        CSheet_AdvSettingBaseSheet_ONVIF sheet(&doc, 1);
        sheet.show();
        QApplication::processEvents();
        // The fixture stores three profile values, for the first three rows. The last two rows are
        // fields without a stored value, which must stay empty.
        const struct
        {
            int id;
            const char *text;
        } cases[] = {{3083, "main"}, {3084, "1920x1080"}, {3095, "15"}, {3093, ""}, {3097, ""}};
        for (const auto &c : cases)
        {
            auto *edit = Get<QLineEdit>(&sheet, c.id);
            // This has to be an ASSERT because the next lines dereference the pointer.
            ASSERT_NE(edit, nullptr) << c.id;
            EXPECT_EQ(edit->text().toStdString(), c.text) << c.id;
            EXPECT_TRUE(edit->isReadOnly());
        }
        sheet.m_F_p_OkButton()->click();
        EXPECT_EQ(sheet.result(), 1);
        EXPECT_EQ(doc.m_F_s_GetXML(), before);
    }
}
