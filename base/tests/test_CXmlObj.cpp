/*
 * Exercises an XML document object addressed by slash-separated paths: reads with fallbacks,
 * writes that create missing elements, copying, renaming and removing, selections, and loading and
 * saving files. Most tests parse a short literal document, act on it and then compare child keys
 * or the serialised text, so an unwanted side effect shows as well as a wrong return value. The
 * file tests work in a temporary folder, and one saves from a child process because it lowers a
 * process-wide limit. The closing tests put one object under several threads and under a very deep
 * document.
 */
#include "base/xml/CXmlObj.h"

#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <QFile>

#include <pugixml.hpp>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include <csignal>
#include <pthread.h>
#include <sys/resource.h>

// Readable failure messages for QString comparisons.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace
{
using QxTest::ReadFile;

void WriteFile(const std::string &path, const std::string &data)
{
    // Binary mode keeps byte order marks and encoded bytes as given, and the temporary stream
    // closes at the end of the statement, so the file is complete before a test loads it.
    std::ofstream(path, std::ios::binary) << data;
}

QString Q(const std::string &s)
{
    return QString::fromStdString(s);
}

QStringList ChildKeys(const CXmlObj &xml, const QString &path)
{
    // Must start empty, since m_F_n_GetChildKey appends to the list it is given.
    QStringList keys;
    xml.m_F_n_GetChildKey(path, keys);
    return keys;
}
} // namespace

// ---- values and the path rules ----

struct IntCase
{
    const char *path;
    const char *attr;
    // Chosen to differ from the stored number, so a real read can be told from a fallback: Port
    // with default 554 has to give 80.
    LONG def;
    LONG expected;
};

// Empty on purpose: it just ties the IntCase parameter type to the TEST_P below.
class XmlIntValue : public ::testing::TestWithParam<IntCase>
{
};

TEST_P(XmlIntValue, ReadsThroughThePathRules)
{
    CXmlObj xml;
    // Neg has a leading blank and a trailing letter, and Big does not fit 32 bits, to probe the
    // number conversion; D002 can be reached by name, by position or by its Name attribute.
    ASSERT_TRUE(xml.m_F_b_LoadXML(
        "<root ver=\"2\"><System Port=\"80\" Empty=\"\" Text=\"abc\" Neg=\" -12x\" Big=\"99999999999\"/>"
        "<Device><D001 Name=\"first\"/><D002 Name=\"second\" Port=\"8080\"/></Device></root>"));
    const IntCase &c = GetParam();
    EXPECT_EQ(xml.m_F_n_GetValueInt(c.path, c.attr, c.def), c.expected) << c.path << " @" << c.attr;
}

// Big saturates rather than wraps: 99999999999 is above 2147483647, so the result is INT32_MAX.
// Text gives 0 and not the default 7, because the attribute is there and not empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, XmlIntValue,
    ::testing::Values(IntCase{"/root/System", "Port", 554, 80}, IntCase{"/root/System", "Http", 554, 554},
                      IntCase{"/root/Nothing", "Port", 554, 554},
                      // The first step names the document element, whatever it says.
                      IntCase{"/cfg/System", "Port", 554, 80}, IntCase{"System", "Port", 554, 80},
                      // An empty attribute gives the caller's default, not 0.
                      IntCase{"/root/System", "Empty", 7, 7},
                      // Text is converted like the C run-time: leading number or 0.
                      IntCase{"/root/System", "Text", 7, 0}, IntCase{"/root/System", "Neg", 7, -12},
                      IntCase{"/root/System", "Big", 0, INT32_MAX},
                      // "/root/" is the document element; "/root" alone is absolute XPath.
                      IntCase{"/root/", "ver", 0, 2}, IntCase{"/root", "ver", 0, 2},
                      IntCase{"/other", "ver", 5, 5},
                      // Developer paths may carry XPath predicates.
                      IntCase{"/root/Device/*[@Name='second']", "Port", 0, 8080},
                      IntCase{"/root/Device/*[2]", "Port", 0, 8080}));

TEST(XmlObj, GetValueLengthsAndDefaults)
{
    CXmlObj xml;
    ASSERT_TRUE(xml.m_F_b_LoadXML("<root><System Text=\"abc\" Empty=\"\"/></root>"));
    QString v;
    // The return value is the length of the text delivered, here 3 for "abc".
    EXPECT_EQ(xml.m_F_n_GetValue("/root/System", "Text", v, "default"), 3);
    EXPECT_EQ(v, "abc");
    // On an existing element a missing attribute counts the default's length, 7 for "default"; on
    // a missing element, as with /root/Nothing below, the default is still delivered but the
    // result is 0.
    EXPECT_EQ(xml.m_F_n_GetValue("/root/System", "Missing", v, "default"), 7);
    EXPECT_EQ(v, "default");
    // Here an empty attribute is a value of its own and beats the default, unlike in the integer
    // reader, which falls back to the caller's default.
    EXPECT_EQ(xml.m_F_n_GetValue("/root/System", "Empty", v, "default"), 0);
    EXPECT_EQ(v, "");
    EXPECT_EQ(xml.m_F_n_GetValue("/root/Nothing", "Text", v, "default"), 0);
    EXPECT_EQ(v, "default");
    EXPECT_EQ(xml.m_F_n_GetValue("", "Text", v, "d"), 0);
    EXPECT_EQ(v, "d");
    EXPECT_EQ(xml.m_F_s_GetValue("/root/System", "Text", "x"), "abc");
    // Reading never creates elements.
    EXPECT_EQ(ChildKeys(xml, "/root/"), QStringList{"System"});
}

