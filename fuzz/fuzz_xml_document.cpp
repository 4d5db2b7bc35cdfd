// Whole XML documents as configuration files and messages bring them.

#include "base/xml/CXmlObj.h"

#include "fuzz/FuzzKit.h"

// Loads the input through a file, then reads, selects, changes and saves the document, so a
// document that parses also passes through the writer. Results are not checked; the run looks for
// crashes only.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    const std::string path = QxFuzz::InputFile("doc.xml", data, size);
    CXmlObj xml;
    if (!xml.m_F_b_LoadXMLFile(QString::fromStdString(path)))
        return 0;
    QString text;
    QStringList keys;
    xml.m_F_n_GetText("/root", text);
    xml.m_F_n_GetChildKey("/root", keys);
    xml.m_F_n_SelectChildNodes("/root/Device");
    QString value, name;
    // Reads from the selection made just before, which may be empty.
    xml.m_F_n_GetSelectedChildItemAttr(0, "Name", value, name);
    xml.m_F_n_GetValueInt("/root/System", "Port", 80);
    xml.m_S_SelectNodesByKey("//*[@Name]");
    xml.m_F_s_GetXML();
    xml.m_F_b_SetValue("/root/System", "Port", 8080);
    xml.m_F_b_Save(QString::fromStdString(QxFuzz::TempDir() + "/saved.xml"));
    return 0;
}
