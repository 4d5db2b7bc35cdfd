#pragma once

// The in-memory system document of one set-up connection and what the connection changed
// in it: a save merges those changes (by the commands or by the drivers they ran) into the
// file as it stands then, so that what another program saved since is kept and this
// connection's edits win.

#include <QString>

#include <memory>

class CXmlObj;
namespace pugi
{
class xml_document;
}

class CSetupJournal
{
public:
    // Takes the document's present state as the base of later merges.
    explicit CSetupJournal(CXmlObj *pl_pDoc);
    ~CSetupJournal();
    CSetupJournal(const CSetupJournal &) = delete;
    CSetupJournal &operator=(const CSetupJournal &) = delete;

    CXmlObj *m_F_p_Doc() const { return vm_pDoc; }

    bool m_F_b_SetValue(const QString &vl_sPath, const QString &vl_sAttr, const QString &vl_sValue);
    bool m_F_b_SetValue(const QString &vl_sPath, const QString &vl_sAttr, long vl_nValue);
    bool m_F_b_RemoveNods(const QString &vl_sParent, const QString &vl_sChild);
    bool m_F_b_CopyNods(const QString &vl_sSrcParent, const QString &vl_sSrcChild, const QString &vl_sDstParent,
                        const QString &vl_sDstChild);

    // Loads the file, applies the differences between the base and the document (attributes
    // set or removed, elements added or removed) and writes it back; the document and the
    // base then hold what was written. A missing or unreadable file gets the whole
    // document. False when the write fails.
    bool m_F_b_Save(const QString &vl_sFile);

private:
    void m_S_TakeBase();

    CXmlObj *vm_pDoc;
    std::unique_ptr<pugi::xml_document> vm_pBase;
};
