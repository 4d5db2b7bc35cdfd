#include "global/env/CLangXML.h"

#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <fstream>

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace
{
const char *kChinese = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<root>\n"
                       "  <LanguageName str=\"简体中文\"/>\n"
                       "  <OK str=\"确定\"/>\n"
                       "  <Cancel str=\"\"/>\n"
                       "  <Device str=\"设备\"><OK str=\"nested\"/></Device>\n"
                       "</root>\n";

class LangXml : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string path = m_dir.Path("lang_simplified_chinese.xml");
        std::ofstream(path, std::ios::binary) << kChinese;
        ASSERT_TRUE(m_lang.vm_objXml.m_F_b_LoadXMLFile(QString::fromStdString(path)));
    }

    QxTest::TempDir m_dir;
    CLangXML m_lang;
};
} // namespace

TEST_F(LangXml, LooksUpKeysWithEnglishDefault)
{
    QString text;
    EXPECT_EQ(m_lang.m_F_n_GetLangStr("OK", text, "OK"), 2);
    EXPECT_EQ(text, QString::fromUtf8("确定"));
    // Blanks around a key are no part of it.
    EXPECT_EQ(m_lang.m_F_n_GetLangStr("OK ", text, "OK"), 2);
    EXPECT_EQ(text, QString::fromUtf8("确定"));
    EXPECT_EQ(m_lang.m_F_n_GetLangStr("Exit", text, "Exit"), 4);
    EXPECT_EQ(text, "Exit");
    // An untranslated (empty) text shows the English document's text for the key.
    const std::string english = m_dir.Path("lang_english.xml");
    std::ofstream(english, std::ios::binary) << "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                                "<root><LanguageName str=\"English\"/><Cancel str=\"Cancel\"/></root>\n";
    CLangXML::s_S_SetEnglishFile(QString::fromStdString(english));
    EXPECT_EQ(m_lang.m_F_n_GetLangStr("Cancel", text, ""), 6);
    EXPECT_EQ(text, "Cancel");
    char16_t buf[8] = {};
    EXPECT_EQ(m_lang.m_F_n_GetLangStr("Cancel", buf, 8, nullptr), 6);
    EXPECT_EQ(QString::fromUtf16(buf), "Cancel");
    // Without an English text for it the empty text stays as the document says.
    CLangXML::s_S_SetEnglishFile(QString::fromStdString(m_dir.Path("none.xml")));
    EXPECT_EQ(m_lang.m_F_n_GetLangStr("Cancel", text, "Cancel"), 0);
    EXPECT_EQ(text, "");
    CLangXML::s_S_SetEnglishFile(QString());
    // Keys are element names, never XPath: nothing beyond the key's own element is reached.
    for (const char *key : {"Device/OK", "*[2]", "OK[1]", "", "Bad Key"})
    {
        EXPECT_EQ(m_lang.m_F_n_GetLangStr(key, text, "English"), 7) << key;
        EXPECT_EQ(text, "English") << key;
    }
}

TEST_F(LangXml, BufferForm)
{
    char16_t buf[8];
    std::fill(std::begin(buf), std::end(buf), u'#');
    EXPECT_EQ(m_lang.m_F_n_GetLangStr("OK", buf, 8, u"OK"), 2);
    EXPECT_EQ(QString::fromUtf16(buf), QString::fromUtf8("确定"));

    // Bounded by the size, always terminated.
    EXPECT_EQ(m_lang.m_F_n_GetLangStr("Missing", buf, 4, u"Settings"), 3);
    EXPECT_EQ(QString::fromUtf16(buf), "Set");

    // An empty result leaves the buffer as it was.
    std::fill(std::begin(buf), std::end(buf), u'#');
    EXPECT_EQ(m_lang.m_F_n_GetLangStr("Missing", buf, 8, u""), 0);
    EXPECT_EQ(m_lang.m_F_n_GetLangStr("Missing", buf, 8, nullptr), 0);
    EXPECT_EQ(buf[0], u'#');
    EXPECT_EQ(m_lang.m_F_n_GetLangStr("OK", nullptr, 8, u"OK"), 0);
    EXPECT_EQ(m_lang.m_F_n_GetLangStr("OK", buf, 0, u"OK"), 0);
    EXPECT_EQ(buf[0], u'#');
}

TEST(LangXmlNoDocument, EveryLookupGivesTheDefault)
{
    CLangXML lang;
    QString text = "old";
    EXPECT_EQ(lang.m_F_n_GetLangStr("OK", text, "OK"), 2);
    EXPECT_EQ(text, "OK");
    char16_t buf[4] = {u'#', u'#', u'#', u'#'};
    EXPECT_EQ(lang.m_F_n_GetLangStr("OK", buf, 4, u"OK"), 2);
    EXPECT_EQ(QString::fromUtf16(buf), "OK");

    // A document that does not parse behaves the same.
    EXPECT_FALSE(lang.vm_objXml.m_F_b_LoadXML("<root><OK str=\"x\"></root>"));
    EXPECT_EQ(lang.m_F_n_GetLangStr("OK", text, "OK"), 2);
    EXPECT_EQ(text, "OK");
}
