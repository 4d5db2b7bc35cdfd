// Element paths and names given to a loaded document (the path rules and XPath).

#include "base/xml/CXmlObj.h"

#include "fuzz/FuzzKit.h"

// Splits the input into a path, a name and a second text, and gives them to reads, selections and
// edits of one small fixed document. The edits run on the same object, so each call sees what the
// earlier ones changed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    const std::vector<std::string> parts = QxFuzz::Parts(data, size, 3);
    const QString path = QString::fromUtf8(parts[0].data(), qsizetype(parts[0].size()));
    const QString attr = QString::fromUtf8(parts[1].data(), qsizetype(parts[1].size()));
    const QString other = QString::fromUtf8(parts[2].data(), qsizetype(parts[2].size()));
    CXmlObj xml;
    // The document has attributes, text, a comment and a processing instruction, so paths can meet
    // several node kinds.
    if (!xml.m_F_b_LoadXML("<root ver=\"2\"><System Port=\"80\"/><Device><D001 Name=\"a\"/><D002 Name=\"b\">t</D002>"
                           "</Device><!-- c --><?pi x?></root>"))
        return 0;
    QString v, name;
    QStringList keys;
    xml.m_F_n_GetValue(path, attr, v, "d");
    xml.m_F_n_GetValueInt(path, attr, 7);
    xml.m_F_n_GetChildKey(path, keys);
    xml.m_S_SelectNodesByKey(path);
    xml.m_F_n_SelectChildNodes(path);
    xml.m_F_n_GetSelectedChildItemAttr(0, attr, v, name);
    xml.m_F_b_SetValue(path, attr, other);
    xml.m_F_n_GetText(path, v, "d");
    xml.m_F_n_SetText(path, other);
    xml.m_F_b_AddNods(path, attr);
    xml.m_F_b_CopyNods(path, attr, "/root/Device", other);
    xml.m_F_b_RenameNods(path, attr, other);
    // Removal comes last among the edits, so that the others still have the nodes to work on.
    xml.m_F_b_RemoveNods(path, attr);
    CXmlObj::s_F_b_IsValidName(other);
    xml.m_F_s_GetXML();
    return 0;
}
