/*
 * Lets the user pick devices and the way to connect to them, and hands the choice back through
 * memory the caller owns. The constructor only builds and wires the widgets; exec fills them
 * through m_S_InitDialog from the system XML, the environment and the caller's arrays, so both
 * array pointers have to be set before exec. Changes in the list run through m_S_OnRowChanged,
 * which decides whether the sub stream box is still free to choose. Nothing is written back until
 * m_S_OnOK.
 */
#include "browser/live/CDlg_SelViewCh.h"

#include "global/env/CEnvObj.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

CDlg_SelViewCh::CDlg_SelViewCh(CEnvObj *pl_pEnv, QWidget *pl_pParent) : QDialog(pl_pParent), vm_pEnv(pl_pEnv)
{
    auto *lay = new QVBoxLayout(this);
    vm_pChannel = new QGroupBox(this);
    auto *chLay = new QVBoxLayout(vm_pChannel);
    vm_pList = new QListWidget(vm_pChannel);
    vm_pList->setMinimumSize(240, 240);
    chLay->addWidget(vm_pList);
    auto *sel = new QHBoxLayout;
    vm_pSelectAll = new QPushButton(vm_pChannel);
    vm_pCancelAll = new QPushButton(vm_pChannel);
    vm_pLowBox = new QCheckBox(vm_pChannel);
    sel->addWidget(vm_pSelectAll);
    sel->addWidget(vm_pCancelAll);
    sel->addWidget(vm_pLowBox);
    chLay->addLayout(sel);
    lay->addWidget(vm_pChannel);

    vm_pConnect = new QGroupBox(this);
    auto *grid = new QGridLayout(vm_pConnect);
    vm_pPortLabel = new QLabel(vm_pConnect);
    vm_pTypeLabel = new QLabel(vm_pConnect);
    vm_pPort = new QLineEdit(vm_pConnect);
    vm_pType = new QComboBox(vm_pConnect);
    grid->addWidget(vm_pPortLabel, 0, 0);
    grid->addWidget(vm_pPort, 0, 1);
    grid->addWidget(vm_pTypeLabel, 1, 0);
    grid->addWidget(vm_pType, 1, 1);
    lay->addWidget(vm_pConnect);

    auto *buttons = new QHBoxLayout;
    vm_pOK = new QPushButton(this);
    vm_pCancel = new QPushButton(this);
    buttons->addStretch();
    buttons->addWidget(vm_pOK);
    buttons->addWidget(vm_pCancel);
    lay->addLayout(buttons);

    // itemChanged also fires for changes made by code, which is why the bulk updates below block
    // the list's signals and call m_S_OnRowChanged once themselves.
    connect(vm_pList, &QListWidget::itemChanged, this, [this] { m_S_OnRowChanged(); });
    connect(vm_pSelectAll, &QPushButton::clicked, this, [this] { m_S_CheckAll(true); });
    connect(vm_pCancelAll, &QPushButton::clicked, this, [this] { m_S_CheckAll(false); });
    connect(vm_pType, &QComboBox::currentIndexChanged, this, [this] { m_S_OnTypeChanged(); });
    connect(vm_pOK, &QPushButton::clicked, this, &CDlg_SelViewCh::m_S_OnOK);
    connect(vm_pCancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString CDlg_SelViewCh::m_F_s_Lang(const char *pl_pKey, const QString &vl_sDefault) const
{
    // The default is set first, so it is what a dialog without an environment shows.
    QString text = vl_sDefault;
    if (vm_pEnv)
        vm_pEnv->m_F_n_LoadString(QString::fromLatin1(pl_pKey), text, vl_sDefault);
    return text;
}

void CDlg_SelViewCh::m_S_InitDialog()
{
    // The fill happens once per object: a second exec shows the controls as they were left and
    // does not read the arrays again.
    if (vm_bInited)
        return;
    vm_bInited = true;
    setWindowTitle(m_F_s_Lang("SelViewCH_Title", QString()));
    vm_pOK->setText(m_F_s_Lang("OK", QStringLiteral("OK")));
    vm_pCancel->setText(m_F_s_Lang("Cancel", QStringLiteral("Cancel")));
    vm_pSelectAll->setText(m_F_s_Lang("Select_All", QStringLiteral("Select all")));
    vm_pCancelAll->setText(m_F_s_Lang("UN_SELECT_ALL", QStringLiteral("Cancel All")));
    vm_pLowBox->setText(m_F_s_Lang("LowBitrate", QStringLiteral("Low Bitrate")));
    vm_pPortLabel->setText(m_F_s_Lang("RTSPPort", QStringLiteral("RTSP Port")));
    vm_pTypeLabel->setText(m_F_s_Lang("ConnectType", QStringLiteral("Connect Type")));
    vm_pChannel->setTitle(m_F_s_Lang("Channel", QStringLiteral("Channel")));
    vm_pConnect->setTitle(m_F_s_Lang("ConnectSetting", QStringLiteral("Connect Setting")));

    bool anyLow = false;
    {
        const QSignalBlocker block(vm_pList);
        CXmlObj *xml = vm_pEnv ? vm_pEnv->m_F_p_GetSystemXML() : nullptr;
        for (int d = 0; d < vs_nDevices && xml; ++d)
        {
            // The path counts from 0 and the label from 1: device 7 is read from D007 and shown as
            // C08.
            const QString path = QStringLiteral("/root/Device/D%1").arg(d, 3, 10, QLatin1Char('0'));
            // A device without an IP gets no row, so row numbers and device numbers can differ;
            // the device number travels in Qt::UserRole for m_S_OnOK.
            if (xml->m_F_s_GetValue(path, QStringLiteral("IP")).isEmpty())
                continue;
            const QString name = xml->m_F_s_GetValue(path, QStringLiteral("Name"));
            auto *row = new QListWidgetItem(QStringLiteral("C%1 %2").arg(d + 1, 2, 10, QLatin1Char('0')).arg(name), vm_pList);
            row->setData(Qt::UserRole, d);
            row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
            row->setCheckState(vm_pSelect && vm_pSelect[d] ? Qt::Checked : Qt::Unchecked);
            // One box stands for all devices, so a single stored sub stream flag is enough to tick
            // it.
            anyLow = anyLow || (vm_pLowBitrate && vm_pLowBitrate[d]);
        }
    }
    // The stored state goes in first and the row count is applied after it, so that five or more
    // checked rows still force the box on.
    vm_pLowBox->setChecked(anyLow);
    m_S_OnRowChanged();

    // 554 is the standard RTSP port, used when the environment holds none.
    vm_pPort->setText(QString::number(vm_pEnv && vm_pEnv->vm_nRtspPort > 0 ? vm_pEnv->vm_nRtspPort : 554));
    vm_pPort->setEnabled(false);
    {
        // With signals blocked m_S_OnTypeChanged does not run, so the port field is disabled by
        // hand above to match the first entry, whose data is 0.
        const QSignalBlocker block(vm_pType);
        vm_pType->clear();
        vm_pType->addItem(QStringLiteral("RTSP over HTTP"), 0);
        vm_pType->addItem(QStringLiteral("RTP over RTSP"), 1);
        vm_pType->setCurrentIndex(0);
    }
}

int CDlg_SelViewCh::exec()
{
    m_S_InitDialog();
    return QDialog::exec();
}

void CDlg_SelViewCh::m_S_OnRowChanged()
{
    int checked = 0;
    for (int i = 0; i < vm_pList->count(); ++i)
        checked += vm_pList->item(i)->checkState() == Qt::Checked ? 1 : 0;
    // The fifth checked row ticks the box and locks it. Going back to four unlocks it but leaves
    // it ticked, for the user to clear.
    if (checked >= vs_nLowBitrateLimit)
    {
        vm_pLowBox->setChecked(true);
        vm_pLowBox->setEnabled(false);
    }
    else
        vm_pLowBox->setEnabled(true);
}

void CDlg_SelViewCh::m_S_CheckAll(bool vl_bCheck)
{
    {
        const QSignalBlocker block(vm_pList);
        for (int i = 0; i < vm_pList->count(); ++i)
            vm_pList->item(i)->setCheckState(vl_bCheck ? Qt::Checked : Qt::Unchecked);
    }
    m_S_OnRowChanged();
}

// The port can be edited only for the entry with data 1, RTP over RTSP.
void CDlg_SelViewCh::m_S_OnTypeChanged()
{
    vm_pPort->setEnabled(vm_pType->currentData().toInt() != 0);
}

void CDlg_SelViewCh::m_S_OnOK()
{
    // Both arrays are cleared in full first, because devices without a row are not reached by the
    // loop below and would keep old flags.
    if (vm_pSelect)
        std::fill(vm_pSelect, vm_pSelect + vs_nDevices, uint8_t(0));
    if (vm_pLowBitrate)
        std::fill(vm_pLowBitrate, vm_pLowBitrate + vs_nDevices, uint8_t(0));
    const uint8_t low = vm_pLowBox->isChecked() ? 1 : 0;
    for (int i = 0; i < vm_pList->count(); ++i)
    {
        const int d = vm_pList->item(i)->data(Qt::UserRole).toInt();
        if (d < 0 || d >= vs_nDevices)
            continue;
        if (vm_pSelect)
            vm_pSelect[d] = vm_pList->item(i)->checkState() == Qt::Checked ? 1 : 0;
        // The sub stream flag goes to every listed device, checked or not.
        if (vm_pLowBitrate)
            vm_pLowBitrate[d] = low;
    }
    if (vm_pEnv)
    {
        // The port is stored even while its field is disabled; it is then the value m_S_InitDialog
        // put there, or the last one typed.
        vm_pEnv->vm_nRtspPort = vm_pPort->text().toInt();
        vm_pEnv->vm_nLiveFlag = vm_pType->currentData().toInt();
    }
    accept();
}