TEST(XmlObj, SetValueCreatesMissingElementsInOrder)
{
    CXmlObj xml;
    ASSERT_TRUE(xml.m_F_b_LoadXML("<root><First/></root>"));
    // One call has to build three missing levels, and Device must land behind the existing First.
    ASSERT_TRUE(xml.m_F_b_SetValue("/root/Device/D003/C000", "Name", "Cam"));
    EXPECT_EQ(ChildKeys(xml, "/root/"), (QStringList{"First", "Device"}));
    EXPECT_EQ(ChildKeys(xml, "/root/Device"), QStringList{"D003"});
    EXPECT_EQ(ChildKeys(xml, "/root/Device/D003"), QStringList{"C000"});
    EXPECT_EQ(xml.m_F_s_GetValue("/root/Device/D003/C000", "Name"), "Cam");

    // A second write changes only the value; other spellings address the same element.
    QString before = xml.m_F_s_GetXML();
    ASSERT_TRUE(xml.m_F_b_SetValue("/cfg/Device/D003/C000", "Name", "Cam2"));
    // Comparing the whole serialised text with one replacement in the old text shows that no
    // second element or attribute appeared under the other spelling of the path.
    EXPECT_EQ(xml.m_F_s_GetXML(), before.replace("\"Cam\"", "\"Cam2\""));
    // This spelling leaves out the document element altogether, and the number is stored as the
    // text "-5".
    ASSERT_TRUE(xml.m_F_b_SetValue("Device/D003/C000", "Port", -5));
    EXPECT_EQ(xml.m_F_s_GetValue("/root/Device/D003/C000", "Name"), "Cam2");
    EXPECT_EQ(xml.m_F_s_GetValue("/root/Device/D003/C000", "Port"), "-5");
    EXPECT_EQ(ChildKeys(xml, "/root/Device/D003"), QStringList{"C000"});

    // An empty attribute name changes nothing.
    const QString now = xml.m_F_s_GetXML();
    // D009 does not exist, so an element created before the name check would show up in the
    // comparison that follows.
    EXPECT_FALSE(xml.m_F_b_SetValue("/root/Device/D009", "", "x"));
    EXPECT_EQ(xml.m_F_s_GetXML(), now);
}

TEST(XmlObj, DocumentWithoutElementGetsRoot)
{
    CXmlObj xml;
    ASSERT_TRUE(xml.m_F_b_LoadXML("<root/>"));
    auto doc = xml.m_F_p_GetDOC();
    ASSERT_TRUE(doc);
    doc->reset(); // callers holding the DOM may leave it empty
    // The document has no element at this point, so the read must give the default. By the time
    // the text is taken an empty root is back; the test does not tell which of the two calls
    // supplied it.
    EXPECT_EQ(xml.m_F_n_GetValueInt("/root/A", "x", 4), 4);
    EXPECT_EQ(xml.m_F_s_GetXML(), "<root/>");
}

