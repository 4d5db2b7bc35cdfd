/*
 * Saves an XML document by a three-way merge. Edits go straight into the document and are not
 * logged; m_F_b_Save finds them by comparing it with a copy taken at construction and after each
 * successful save. Merge carries the differences into a fresh load of the file, which is written
 * and then loaded back into the document.
 */
#include "setupcore/CSetupJournal.h"

#include "base/xml/CXmlObj.h"

#include <QFileInfo>

#include <pugixml.hpp>

#include <cstring>

namespace
{
    // The n-th child element of that name (elements are told apart by name and rank).
    pugi::xml_node Nth(pugi::xml_node parent, const char *name, int n)
    {
        for (pugi::xml_node c = parent.child(name); c; c = c.next_sibling(name))
            if (n-- == 0)
                return c;
        return pugi::xml_node();
    }

    // The inverse of Nth: the count of earlier siblings with the same name, so the first has rank
    // 0.
    int RankOf(pugi::xml_node node)
    {
        int n = 0;
        for (pugi::xml_node c = node.previous_sibling(node.name()); c; c = c.previous_sibling(node.name()))
            ++n;
        return n;
    }

    // Applies base -> mine to theirs, element by element.
    void Merge(pugi::xml_node base, pugi::xml_node mine, pugi::xml_node theirs)
    {
        // Attributes: set where mine differs from the base, removed where mine dropped one.
        for (pugi::xml_attribute a : mine.attributes())
        {
            // A null base means the element is new, so each of its attributes is set. Otherwise
            // only changed ones are: with base 1, mine 1 and theirs 5 the 5 stays; with mine 2 it
            // becomes 2.
            pugi::xml_attribute b = base ? base.attribute(a.name()) : pugi::xml_attribute();
            if (b && std::strcmp(b.value(), a.value()) == 0)
                continue;
            pugi::xml_attribute t = theirs.attribute(a.name());
            if (!t)
                t = theirs.append_attribute(a.name());
            t.set_value(a.value());
        }
        if (base)
            for (pugi::xml_attribute b : base.attributes())
                if (!mine.attribute(b.name()))
                    theirs.remove_attribute(b.name());
        // Child elements of mine: merged into their counterparts, added when new.
        for (pugi::xml_node m = mine.first_child(); m; m = m.next_sibling())
        {
            if (m.type() != pugi::node_element)
                continue;
            // Rank stands in for identity. If mine dropped the first of two elements a=1 and a=2,
            // rank 0 is merged from 1 to 2 and rank 1 is removed below, which leaves a=2.
            const int rank = RankOf(m);
            pugi::xml_node b = base ? Nth(base, m.name(), rank) : pugi::xml_node();
            pugi::xml_node t = Nth(theirs, m.name(), rank);
            if (!t)
                t = theirs.append_child(m.name());
            Merge(b, m, t);
        }
        // Elements that mine removed since the base.
        if (base)
            for (pugi::xml_node b = base.last_child(); b; b = b.previous_sibling())
            {
                if (b.type() != pugi::node_element)
                    continue;
                const int rank = RankOf(b);
                if (!Nth(mine, b.name(), rank))
                    if (pugi::xml_node t = Nth(theirs, b.name(), rank))
                        theirs.remove_child(t);
            }
    }
}

CSetupJournal::CSetupJournal(CXmlObj *pl_pDoc) : vm_pDoc(pl_pDoc) { m_S_TakeBase(); }

CSetupJournal::~CSetupJournal() = default;

void CSetupJournal::m_S_TakeBase()
{
    vm_pBase = std::make_unique<pugi::xml_document>();
    if (!vm_pDoc)
        return;
    const std::shared_ptr<pugi::xml_document> doc = vm_pDoc->m_F_p_GetDOC();
    // A deep copy, so later edits of the document do not reach the base.
    if (doc)
        vm_pBase->reset(*doc);
}

bool CSetupJournal::m_F_b_SetValue(const QString &vl_sPath, const QString &vl_sAttr, const QString &vl_sValue)
{
    return vm_pDoc && vm_pDoc->m_F_b_SetValue(vl_sPath, vl_sAttr, vl_sValue);
}

bool CSetupJournal::m_F_b_SetValue(const QString &vl_sPath, const QString &vl_sAttr, long vl_nValue)
{
    return m_F_b_SetValue(vl_sPath, vl_sAttr, QString::number(vl_nValue));
}

bool CSetupJournal::m_F_b_RemoveNods(const QString &vl_sParent, const QString &vl_sChild)
{
    return vm_pDoc && vm_pDoc->m_F_b_RemoveNods(vl_sParent, vl_sChild);
}

bool CSetupJournal::m_F_b_CopyNods(const QString &vl_sSrcParent, const QString &vl_sSrcChild,
                                   const QString &vl_sDstParent, const QString &vl_sDstChild)
{
    return vm_pDoc && vm_pDoc->m_F_b_CopyNods(vl_sSrcParent, vl_sSrcChild, vl_sDstParent, vl_sDstChild);
}

bool CSetupJournal::m_F_b_Save(const QString &vl_sFile)
{
    if (!vm_pDoc)
        return false;
    const std::shared_ptr<pugi::xml_document> mine = vm_pDoc->m_F_p_GetDOC();
    CXmlObj current;
    bool ok;
    std::shared_ptr<pugi::xml_document> theirs;
    // Each step must succeed before a merge is possible; a file without a root element also falls
    // through to writing the whole document.
    if (mine && QFileInfo::exists(vl_sFile) && current.m_F_b_LoadXMLFile(vl_sFile) && (theirs = current.m_F_p_GetDOC()) &&
        theirs->document_element())
    {
        Merge(vm_pBase->document_element(), mine->document_element(), theirs->document_element());
        ok = current.m_F_b_Save(vl_sFile);
        // The document must take in the merged text before the base is renewed. Otherwise what
        // another program saved would look like a difference of this connection at the next save.
        if (ok)
            vm_pDoc->m_F_b_LoadXML(current.m_F_s_GetXML());
    }
    else
        ok = vm_pDoc->m_F_b_Save(vl_sFile);
    // After a failed write the old base stays, so the pending edits still count as differences on
    // a retry.
    if (ok)
        m_S_TakeBase();
    return ok;
}
