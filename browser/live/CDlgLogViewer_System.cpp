/*
 * Supplies the system log's form, request and row parsing to the common search page. The
 * constructor builds the form and then calls m_S_Build, which adds the buttons and the list. The
 * base page sends the path from m_F_s_RequestPath and later passes the fetched body to m_F_v_Rows
 * on the GUI thread. The log type is not sent with the request; it is matched against the answer's
 * entries there.
 */
#include "browser/live/CDlgLogViewer_System.h"

#include "base/xml/CXmlObj.h"
#include "global/env/QxPreDef.h"

#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QLabel>

namespace
{
    const QString kPickerFormat = QStringLiteral("yyyy/MM/dd HH:mm:ss");
}

CDlgLogViewer_System::CDlgLogViewer_System(CEnvObj *pl_pEnv, const stDef_LogServer &vl_server, QWidget *pl_pParent)
    : CDlgLogViewer_Page(pl_pEnv, vl_server, pl_pParent)
{
    // Must be filled before m_S_Build, which inserts this layout into the page and so passes on
    // its ownership.
    vm_pForm = new QGridLayout;
    vm_pTimeLabel = new QLabel(m_F_s_Lang(QStringLiteral("Time"), QStringLiteral("Time")), this);
    vm_pTypeLabel = new QLabel(m_F_s_Lang(QStringLiteral("Log_Type"), QStringLiteral("Log Type")), this);
    vm_pLimitLabel = new QLabel(m_F_s_Lang(QStringLiteral("Limit_Record"), QStringLiteral("Limit Record")), this);
    vm_pFrom = new QDateTimeEdit(this);
    vm_pTo = new QDateTimeEdit(this);
    vm_pFrom->setObjectName(QString::number(vs_nIdFrom));
    vm_pTo->setObjectName(QString::number(vs_nIdTo));
    vm_pFrom->setDisplayFormat(kPickerFormat);
    vm_pTo->setDisplayFormat(kPickerFormat);
    m_S_SetToday();
    vm_pType = new QComboBox(this);
    vm_pType->setObjectName(QString::number(vs_nIdType));
    vm_pType->addItem(m_F_s_Lang(QStringLiteral("Total"), QStringLiteral("Total")), -1);
    for (int i = 0; i < QX_SYSLOG_TYPE_COUNT; ++i)
    {
        // The empty default leaves out types without a text. The type number is kept as item data
        // because skipped entries shift the combo index.
        const QString text = m_F_s_Lang(g_sSysLogType[i].toString(), QString());
        if (i != vs_nHiddenType && !text.isEmpty())
            vm_pType->addItem(text, i);
    }
    vm_pType->setCurrentIndex(0);
    vm_pLimit = new QComboBox(this);
    vm_pLimit->setObjectName(QString::number(vs_nIdLimit));
    m_S_FillLimit();
    vm_pForm->addWidget(vm_pTimeLabel, 0, 0);
    vm_pForm->addWidget(vm_pFrom, 0, 1);
    vm_pForm->addWidget(new QLabel(QStringLiteral("~"), this), 0, 2);
    vm_pForm->addWidget(vm_pTo, 0, 3);
    vm_pForm->addWidget(vm_pTypeLabel, 1, 0);
    vm_pForm->addWidget(vm_pType, 1, 1);
    vm_pForm->addWidget(vm_pLimitLabel, 1, 2);
    vm_pForm->addWidget(vm_pLimit, 1, 3);
    // One share per heading, in ninths: 2 + 3 + 4 = 9, so the remark gets the widest column.
    m_S_Build({m_F_s_Lang(QStringLiteral("Time"), QStringLiteral("Time")),
               m_F_s_Lang(QStringLiteral("Log_Type"), QStringLiteral("Log Type")),
               m_F_s_Lang(QStringLiteral("Remark"), QStringLiteral("Remark"))},
              {2, 3, 4});
}

// Local time down to the millisecond keeps names proposed at different moments apart; the quoted
// parts are literal.
QString CDlgLogViewer_System::m_F_s_ExportName() const
{
    return QDateTime::currentDateTime().toString(QStringLiteral("'SystemLog_'yyyyMMddHHmmsszzz'.txt'"));
}

QString CDlgLogViewer_System::m_F_s_RequestPath(int vl_nLimit, long long vl_nStart, long long vl_nEnd) const
{
    return QString::asprintf("cgi-bin/eventrecord.cgi?type=systemlogsearch&limit=%d&starttm=%lld&endtm=%lld", vl_nLimit,
                             vl_nStart, vl_nEnd);
}

std::vector<QStringList> CDlgLogViewer_System::m_F_v_Rows(const QByteArray &vl_body, const stDef_Filter &vl_filter) const
{
    std::vector<QStringList> rows;
    CXmlObj doc;
    // An unreadable body yields no rows, just like an answer without matches.
    if (!doc.m_F_b_LoadXML(QString::fromUtf8(vl_body)))
        return rows;
    for (const CXmlObj::stDef_Node &e : doc.m_S_SelectNodesByKey(QStringLiteral("/XML/root/*")))
    {
        const int type = CXmlObj::s_F_n_GetNodeValInt(e, QStringLiteral("LogType"), 0);
        // A filter of -1 lets every type through; any other value must equal the entry's type
        // exactly.
        if (vl_filter.nType != -1 && vl_filter.nType != type)
            continue;
        QString start, remark;
        CXmlObj::s_S_GetNodeVal(e, QStringLiteral("StartTm"), start);
        CXmlObj::s_S_GetNodeVal(e, QStringLiteral("Remark"), remark);
        // The number comes from the answer, so it is checked before it indexes the table. An entry
        // with an unknown type is still listed, with its type cell empty.
        const QString typeText =
            type >= 0 && type < QX_SYSLOG_TYPE_COUNT ? m_F_s_Lang(g_sSysLogType[type].toString(), QString()) : QString();
        // The order has to match the headings given to m_S_Build: time, type, remark.
        rows.push_back({start, typeText, remark});
    }
    return rows;
}