// Text that could smuggle XPath into a structural operation, or could not be saved as
// XML, is refused without touching the document.
TEST(XmlObj, BadPathsNamesAndValuesFailWithoutChange)
{
    CXmlObj xml;
    ASSERT_TRUE(xml.m_F_b_LoadXML("<root><Device><D001 Name=\"a\"><C000/></D001></Device><Group/></root>"));
    // Snapshot for the single comparison near the end, which covers the refused calls in between;
    // an operation that succeeds and changes the document must not be put among them.
    const QString before = xml.m_F_s_GetXML();
    QString v;
    QStringList keys;

    EXPECT_FALSE(xml.m_F_b_SetValue("/root/Device[", "a", "b"));
    // A predicate can find an element but not describe a new one, so a write to a missing element
    // through a predicate fails.
    EXPECT_FALSE(xml.m_F_b_SetValue("/root/Device/D009[@x='1']", "a", "b"));
    // Malformed paths must not leave the steps in front of the fault behind.
    EXPECT_FALSE(xml.m_F_b_SetValue("/root/New/D[", "a", "b"));
    EXPECT_FALSE(xml.m_F_b_SetValue("/root/New/", "a", "b"));
    // m_F_n_GetText normally creates the element it is asked for, so the path has to be checked as
    // a whole before New is made.
    EXPECT_EQ(xml.m_F_n_GetText("/root/New/D[", v, "t"), 0);
    EXPECT_FALSE(xml.m_F_b_AddNods("/root/New/(", "A"));
    EXPECT_FALSE(xml.m_F_b_SetValue("/root/Bad Name", "a", "b"));
    EXPECT_FALSE(xml.m_F_b_SetValue("/root/1st", "a", "b"));
    EXPECT_FALSE(xml.m_F_b_SetValue("/root/Device/D001", "bad name", "b"));
    // U+0001 is not a legal XML 1.0 character, even when escaped.
    EXPECT_FALSE(xml.m_F_b_SetValue("/root/Device/D001", "Name", QString("a") + QChar(0x01)));
    // 0xD800 is half of a surrogate pair; on its own it is no character and has no valid UTF-8
    // form.
    EXPECT_FALSE(xml.m_F_b_SetValue("/root/Device/D001", "Name", QString(QChar(0xD800))));
    EXPECT_EQ(xml.m_F_n_SetText("/root/Device/D001", QString(QChar(0x1F))), 0);
    EXPECT_EQ(xml.m_F_n_GetValue("/root/Device[", "Name", v, "def"), 0);
    EXPECT_EQ(v, "def");
    EXPECT_EQ(xml.m_F_n_GetValueInt("/root/)(", "Name", 9), 9);
    EXPECT_EQ(xml.m_F_n_GetValueInt("/root/count(*)", "Name", 9), 9);
    EXPECT_EQ(xml.m_F_n_GetText("/root/[", v, "t"), 0);
    EXPECT_EQ(xml.m_F_n_GetChildKey("/root/[", keys), 0);
    // Selecting creates missing elements too, so a broken last step must not leave anything behind
    // in Group.
    EXPECT_EQ(xml.m_F_n_SelectChildNodes("/root/Group/G[1"), 0);
    EXPECT_TRUE(xml.m_S_SelectNodesByKey("//[").isEmpty());

    // The element operations take a plain name, not a path. An index, a wildcard, a slash, a
    // prefix, an empty name, a parent step or an expression could otherwise reach other elements
    // than the caller meant.
    for (const QString &name : {QString("D001[1]"), QString("*"), QString("a/b"), QString("x:y"), QString(""),
                                QString("..") , QString("D001 or 1=1")})
    {
        EXPECT_FALSE(xml.m_F_b_AddNods("/root/Device", name)) << name.toStdString();
        EXPECT_FALSE(xml.m_F_b_RemoveNods("/root/Device", name)) << name.toStdString();
        EXPECT_FALSE(xml.m_F_b_CopyNods("/root/Device", "D001", "/root/Device", name)) << name.toStdString();
        // A bad source name is an error, whereas a valid name that is merely missing is accepted
        // and gives an empty destination, as the copy test shows.
        EXPECT_FALSE(xml.m_F_b_CopyNods("/root/Device", name, "/root/Device", "D002")) << name.toStdString();
        EXPECT_FALSE(xml.m_F_b_RenameNods("/root/Device", "D001", name)) << name.toStdString();
    }
    EXPECT_EQ(xml.m_F_s_GetXML(), before);

    // Non-ASCII names are valid XML names.
    EXPECT_TRUE(CXmlObj::s_F_b_IsValidName(QString::fromUtf8("Kamera_Ü.1-東")));
}

TEST(XmlObj, NotLoadedAnswersDefaultsAndCreatesNothing)
{
    CXmlObj xml;
    // The end tag of root meets the still open System, so parsing fails and the object has to stay
    // closed.
    EXPECT_FALSE(xml.m_F_b_LoadXML("<root><System Port=\"80\"></root>")); // never closed
    EXPECT_FALSE(xml.m_F_b_IsOpen());
    QString v;
    QStringList keys;
    EXPECT_EQ(xml.m_F_n_GetValueInt("/root/System", "Port", 554), 554);
    // Returns 0 although the default "d" has one character: without a document the length is not
    // counted, but the default is still delivered.
    EXPECT_EQ(xml.m_F_n_GetValue("/root/System", "Port", v, "d"), 0);
    EXPECT_EQ(v, "d");
    EXPECT_FALSE(xml.m_F_b_SetValue("/root/System", "Port", 1));
    EXPECT_EQ(xml.m_F_n_GetText("/root/System", v, "t"), 0);
    EXPECT_EQ(xml.m_F_n_SetText("/root/System", "t"), 0);
    EXPECT_FALSE(xml.m_F_b_AddNods("/root", "A"));
    EXPECT_EQ(xml.m_F_n_GetChildKey("/root/", keys), 0);
    EXPECT_EQ(xml.m_F_n_SelectChildNodes("/root/"), 0);
    EXPECT_TRUE(xml.m_S_SelectNodesByKey("/root").isEmpty());
    EXPECT_TRUE(xml.m_F_s_GetXML().isEmpty());
    EXPECT_EQ(xml.m_F_n_GetXML_Length(), 0);
    EXPECT_FALSE(xml.m_F_p_GetDOC());
    EXPECT_FALSE(xml.m_F_b_Save("/tmp/never-written.xml"));

    // A failed load does not spoil the object; it can be loaded afterwards, and after closing it
    // answers with defaults again.
    ASSERT_TRUE(xml.m_F_b_LoadXML("<root/>"));
    EXPECT_TRUE(xml.m_F_b_Close());
    EXPECT_FALSE(xml.m_F_b_IsOpen());
    EXPECT_EQ(xml.m_F_n_GetValueInt("/root/System", "Port", 3), 3);
}

