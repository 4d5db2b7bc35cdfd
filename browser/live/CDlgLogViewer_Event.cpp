/*
 * Builds the event search form and turns the recorder's event answer into table rows. The
 * constructor creates the form's widgets first and then calls m_S_Build, which places that form
 * above the buttons and the list. When a search starts, the base page asks m_F_s_RequestPath for
 * the request and m_F_o_Filter for the chosen values. Type, device and input are not part of the
 * request, so m_F_v_Rows applies them to the answer, and the list can show fewer rows than the
 * answer held.
 */
#include "browser/live/CDlgLogViewer_Event.h"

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
    // Alarm types not offered: external inputs and the extended field.
    bool Hidden(int vl_nType) { return vl_nType == 14 || vl_nType == 15; }
}

CDlgLogViewer_Event::CDlgLogViewer_Event(CEnvObj *pl_pEnv, const stDef_LogServer &vl_server, QWidget *pl_pParent)
    : CDlgLogViewer_Page(pl_pEnv, vl_server, pl_pParent)
{
    // The layout has no parent yet; m_S_Build adds it to the page's own layout, which then owns
    // it. The widgets get the page as parent directly.
    vm_pForm = new QGridLayout;
    vm_pTimeLabel = new QLabel(m_F_s_Lang(QStringLiteral("Time"), QStringLiteral("Time")), this);
    vm_pTypeLabel = new QLabel(m_F_s_Lang(QStringLiteral("Log_Type"), QStringLiteral("Log Type")), this);
    vm_pDeviceLabel = new QLabel(m_F_s_Lang(QStringLiteral("Device"), QStringLiteral("Device")), this);
    vm_pInputLabel = new QLabel(m_F_s_Lang(QStringLiteral("Input"), QStringLiteral("Input")), this);
    vm_pLimitLabel = new QLabel(m_F_s_Lang(QStringLiteral("Limit_Record"), QStringLiteral("Limit Record")), this);
    vm_pDeviceLabel->setObjectName(QString::number(vs_nIdDeviceLabel));
    vm_pInputLabel->setObjectName(QString::number(vs_nIdInputLabel));
    vm_pFrom = new QDateTimeEdit(this);
    vm_pTo = new QDateTimeEdit(this);
    vm_pFrom->setObjectName(QString::number(vs_nIdFrom));
    vm_pTo->setObjectName(QString::number(vs_nIdTo));
    vm_pFrom->setDisplayFormat(kPickerFormat);
    vm_pTo->setDisplayFormat(kPickerFormat);
    m_S_SetToday();
    vm_pType = new QComboBox(this);
    vm_pType->setObjectName(QString::number(vs_nIdType));
    // The item data carries the filter value, and -1 matches every type. Skipped types make the
    // combo index differ from the type number, so readers must use currentData, not currentIndex.
    vm_pType->addItem(m_F_s_Lang(QStringLiteral("Total"), QStringLiteral("Total")), -1);
    for (int i = 0; i < QX_ALARM_TYPE_COUNT; ++i)
    {
        // An empty table entry is not looked up at all, and a type whose lookup yields no text is
        // left out of the list.
        const QString text = g_sAlarmType[i].isEmpty() ? QString() : m_F_s_Lang(g_sAlarmType[i].toString(), QString());
        if (!Hidden(i) && !text.isEmpty())
            vm_pType->addItem(text, i);
    }
    vm_pDevice = new QComboBox(this);
    vm_pDevice->setObjectName(QString::number(vs_nIdDevice));
    // "Total" has to be -2 here, because -1 already stands for the recorder itself.
    vm_pDevice->addItem(m_F_s_Lang(QStringLiteral("Total"), QStringLiteral("Total")), -2);
    vm_pDevice->addItem(m_F_s_Lang(QStringLiteral("Local"), QStringLiteral("Local")), -1);
    // Devices are stored from zero but shown from one: d = 0 reads "C001" and d = 63 reads "C064".
    for (int d = 0; d < 64; ++d)
        vm_pDevice->addItem(QString::asprintf("C%03d", d + 1), d);
    vm_pInput = new QComboBox(this);
    vm_pInput->setObjectName(QString::number(vs_nIdInput));
    vm_pInput->addItem(m_F_s_Lang(QStringLiteral("Total"), QStringLiteral("Total")), -1);
    for (int i = 0; i < 3; ++i)
        vm_pInput->addItem(QString::number(i), i);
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
    vm_pForm->addWidget(vm_pDeviceLabel, 2, 0);
    vm_pForm->addWidget(vm_pDevice, 2, 1);
    vm_pForm->addWidget(vm_pInputLabel, 2, 2);
    vm_pForm->addWidget(vm_pInput, 2, 3);
    // The numbers are column widths in ninths, one per heading in the same order; 2 + 2 + 3 + 1 +
    // 1 = 9 fills the list.
    m_S_Build({m_F_s_Lang(QStringLiteral("StartTime"), QStringLiteral("Start Time")),
               m_F_s_Lang(QStringLiteral("EndTime"), QStringLiteral("End Time")),
               m_F_s_Lang(QStringLiteral("Log_Type"), QStringLiteral("Log Type")),
               m_F_s_Lang(QStringLiteral("Device"), QStringLiteral("Device")),
               m_F_s_Lang(QStringLiteral("Input"), QStringLiteral("Input"))},
              {2, 2, 3, 1, 1});
    vm_pType->setCurrentIndex(0);
    vm_pDevice->setCurrentIndex(0);
    vm_pInput->setCurrentIndex(0);
    // Nothing is connected to the type box yet, so this direct call sets the first state: "Total"
    // is selected and the input box is disabled.
    m_S_OnTypeChanged();
    connect(vm_pType, &QComboBox::currentIndexChanged, this, &CDlgLogViewer_Event::m_S_OnTypeChanged);
}

