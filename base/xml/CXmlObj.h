#pragma once

#include "platform/WinTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <utility>

namespace pugi
{
class xml_document;
class xml_node;
}

// One XML document through which configuration files and small XML messages are read
// and written. Elements are addressed by paths: "/root/Device/D003" drops its first step
// (the document element, whatever its name) and evaluates the rest as XPath relative to
// the document element; "Device/D003" is already relative; "/root" alone is absolute
// XPath. Values are attributes. Writers create missing elements of the path.
//
// Failures (malformed path, invalid element name, failed save, no memory) are reported
// by the result; nothing is thrown. All operations take the object's recursive lock.
class CXmlObj
{
public:
    // A node chosen by m_S_SelectNodesByKey or m_F_n_SelectChildNodes: its name and
    // attributes as they were when chosen, so it stays readable whatever happens to the
    // document afterwards.
    struct stDef_Node
    {
        QString name;
        QList<std::pair<QString, QString>> attrs;
    };

    CXmlObj();
    ~CXmlObj();
    CXmlObj(const CXmlObj &) = delete;
    CXmlObj &operator=(const CXmlObj &) = delete;

    // -- document --
    bool m_F_b_LoadXML(const QString &vl_sXml);
    // The file's encoding comes from its byte-order mark or declaration.
    bool m_F_b_LoadXMLFile(const QString &vl_sPath);
    bool m_F_b_IsOpen() const;
    bool m_F_b_Close();
    // An empty path saves back to the loaded file. The file is replaced atomically: a
    // failed save returns false and leaves the old file as it was.
    bool m_F_b_Save(const QString &vl_sPath = QString());
    QString m_F_s_GetXML() const;
    int m_F_n_GetXML_Length() const;
    // The document itself, shared; null when none is loaded.
    std::shared_ptr<pugi::xml_document> m_F_p_GetDOC() const;

    // -- values --
    // Result = default first. 0 for an empty path or attribute name or a missing element;
    // else the length of the result (the default's length when the attribute is missing).
    int m_F_n_GetValue(const QString &vl_sPath, const QString &vl_sAttr, QString &vl_sResult,
                       const QString &vl_sDefault = QString()) const;
    QString m_F_s_GetValue(const QString &vl_sPath, const QString &vl_sAttr,
                           const QString &vl_sDefault = QString()) const;
    // The default when the element or the attribute is missing or its text is empty;
    // otherwise the leading decimal number of the text (0 when there is none).
    LONG m_F_n_GetValueInt(const QString &vl_sPath, const QString &vl_sAttr, LONG vl_nDefault = 0) const;
    bool m_F_b_SetValue(const QString &vl_sPath, const QString &vl_sAttr, const QString &vl_sValue);
    bool m_F_b_SetValue(const QString &vl_sPath, const QString &vl_sAttr, LONG vl_nValue);
    // Creates the element when missing; the text content of the element, or the default
    // and 0 when it cannot be had.
    int m_F_n_GetText(const QString &vl_sPath, QString &vl_sResult, const QString &vl_sDefault = QString());
    // Replaces the element's whole content by the text; 1 on success, else 0.
    int m_F_n_SetText(const QString &vl_sPath, const QString &vl_sText);

    // -- elements --
    // Child names must be plain element names (s_F_b_IsValidName), never XPath.
    bool m_F_b_AddNods(const QString &vl_sParent, const QString &vl_sChild);
    bool m_F_b_RemoveNods(const QString &vl_sParent, const QString &vl_sChild);
    // Replaces the destination child by a deep copy of the source child (an empty element
    // when the source child is missing); the copy becomes the destination's last child.
    bool m_F_b_CopyNods(const QString &vl_sSrcParent, const QString &vl_sSrcChild,
                        const QString &vl_sDstParent, const QString &vl_sDstChild);
    // The renamed element keeps its content and becomes the parent's last child; an
    // element that already had the new name is discarded.
    bool m_F_b_RenameNods(const QString &vl_sParent, const QString &vl_sOld, const QString &vl_sNew);
    // Appends the name of every child node ("#text", "#comment" ... for non-elements) and
    // returns the list's new size; 0 for an empty path or a missing element.
    int m_F_n_GetChildKey(const QString &vl_sPath, QStringList &vl_listKeys) const;
    // Creates the element when missing and keeps its child elements as the selection.
    int m_F_n_SelectChildNodes(const QString &vl_sPath);
    int m_F_n_GetSelectedChildItemAttr(int vl_nIndex, const QString &vl_sAttr, QString &vl_sValue,
                                       QString &vl_sName) const;
    // Nodes of the whole document that an XPath expression selects, evaluated from the
    // document node (attribute nodes are left out); empty when not loaded or malformed.
    QList<stDef_Node> m_S_SelectNodesByKey(const QString &vl_sXPath) const;

    static void s_S_GetNodeVal(const stDef_Node &vl_node, const QString &vl_sAttr, QString &vl_sValue,
                               const QString &vl_sDefault = QString());
    // An empty attribute text gives 0; a missing attribute the default.
    static int s_F_n_GetNodeValInt(const stDef_Node &vl_node, const QString &vl_sAttr, int vl_nDefault = 0);

    // True for a plain XML element name without a prefix (no '/', '[', ':', spaces ...):
    // the only form in which outside text may become a step of a path.
    static bool s_F_b_IsValidName(const QString &vl_sName);

private:
    pugi::xml_node m_F_p_FindNode(const QString &vl_sPath, bool vl_bCreate) const;
    bool m_F_b_ForceCreateMissPath(const QString &vl_sRest) const;
    pugi::xml_node m_F_p_DocElement() const;
    void m_S_Discard();

    std::shared_ptr<pugi::xml_document> vm_pDoc;
    bool vm_bLoaded = false;
    QList<stDef_Node> vm_listSelection;
    bool vm_bHaveSelection = false;
    QString vm_sSourcePath;
    mutable std::recursive_mutex vm_csLock;
};
