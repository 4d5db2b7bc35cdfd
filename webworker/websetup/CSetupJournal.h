#pragma once

// The edits one set-up connection makes to its in-memory system document, kept so that a
// save writes them over the file as it stands then: what another program saved since the
// connection opened survives, and this connection's edits (saved by any command) win.

#include <QString>

#include <vector>

class CXmlObj;

class CSetupJournal
{
public:
    explicit CSetupJournal(CXmlObj *pl_pDoc) : vm_pDoc(pl_pDoc) {}

    CXmlObj *m_F_p_Doc() const { return vm_pDoc; }

    // Each edit changes the document at once and is remembered for the next save.
    bool m_F_b_SetValue(const QString &vl_sPath, const QString &vl_sAttr, const QString &vl_sValue);
    bool m_F_b_SetValue(const QString &vl_sPath, const QString &vl_sAttr, long vl_nValue);
    bool m_F_b_RemoveNods(const QString &vl_sParent, const QString &vl_sChild);
    bool m_F_b_CopyNods(const QString &vl_sSrcParent, const QString &vl_sSrcChild, const QString &vl_sDstParent,
                        const QString &vl_sDstChild);
    bool m_F_b_RenameNods(const QString &vl_sParent, const QString &vl_sOld, const QString &vl_sNew);

    // Loads the file, applies the remembered edits in order and writes it back; the
    // document then holds what was written and nothing stays remembered. A missing or
    // unreadable file gets the whole document. False when the write fails (the edits
    // stay remembered).
    bool m_F_b_Save(const QString &vl_sFile);

    size_t m_F_n_Pending() const { return vm_listOps.size(); }

private:
    enum emDef_Kind
    {
        emVal_Set,
        emVal_Remove,
        emVal_Copy,
        emVal_Rename,
    };
    struct stDef_Op
    {
        emDef_Kind nKind;
        QString a, b, c, d;
    };
    static bool s_F_b_Apply(CXmlObj &vl_objDoc, const stDef_Op &vl_stOp);

    CXmlObj *vm_pDoc;
    std::vector<stDef_Op> vm_listOps;
};