TEST(XmlObj, TextContent)
{
    CXmlObj xml;
    ASSERT_TRUE(xml.m_F_b_LoadXML("<root><Note>hello <b>big</b> world</Note></root>"));
    QString v;
    // The text of nested elements is joined in document order: 5 + 1 + 3 + 1 + 5 = 15 characters.
    EXPECT_EQ(xml.m_F_n_GetText("/root/Note", v, "d"), 15);
    EXPECT_EQ(v, "hello big world");
    // GetText creates the element it is asked for.
    EXPECT_EQ(xml.m_F_n_GetText("/root/New/Leaf", v, "d"), 0);
    // The default is not used, because the element exists by now and its text is empty.
    EXPECT_EQ(v, "");
    EXPECT_EQ(ChildKeys(xml, "/root/New"), QStringList{"Leaf"});
    EXPECT_EQ(xml.m_F_n_GetText("", v, "d"), 0);
    EXPECT_EQ(v, "d");

    // Setting the text replaces the whole content, so the nested b element goes and one text node
    // remains.
    EXPECT_EQ(xml.m_F_n_SetText("/root/Note", "a < b & c"), 1);
    EXPECT_EQ(ChildKeys(xml, "/root/Note"), QStringList{"#text"});
    // The length counts the characters themselves, 9, and not the escaped form written to the
    // file.
    EXPECT_EQ(xml.m_F_n_GetText("/root/Note", v), 9);
    EXPECT_EQ(v, "a < b & c");
    EXPECT_EQ(xml.m_F_n_SetText("", "x"), 0);
}

// ---- element operations ----

TEST(XmlObj, AddAndRemove)
{
    CXmlObj xml;
    ASSERT_TRUE(xml.m_F_b_LoadXML("<root/>"));
    // The missing parent Device is created along the way.
    EXPECT_TRUE(xml.m_F_b_AddNods("/root/Device", "D005"));
    const QString once = xml.m_F_s_GetXML();
    // Adding an existing name reports success but must not make a twin; the unchanged text proves
    // it.
    EXPECT_TRUE(xml.m_F_b_AddNods("/root/Device", "D005"));
    EXPECT_EQ(xml.m_F_s_GetXML(), once);
    EXPECT_EQ(ChildKeys(xml, "/root/Device"), QStringList{"D005"});
    // An empty parent path stands for the document element.
    EXPECT_TRUE(xml.m_F_b_AddNods("", "Top"));
    EXPECT_EQ(ChildKeys(xml, "/root/"), (QStringList{"Device", "Top"}));

    // Removal differs from adding: a missing element or parent is a failure, and nothing is
    // created on the way to it.
    EXPECT_FALSE(xml.m_F_b_RemoveNods("/root/Device", "D006"));
    EXPECT_FALSE(xml.m_F_b_RemoveNods("/root/Missing", "D005"));
    EXPECT_FALSE(xml.m_F_b_RemoveNods("", "D005"));
    EXPECT_EQ(ChildKeys(xml, "/root/"), (QStringList{"Device", "Top"})); // nothing created
    EXPECT_TRUE(xml.m_F_b_RemoveNods("/root/Device", "D005"));
    EXPECT_TRUE(ChildKeys(xml, "/root/Device").isEmpty());
}

