/*
 * Records edits to the set-up document and replays them on the file when saving. Each edit method
 * appends a record and applies it to the open document through s_F_b_Apply, and m_F_b_Save runs
 * the same records through that function on a fresh load, so both follow the same rules.
 */
#include "webworker/websetup/CSetupJournal.h"

#include "base/xml/CXmlObj.h"

#include <QFileInfo>

// The meaning of a to d depends on the kind: path, attribute and value for a set, source and
// destination pairs for a copy.
bool CSetupJournal::s_F_b_Apply(CXmlObj &vl_objDoc, const stDef_Op &o)
{
    switch (o.nKind)
    {
    case emVal_Set:
        return vl_objDoc.m_F_b_SetValue(o.a, o.b, o.c);
    case emVal_Remove:
        return vl_objDoc.m_F_b_RemoveNods(o.a, o.b);
    case emVal_Copy:
        return vl_objDoc.m_F_b_CopyNods(o.a, o.b, o.c, o.d);
    case emVal_Rename:
        return vl_objDoc.m_F_b_RenameNods(o.a, o.b, o.c);
    }
    return false;
}

bool CSetupJournal::m_F_b_SetValue(const QString &vl_sPath, const QString &vl_sAttr, const QString &vl_sValue)
{
    // Recorded before it is applied, so an edit that fails on the open document is still tried on
    // the file.
    vm_listOps.push_back({emVal_Set, vl_sPath, vl_sAttr, vl_sValue, QString()});
    return vm_pDoc && s_F_b_Apply(*vm_pDoc, vm_listOps.back());
}

bool CSetupJournal::m_F_b_SetValue(const QString &vl_sPath, const QString &vl_sAttr, long vl_nValue)
{
    return m_F_b_SetValue(vl_sPath, vl_sAttr, QString::number(vl_nValue));
}

bool CSetupJournal::m_F_b_RemoveNods(const QString &vl_sParent, const QString &vl_sChild)
{
    vm_listOps.push_back({emVal_Remove, vl_sParent, vl_sChild, QString(), QString()});
    return vm_pDoc && s_F_b_Apply(*vm_pDoc, vm_listOps.back());
}

bool CSetupJournal::m_F_b_CopyNods(const QString &vl_sSrcParent, const QString &vl_sSrcChild,
                                   const QString &vl_sDstParent, const QString &vl_sDstChild)
{
    vm_listOps.push_back({emVal_Copy, vl_sSrcParent, vl_sSrcChild, vl_sDstParent, vl_sDstChild});
    return vm_pDoc && s_F_b_Apply(*vm_pDoc, vm_listOps.back());
}

bool CSetupJournal::m_F_b_RenameNods(const QString &vl_sParent, const QString &vl_sOld, const QString &vl_sNew)
{
    vm_listOps.push_back({emVal_Rename, vl_sParent, vl_sOld, vl_sNew, QString()});
    return vm_pDoc && s_F_b_Apply(*vm_pDoc, vm_listOps.back());
}

bool CSetupJournal::m_F_b_Save(const QString &vl_sFile)
{
    if (!vm_pDoc)
        return false;
    CXmlObj current;
    bool ok;
    if (QFileInfo::exists(vl_sFile) && current.m_F_b_LoadXMLFile(vl_sFile))
    {
        // Order matters, since a rename or copy may rest on an earlier edit. Single results are
        // ignored, because the file may no longer hold a node that an edit names.
        for (const stDef_Op &o : vm_listOps)
            s_F_b_Apply(current, o);
        ok = current.m_F_b_Save(vl_sFile);
        if (ok)
            vm_pDoc->m_F_b_LoadXML(current.m_F_s_GetXML());
    }
    else
        ok = vm_pDoc->m_F_b_Save(vl_sFile);
    // Cleared only after a successful write, so a later save can try the same edits again.
    if (ok)
        vm_listOps.clear();
    return ok;
}
