// An event rule document as read from "event.xml": counts, sub-entries, descriptions,
// candidates, overlaps and the reconciliation over whatever the file holds.

#include "console/eventrules/CEventRuleDoc.h"
#include "console/eventrules/CEventRuleFunc.h"

#include "fuzz/FuzzKit.h"

// Loads the input as XML and, when that succeeds, walks it from channel to set to schedule to
// action, calling the query helpers at each level on paths built from the counts the document
// reports. Results are dropped: there are no checks here, so a failure shows only as a crash, a
// hang or a sanitizer report. The reconcile, add and remove calls work on the same document once
// the walk is over.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    CEventRuleDoc doc;
    if (!doc.m_F_r_Xml().m_F_b_LoadXML(QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size))))
        return 0;
    CXmlObj &x = doc.m_F_r_Xml();
    const CEventRuleFunc::stDef_CamCaps caps;
    for (int owner : {-1, 0, 1})
        for (int kind : {0, 1})
        {
            const QString ch = CEventRuleDoc::s_F_s_ChannelPath(owner, kind, 0);
            CEventRuleFunc::s_F_v_EventCandidates(x, owner, kind, 0, caps, 4);
            doc.m_F_n_NextHttpNotifyEventID(ch);
            const int sets = doc.m_F_n_GetCount(ch, QStringLiteral("SetCount"));
            // The counts come from the document, and the work grows as their product: 2 sets of 3
            // schedules with 4 actions each give 24 innermost passes.
            for (int s = 0; s < sets; ++s)
            {
                const QString set = CEventRuleDoc::s_F_s_Child(ch, QStringLiteral("Set"), s);
                CEventRuleFunc::s_F_n_ScheduleConflict(x, set, -1, QStringLiteral("1111111"), 0, 1439);
                const int schs = doc.m_F_n_GetCount(set, QStringLiteral("SchCount"));
                for (int k = 0; k < schs; ++k)
                {
                    const QString sch = CEventRuleDoc::s_F_s_Child(set, QStringLiteral("Sch"), k);
                    CEventRuleFunc::s_F_v_OfferedActions(x, sch);
                    const int actions = doc.m_F_n_GetCount(sch, QStringLiteral("ActionCount"));
                    for (int a = 0; a < actions; ++a)
                    {
                        const QString action = CEventRuleDoc::s_F_s_Child(sch, QStringLiteral("Action"), a);
                        CEventRuleFunc::s_F_s_ActionDescription(x, action);
                        doc.m_F_v_GetSubEntries(action);
                    }
                }
            }
        }
    // A fixed device tree with a gap in it: D000 holds C000, D002 holds C001, and D001 is absent.
    CXmlObj sys;
    sys.m_F_b_LoadXML(QStringLiteral("<root><Device><D000><C000/></D000><D002><C001/></D002></Device></root>"));
    doc.m_F_b_Reconcile(sys);
    doc.m_F_n_RemoveExternalDOActions(1);
    doc.m_F_n_AddSet(QStringLiteral("Local/C000"), 19, -1);
    doc.m_F_b_RemoveSet(QStringLiteral("/root/D000/C000"), 0);
    return 0;
}