TEST(XmlObj, CopyReplacesDestinationWithExactCopy)
{
    CXmlObj xml;
    // The source mixes attributes, nested levels, repeated names and loose text, so a copy that
    // drops or reorders any of these is noticed.
    ASSERT_TRUE(xml.m_F_b_LoadXML("<root><Device>"
                                  "<D001><C000 Name=\"cam\" Fps=\"25\"><Motion On=\"1\"><W0 X=\"3\"/></Motion>"
                                  "<Dup n=\"1\"/><Dup n=\"2\"/>note</C000></D001>"
                                  "<D002><C003 Old=\"x\" Name=\"old\"><Stale/></C003><C004/></D002>"
                                  "</Device></root>"));
    ASSERT_TRUE(xml.m_F_b_CopyNods("/root/Device/D001", "C000", "/root/Device/D002", "C003"));
    // The old C003 is removed and the copy appended at the end, which is why C004 now comes first.
    EXPECT_EQ(ChildKeys(xml, "/root/Device/D002"), (QStringList{"C004", "C003"}));
    EXPECT_EQ(ChildKeys(xml, "/root/Device/D002/C003"), (QStringList{"Motion", "Dup", "Dup", "#text"}));
    // Replacing is not merging: the attribute Old and the child Stale belong to the former C003
    // and must be gone.
    EXPECT_EQ(xml.m_F_s_GetValue("/root/Device/D002/C003", "Old", "none"), "none");
    EXPECT_EQ(xml.m_F_s_GetValue("/root/Device/D002/C003", "Name"), "cam");
    EXPECT_EQ(xml.m_F_n_GetValueInt("/root/Device/D002/C003/Motion/W0", "X", 0), 3);
    // The repeated Dup elements must keep their order; the second one still carries n = 2.
    EXPECT_EQ(xml.m_F_n_GetValueInt("/root/Device/D002/C003/Dup[2]", "n", 0), 2);
    // The source is untouched.
    EXPECT_EQ(xml.m_F_s_GetValue("/root/Device/D001/C000", "Fps"), "25");

    // A missing source leaves an empty destination.
    ASSERT_TRUE(xml.m_F_b_CopyNods("/root/Device/D001", "C063", "/root/Device/D002", "C004"));
    EXPECT_TRUE(ChildKeys(xml, "/root/Device/D002/C004").isEmpty());
    EXPECT_EQ(ChildKeys(xml, "/root/Device/D002"), (QStringList{"C003", "C004"}));

    // Copying an element into itself keeps the data.
    ASSERT_TRUE(xml.m_F_b_CopyNods("/root/Device", "D001", "/root/Device/D001", "Backup"));
    // The destination lies inside the source, so the copy must be taken from D001 as it was, not
    // from one that is growing while it is read.
    EXPECT_EQ(xml.m_F_s_GetValue("/root/Device/D001/Backup/C000", "Name"), "cam");
    // Now the source lies inside the element being replaced. Removing D001 before Backup has been
    // copied would destroy the data.
    ASSERT_TRUE(xml.m_F_b_CopyNods("/root/Device/D001", "Backup", "/root/Device", "D001"));
    EXPECT_EQ(xml.m_F_s_GetValue("/root/Device/D001/C000", "Name"), "cam");

    // Missing parents are not created.
    EXPECT_FALSE(xml.m_F_b_CopyNods("/root/Device/D009", "C000", "/root/Device/D002", "C000"));
    EXPECT_FALSE(xml.m_F_b_CopyNods("/root/Device/D001", "C000", "/root/Device/D009", "C000"));
    // D001 stands last because the copy just above replaced it and appended the new one.
    EXPECT_EQ(ChildKeys(xml, "/root/Device"), (QStringList{"D002", "D001"}));
}

TEST(XmlObj, RenameKeepsContentAndMovesLast)
{
    CXmlObj xml;
    ASSERT_TRUE(xml.m_F_b_LoadXML("<root><Group>"
                                  "<G001 Name=\"lobby\"><Ch000 Dev=\"1\"/>text<Ch001 Dev=\"2\"/></G001>"
                                  "<G002/><G004 Name=\"old\"/></Group></root>"));
    // G004 already exists, so renaming onto it drops the old one; the renamed element is then the
    // last child, behind G002.
    ASSERT_TRUE(xml.m_F_b_RenameNods("/root/Group", "G001", "G004"));
    EXPECT_EQ(ChildKeys(xml, "/root/Group"), (QStringList{"G002", "G004"}));
    EXPECT_EQ(xml.m_F_s_GetValue("/root/Group/G004", "Name"), "lobby");
    EXPECT_EQ(ChildKeys(xml, "/root/Group/G004"), (QStringList{"Ch000", "#text", "Ch001"}));

    // The same name keeps the element and its content.
    ASSERT_TRUE(xml.m_F_b_RenameNods("/root/Group", "G002", "G002"));
    // Renaming to the same name still moves the element to the end. An implementation that clears
    // the target name first would delete its own source here.
    EXPECT_EQ(ChildKeys(xml, "/root/Group"), (QStringList{"G004", "G002"}));
    ASSERT_TRUE(xml.m_F_b_RenameNods("/root/Group", "G004", "G004"));
    EXPECT_EQ(xml.m_F_s_GetValue("/root/Group/G004", "Name"), "lobby");

    // A missing old element leaves an empty new one; a missing parent fails.
    ASSERT_TRUE(xml.m_F_b_RenameNods("/root/Group", "G009", "G010"));
    EXPECT_EQ(ChildKeys(xml, "/root/Group"), (QStringList{"G002", "G004", "G010"}));
    EXPECT_FALSE(xml.m_F_b_RenameNods("/root/Nothing", "G001", "G002"));
    EXPECT_EQ(ChildKeys(xml, "/root/"), QStringList{"Group"});
}