void CDlgLogViewer_Event::m_S_OnTypeChanged()
{
    const bool di = vm_pType->currentData().toInt() == vs_nTypeDI;
    // A disabled box still feeds m_F_o_Filter. Going back to "Total" (-1) keeps an input chosen
    // earlier from silently hiding events of another type.
    vm_pInput->setCurrentIndex(0);
    vm_pInput->setEnabled(di);
    vm_pInputLabel->setEnabled(di);
}

// The base fills in the type; this override adds the two values that only event rows are tested
// against.
CDlgLogViewer_Page::stDef_Filter CDlgLogViewer_Event::m_F_o_Filter() const
{
    stDef_Filter f = CDlgLogViewer_Page::m_F_o_Filter();
    f.nDevice = vm_pDevice->currentData().toInt();
    f.nInput = vm_pInput->currentData().toInt();
    return f;
}

// The quoted parts of the format are literal text; the rest is local time down to the millisecond.
QString CDlgLogViewer_Event::m_F_s_ExportName() const
{
    return QDateTime::currentDateTime().toString(QStringLiteral("'EventLog_'yyyyMMddHHmmsszzz'.txt'"));
}

QString CDlgLogViewer_Event::m_F_s_RequestPath(int vl_nLimit, long long vl_nStart, long long vl_nEnd) const
{
    return QString::asprintf("cgi-bin/eventrecord.cgi?type=eventsearch&limit=%d&starttm=%lld&endtm=%lld", vl_nLimit,
                             vl_nStart, vl_nEnd);
}

std::vector<QStringList> CDlgLogViewer_Event::m_F_v_Rows(const QByteArray &vl_body, const stDef_Filter &vl_filter) const
{
    std::vector<QStringList> rows;
    CXmlObj doc;
    // A body that does not parse gives the same empty result as one without matching events.
    if (!doc.m_F_b_LoadXML(QString::fromUtf8(vl_body)))
        return rows;
    for (const CXmlObj::stDef_Node &e : doc.m_S_SelectNodesByKey(QStringLiteral("/XML/root/*")))
    {
        const int type = CXmlObj::s_F_n_GetNodeValInt(e, QStringLiteral("LogType"), 0);
        const int dev = CXmlObj::s_F_n_GetNodeValInt(e, QStringLiteral("Device"), 0);
        const int input = CXmlObj::s_F_n_GetNodeValInt(e, QStringLiteral("Input"), 0);
        // Each test is skipped when its filter holds the "every" value. With type 2, device -2 and
        // input 1, an event of type 2 on input 1 passes from any device.
        if ((vl_filter.nType != -1 && vl_filter.nType != type) || (vl_filter.nDevice != -2 && vl_filter.nDevice != dev) ||
            (vl_filter.nInput != -1 && vl_filter.nInput != input))
            continue;
        QString start, end;
        CXmlObj::s_S_GetNodeVal(e, QStringLiteral("StartTm"), start);
        CXmlObj::s_S_GetNodeVal(e, QStringLiteral("EndTm"), end);
        // The range test keeps the number from the answer inside g_sAlarmType. A type beyond the
        // table still gets its row, with an empty type cell.
        const QString typeText = type > 0 && type < QX_ALARM_TYPE_COUNT
                                     ? m_F_s_Lang(g_sAlarmType[type].toString(), QString())
                                     : QString();
        // The cells must follow the column order given to m_S_Build. Device -1 reads "Local" and 0
        // reads "C001"; a negative input leaves its cell empty.
        rows.push_back({start, end, typeText, dev < 0 ? m_F_s_Lang(QStringLiteral("Local"), QStringLiteral("Local"))
                                                      : QString::asprintf("C%03d", dev + 1),
                        input >= 0 ? QString::number(input) : QString()});
    }
    return rows;
}
