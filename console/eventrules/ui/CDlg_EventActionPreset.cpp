/*
 * Lets the user choose a camera and one of the presets its driver reports, and stores them as a
 * Type 9 action. m_S_Ask starts the driver query on a worker thread and disables the controls. The
 * answer returns to the dialog's thread, where m_S_Show parses it, fills the list and enables the
 * controls again. A ticket number ties each answer to its request, and m_S_OnOK refuses to save
 * while a request is open.
 */
#include "console/eventrules/ui/CDlg_EventActionPreset.h"

#include "base/xml/CXmlObj.h"
#include "console/eventrules/ui/RuleDlgKit.h"
#include "global/device/CDevice_Base.h"
#include "global/env/CEnvObj.h"

#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdint>
#include <utility>

namespace PresetDlgImpl
{
    constexpr int kMaxPresets = 1024;
    constexpr int kMaxLine = 256;
}

using namespace PresetDlgImpl;

CDlg_EventActionPreset::CDlg_EventActionPreset(QWidget *pl_pParent)
    : CDlg_EventActionBase(pl_pParent, QStringLiteral("CDlg_EventActionPreset"), 200, 110)
{
    const QFont f = font();
    vm_pGroup = new QGroupBox(this);
    vm_pGroup->setObjectName(QStringLiteral("1452"));
    vm_pGroup->setGeometry(RuleDlgKit::ToPixels(f, {7, 7, 186, 75}));
    vm_pCamera = new QComboBox(this);
    vm_pCamera->setObjectName(QString::number(vs_nIdCamera));
    vm_pCamera->setGeometry(RuleDlgKit::ToPixels(f, {15, 20, 170, 14}));
    vm_pPreset = new QComboBox(this);
    vm_pPreset->setObjectName(QString::number(vs_nIdPreset));
    vm_pPreset->setGeometry(RuleDlgKit::ToPixels(f, {15, 40, 170, 14}));
}

CDlg_EventActionPreset::~CDlg_EventActionPreset() = default;

std::vector<std::pair<int, QString>> CDlg_EventActionPreset::s_F_v_ParsePresets(const QString &vl_sText)
{
    std::vector<std::pair<int, QString>> out;
    qsizetype at = 0;
    // For "1:Home\r\n2:Gate\n\n3:Yard" the result is {1, "1:Home"} and {2, "2:Gate"}, because the
    // empty line ends the scan.
    while (at < vl_sText.size() && int(out.size()) < kMaxPresets)
    {
        qsizetype end = vl_sText.indexOf(u'\n', at);
        if (end < 0)
            end = vl_sText.size();
        QStringView line = QStringView(vl_sText).mid(at, end - at);
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.isEmpty())
            break;
        const qsizetype colon = line.indexOf(u':');
        bool ok = false;
        // At most ten characters may precede the colon. toInt reports failure on text or overflow,
        // and such a line is skipped without ending the scan.
        const int number = colon > 0 && colon <= 10 ? line.left(colon).trimmed().toInt(&ok) : 0;
        if (ok && number > 0)
            out.emplace_back(number, line.left(kMaxLine).toString());
        at = end + 1;
    }
    return out;
}

void CDlg_EventActionPreset::m_S_Fill()
{
    setWindowTitle(m_F_s_Text("Preset", "Preset"));
    vm_pGroup->setTitle(m_F_s_Text("Configuration", "Configuration"));
    if (!m_F_b_FillCamCombo(vm_pCamera, m_F_n_ActionInt("Dev", -1), m_F_n_ActionInt("DevCh", -1)))
    {
        vm_pOk->setEnabled(false);
        return;
    }
    connect(vm_pCamera, &QComboBox::activated, this, [this] { m_S_Ask(-1); });
    m_S_Ask(m_F_n_ActionInt("ID", -1));
}

void CDlg_EventActionPreset::m_S_Ask(int vl_nSelect)
{
    vm_pPreset->clear();
    const stDef_ActionCamRecord *rec = s_F_p_Record(vm_pCamera);
    CDevice_Base *dev = rec && vm_pEnv ? vm_pEnv->m_F_p_GetObjDevice(rec->nDev) : nullptr;
    // The ticket advances even when there is no device, so an answer still under way for an
    // earlier camera becomes stale.
    const int ticket = ++vm_nTicket;
    if (!dev)
    {
        m_S_Show(ticket, -1, QString(), vl_nSelect);
        return;
    }
    ++vm_nAsking;
    vm_pCamera->setEnabled(false);
    vm_pPreset->setEnabled(false);
    vm_pOk->setEnabled(false);
    // The worker captures only the device pointer and touches no widgets. The driver receives the
    // address of text as an integer, so text must live until the call returns; it is then handed
    // back by value.
    QtConcurrent::run([dev] {
        QString text;
        const int r = dev->m_F_n_GetCamInfo(1, 0, int64_t(reinterpret_cast<intptr_t>(&text)));
        return std::make_pair(r, text);
    }).then(this, [this, ticket, vl_nSelect](const std::pair<int, QString> &answer) {
        // Using this as the context runs the continuation on the dialog's thread, so the counter
        // needs no lock. It drops before m_S_Show, so receivers of sig_PresetsShown already see
        // m_F_b_Asking as false, and stale answers are counted off too.
        --vm_nAsking;
        m_S_Show(ticket, answer.first, answer.second, vl_nSelect);
    });
}

void CDlg_EventActionPreset::m_S_Show(int vl_nTicket, int vl_nResult, const QString &vl_sText, int vl_nSelect)
{
    if (vl_nTicket != vm_nTicket) // the camera changed meanwhile: a newer answer follows
        return;
    vm_pPreset->clear();
    if (vl_nResult >= 0)
        for (const auto &[number, line] : s_F_v_ParsePresets(vl_sText))
            vm_pPreset->addItem(QString::asprintf("%d : ", vm_pPreset->count() + 1) + line, number);
    const int idx = vm_pPreset->findData(vl_nSelect);
    vm_pPreset->setCurrentIndex(idx >= 0 ? idx : (vm_pPreset->count() > 0 ? 0 : -1));
    vm_pCamera->setEnabled(true);
    vm_pPreset->setEnabled(true);
    vm_pOk->setEnabled(true);
    emit sig_PresetsShown();
}

void CDlg_EventActionPreset::m_S_OnOK()
{
    CXmlObj *x = m_F_p_Event();
    const stDef_ActionCamRecord *rec = s_F_p_Record(vm_pCamera);
    if (!x || !rec || vm_nAsking > 0)
        return;
    const QString path = m_F_s_ActionPath();
    m_S_CountRule({9});
    x->m_F_b_SetValue(path, QStringLiteral("Type"), LONG(9));
    x->m_F_b_SetValue(path, QStringLiteral("Dev"), LONG(rec->nDev));
    x->m_F_b_SetValue(path, QStringLiteral("DevCh"), LONG(rec->nCh));
    // Parsed preset numbers are above zero, so an ID of 0 marks that no preset was selected.
    x->m_F_b_SetValue(path, QStringLiteral("ID"), LONG(vm_pPreset->currentIndex() < 0 ? 0 : vm_pPreset->currentData().toInt()));
    accept();
}