TEST(XmlObj, ChildKeysAndSelection)
{
    CXmlObj xml;
    ASSERT_TRUE(xml.m_F_b_LoadXML("<root><User><A Name=\"x\" Lvl=\"\"/><!-- c --><B/><C Name=\"zed\"/></User></root>"));
    // The list is filled beforehand to show that keys are appended and that the result is the size
    // of the whole list: 2 + 4 = 6.
    QStringList keys{"one", "two"};
    EXPECT_EQ(xml.m_F_n_GetChildKey("/root/User", keys), 6);
    EXPECT_EQ(keys, (QStringList{"one", "two", "A", "#comment", "B", "C"}));
    EXPECT_EQ(xml.m_F_n_GetChildKey("/root/Nobody", keys), 0);

    QString value = "stale", name = "keep";
    EXPECT_EQ(xml.m_F_n_GetSelectedChildItemAttr(0, "Name", value, name), 0); // no selection yet
    // Three and not four: the comment node is listed by m_F_n_GetChildKey but not selected, so
    // index 1 is B.
    ASSERT_EQ(xml.m_F_n_SelectChildNodes("/root/User"), 3);
    EXPECT_EQ(xml.m_F_n_GetSelectedChildItemAttr(3, "Name", value, name), 0);
    // The failed calls so far have emptied value but left name alone, so a caller cannot take a
    // stale value for a result.
    EXPECT_EQ(name, "keep");
    EXPECT_EQ(value, "");
    EXPECT_EQ(xml.m_F_n_GetSelectedChildItemAttr(-1, "Name", value, name), 0);
    // The result is the length of the attribute's text, 1 for "x", and not a success flag.
    EXPECT_EQ(xml.m_F_n_GetSelectedChildItemAttr(0, "Name", value, name), 1);
    EXPECT_EQ(name, "A");
    EXPECT_EQ(value, "x");
    // A result of 0 can also mean a valid index whose attribute is missing; name is filled in that
    // case, here with B.
    EXPECT_EQ(xml.m_F_n_GetSelectedChildItemAttr(1, "Name", value, name), 0);
    EXPECT_EQ(name, "B");
    EXPECT_EQ(xml.m_F_n_GetSelectedChildItemAttr(2, "Name", value, name), 3);
    EXPECT_EQ(value, "zed");

    // The selection survives changes to the document, and is gone with it.
    ASSERT_TRUE(xml.m_F_b_RemoveNods("/root/User", "C"));
    // C has left the document, yet its attribute is still readable, so the selection must not
    // depend on the element staying in the tree.
    EXPECT_EQ(xml.m_F_n_GetSelectedChildItemAttr(2, "Name", value, name), 3);
    ASSERT_TRUE(xml.m_F_b_Close());
    EXPECT_EQ(xml.m_F_n_GetSelectedChildItemAttr(2, "Name", value, name), 0);

    // Selecting a missing element creates it.
    ASSERT_TRUE(xml.m_F_b_LoadXML("<root/>"));
    // The count is 0 because the element was just made and has no children.
    EXPECT_EQ(xml.m_F_n_SelectChildNodes("/root/IOBox"), 0);
    EXPECT_EQ(ChildKeys(xml, "/root/"), QStringList{"IOBox"});
}

TEST(XmlObj, SelectNodesByKeyAndNodeReaders)
{
    CXmlObj xml;
    ASSERT_TRUE(xml.m_F_b_LoadXML("<root><Device><D001 Port=\"80\" Empty=\"\"/><D002 Port=\"81\"/></Device></root>"));
    // The union matches two elements and two Port attributes; the size of 2 shows that attributes
    // are left out of the result.
    const auto nodes = xml.m_S_SelectNodesByKey("/root/Device/*|//@Port");
    ASSERT_EQ(nodes.size(), 2);
    EXPECT_EQ(nodes[0].name, "D001");
    EXPECT_EQ(CXmlObj::s_F_n_GetNodeValInt(nodes[1], "Port", -1), 81);
    // The node reader turns an empty attribute into 0, while m_F_n_GetValueInt gives the default
    // -1 for the same attribute two lines down. The two are not interchangeable.
    EXPECT_EQ(CXmlObj::s_F_n_GetNodeValInt(nodes[0], "Empty", -1), 0);
    EXPECT_EQ(CXmlObj::s_F_n_GetNodeValInt(nodes[0], "Missing", -1), -1);
    EXPECT_EQ(xml.m_F_n_GetValueInt("/root/Device/D001", "Empty", -1), -1);
    QString v;
    CXmlObj::s_S_GetNodeVal(nodes[0], "Port", v, "d");
    EXPECT_EQ(v, "80");
    CXmlObj::s_S_GetNodeVal(nodes[0], "Missing", v, "d");
    EXPECT_EQ(v, "d");
}

// ---- files ----

TEST(XmlObj, ConfigurationRoundTripThroughFile)
{
    QxTest::TempDir dir;
    const QString path = Q(dir.Path("system.xml"));
    // Quotes, an ampersand and angle brackets need escaping, and the emoji takes two UTF-16 units.
    // Tab and line break must be written as character references, since a parser turns raw ones in
    // an attribute into spaces.
    const QString name = QString::fromUtf8("Kamera \"Süd\" & <東京> 😀\tline1\nline2");
    {
        CXmlObj xml;
        ASSERT_TRUE(xml.m_F_b_LoadXML("<root></root>"));
        for (int d = 0; d < 4; ++d)
            for (int c = 0; c < 3; ++c)
            {
                // Pads the numbers to three digits, so d = 3 and c = 2 give
                // /root/Device/D003/C002, whose Port is -32.
                const QString p = QString("/root/Device/D%1/C%2").arg(d, 3, 10, QChar('0')).arg(c, 3, 10, QChar('0'));
                ASSERT_TRUE(xml.m_F_b_SetValue(p, "Name", name + QString::number(d * 10 + c)));
                ASSERT_TRUE(xml.m_F_b_SetValue(p, "Port", -(d * 10 + c)));
            }
        ASSERT_EQ(xml.m_F_n_SetText("/root/Notification/SMTP", QString::fromUtf8("Grüße")), 1);
        EXPECT_FALSE(xml.m_F_b_Save()); // parsed from text: no address to save back to
        ASSERT_TRUE(xml.m_F_b_Save(path));
    }
    {
        // A fresh object, so what is read can come only from the file.
        CXmlObj xml;
        ASSERT_TRUE(xml.m_F_b_LoadXMLFile(path));
        for (int d = 0; d < 4; ++d)
            for (int c = 0; c < 3; ++c)
            {
                const QString p = QString("/root/Device/D%1/C%2").arg(d, 3, 10, QChar('0')).arg(c, 3, 10, QChar('0'));
                EXPECT_EQ(xml.m_F_s_GetValue(p, "Name"), name + QString::number(d * 10 + c));
                // The default 1 cannot be a stored value, as the ports run from 0 down to -32; a
                // lost Port therefore shows even for D000/C000.
                EXPECT_EQ(xml.m_F_n_GetValueInt(p, "Port", 1), -(d * 10 + c));
            }
        QString text;
        xml.m_F_n_GetText("/root/Notification/SMTP", text);
        EXPECT_EQ(text, QString::fromUtf8("Grüße"));
        // An empty path writes back to the loaded file.
        ASSERT_TRUE(xml.m_F_b_SetValue("/root/System", "Lang", QString::fromUtf8("中文")));
        ASSERT_TRUE(xml.m_F_b_Save());
    }
    CXmlObj again;
    ASSERT_TRUE(again.m_F_b_LoadXMLFile(path));
    EXPECT_EQ(again.m_F_s_GetValue("/root/System", "Lang"), QString::fromUtf8("中文"));
    // The file is UTF-8 and nothing but the file is left in the folder.
    EXPECT_NE(ReadFile(dir.Path("system.xml")).find("中文"), std::string::npos);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

struct EncodedFile
{
    const char *label;
    std::string bytes;
};

TEST(XmlObj, LoadsFilesInTheirOwnEncoding)
{
    QxTest::TempDir dir;
    // The explicit length of 48 is needed because every second byte after the mark is zero: 2
    // bytes of mark plus 23 characters of 2 bytes.
    const std::string utf16le("\xFF\xFE<\0r\0o\0o\0t\0>\0<\0A\0 \0v\0=\0\"\0\xE9\0\"\0/\0>\0<\0/\0r\0o\0o\0t\0>\0", 48);
    const EncodedFile files[] = {
        {"utf-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><A v=\"\xC3\xA9\"/></root>"},
        {"utf-8 bom", "\xEF\xBB\xBF<root><A v=\"\xC3\xA9\"/></root>"},
        {"utf-16le bom", utf16le},
        {"latin-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><root><A v=\"\xE9\"/></root>"},
    };
    for (const EncodedFile &f : files)
    {
        const std::string path = dir.Path("f.xml");
        WriteFile(path, f.bytes);
        CXmlObj xml;
        ASSERT_TRUE(xml.m_F_b_LoadXMLFile(Q(path))) << f.label;
        // The same letter, U+00E9, arrives as C3 A9 in UTF-8, as E9 00 in UTF-16 and as E9 in
        // Latin-1, and must come out equal.
        EXPECT_EQ(xml.m_F_s_GetValue("/root/A", "v"), QString(QChar(0xE9))) << f.label;
    }
    CXmlObj xml;
    EXPECT_FALSE(xml.m_F_b_LoadXMLFile(Q(dir.Path("missing.xml"))));
    // The failed load must not leave its path behind as a place to save to.
    EXPECT_FALSE(xml.m_F_b_Save());
}

// Tests run as root, where permission bits do not stop a write; the failures below come
// from paths that cannot be files (a folder that is a regular file, /proc, a folder) and
// from a file-size limit that makes the write itself fail the way a full disk does.
TEST(XmlObj, FailedSaveReportsFalse)
{
    QxTest::TempDir dir;
    WriteFile(dir.Path("plain"), "x");
    std::filesystem::create_directory(dir.Path("folder"));
    CXmlObj xml;
    ASSERT_TRUE(xml.m_F_b_LoadXML("<root><A v=\"1\"/></root>"));
    EXPECT_FALSE(xml.m_F_b_Save(Q(dir.Path("plain/system.xml"))));
    EXPECT_FALSE(xml.m_F_b_Save("/proc/qx-cannot-write.xml"));
    EXPECT_FALSE(xml.m_F_b_Save(Q(dir.Path("folder"))));
    // Saving does not create missing folders.
    EXPECT_FALSE(xml.m_F_b_Save(Q(dir.Path("no/such/folder.xml"))));
    // The refused targets are checked as well: neither the regular file nor the folder may be
    // replaced by an attempt.
    EXPECT_EQ(ReadFile(dir.Path("plain")), "x");
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path("folder")));
}

// Runs in its own process because the size limit applies to the whole process. Its exit code names
// the outcome: 0 when the save failed as wanted, 1 when it went through, and 2 to 4 when the
// preparation failed.
QX_CHILD(xml_save_over_limit)
{
    CXmlObj xml;
    if (args.empty() || !xml.m_F_b_LoadXMLFile(QString::fromStdString(args[0])))
        return 2;
    // 4096 letters make the document larger than the limit of 1024 bytes set below.
    if (!xml.m_F_b_SetValue("/root/Big", "v", QString(4096, QChar('z'))))
        return 3;
    // By default this signal ends the process; ignored, the oversized write returns an error that
    // the save can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{};
    // Reads the present limits first so that just the soft limit is lowered and the hard one is
    // passed back unchanged.
    getrlimit(RLIMIT_FSIZE, &lim);
    lim.rlim_cur = 1024;
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0)
        return 4;
    return xml.m_F_b_Save() ? 1 : 0;
}

TEST(XmlObj, SaveThatCannotBeWrittenLeavesOldFileIntact)
{
    QxTest::TempDir dir;
    const std::string path = dir.Path("event.xml");
    const std::string old = "<root><Rule Name=\"kept\"/></root>";
    WriteFile(path, old);
    const pid_t pid = QxTest::SpawnChild("xml_save_over_limit", {path});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(QxTest::WaitChild(pid), 0);
    // The old content survives byte for byte, which rules out truncating or overwriting the file
    // in place before the new text is fully written.
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1); // no temporary left
}

TEST(XmlObj, ConcurrentWritersOnOneObject)
{
    CXmlObj xml;
    ASSERT_TRUE(xml.m_F_b_LoadXML("<root/>"));
    std::vector<std::thread> threads;
    // The threads write below different D elements but share the parent Device, so they race to
    // create it; a lost race would leave a second Device or missing children.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&xml, t] {
            for (int i = 0; i < 200; ++i)
            {
                // The 200 writes spread over 64 elements, C000 to C063, so later rounds add
                // attributes to elements that already exist.
                const QString p = QString("/root/Device/D%1/C%2").arg(t, 3, 10, QChar('0')).arg(i % 64, 3, 10, QChar('0'));
                xml.m_F_b_SetValue(p, "V" + QString::number(i), i);
                xml.m_F_n_GetValueInt(p, "V0", 0);
            }
        });
    for (auto &th : threads)
        th.join();
    QStringList devices;
    EXPECT_EQ(xml.m_F_n_GetChildKey("/root/Device", devices), 4);
    // The last write has i = 199, and 199 % 64 = 7, hence V199 in C007.
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(xml.m_F_n_GetValueInt(QString("/root/Device/D%1/C007").arg(t, 3, 10, QChar('0')), "V199", -1), 199);
}

// ---- hostile documents ----

namespace
{
// Runs the work on a thread with a small stack, so a walk that recurses per nesting level
// fails at a depth a test can afford.
void OnSmallStack(const std::function<void()> &work)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // 512 KiB over 100000 levels leaves about 5 bytes a level, less than a single return address
    // on a 64-bit machine.
    pthread_attr_setstacksize(&attr, 512 * 1024);
    pthread_t th;
    // Captures nothing, so it converts to the plain function pointer pthread_create expects; the
    // work travels through the void pointer.
    auto run = [](void *p) -> void * {
        (*static_cast<const std::function<void()> *>(p))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&th, &attr, run, const_cast<std::function<void()> *>(&work)), 0);
    // Joining before the return keeps work, which is passed by address, alive for as long as the
    // thread uses it.
    pthread_join(th, nullptr);
    pthread_attr_destroy(&attr);
}
} // namespace

TEST(XmlObj, DeeplyNestedDocumentIsWalkedWithoutRecursion)
{
    constexpr int kDepth = 100000;
    std::string doc = "<root>";
    for (int i = 0; i < kDepth; ++i)
        doc += "<a>";
    doc += "deep";
    for (int i = 0; i < kDepth; ++i)
        doc += "</a>";
    doc += "<b>tail</b></root>";

    CXmlObj xml;
    // Parsing runs on the normal stack; just the walks inside the lambda are held to the small
    // one.
    ASSERT_TRUE(xml.m_F_b_LoadXML(Q(doc)));
    OnSmallStack([&] {
        QString text;
        EXPECT_EQ(xml.m_F_n_GetText("/root", text), 8);
        EXPECT_EQ(text, "deeptail");
        // Equal to the source length because the text is plain ASCII and serialising adds neither
        // a declaration nor indentation.
        EXPECT_EQ(xml.m_F_n_GetXML_Length(), int(doc.size()));
        EXPECT_EQ(xml.m_S_SelectNodesByKey("//b").size(), 1);
        EXPECT_TRUE(xml.m_F_b_CopyNods("/root", "a", "/root", "c"));
        // The copy holds "deep" alone, 4 characters, since the b element with "tail" is a sibling
        // of a and not part of it.
        EXPECT_EQ(xml.m_F_n_GetText("/root/c", text), 4);
    });
}
