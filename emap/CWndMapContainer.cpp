/*
 * Shows a map picture and sizes its own window to suit the layout mode. Loading a map, choosing a
 * mode and getting a new layout rectangle all go through m_S_SetContainerRatio, which works out
 * the geometry from the rectangle, the mode and the picture's size. Icons are child windows that
 * pass their messages and tooltip requests through this class, which forwards them as signals.
 */
#include "emap/CWndMapContainer.h"

#include "emap/CWndPosition.h"
#include "emap/EMapGeometry.h"
#include "global/env/CEnvObj.h"

#include <QCoreApplication>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

CWndMapContainer::CWndMapContainer() : QWidget(nullptr)
{
    setObjectName(QStringLiteral("CWndMapContainer"));
    // The picture covers the whole window: no background erase.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CWndMapContainer::~CWndMapContainer() = default;

void CWndMapContainer::m_S_Create(const QRect &vl_rc, QWidget *pl_pParent, int vl_nID, CEnvObj *pl_pEnv)
{
    vm_pEnv = pl_pEnv;
    vm_rcLayout = vl_rc;
    vm_nID = vl_nID;
    const QString sFolder = pl_pEnv ? pl_pEnv->m_F_s_GetApFolder()
                                    : QCoreApplication::applicationDirPath() + QLatin1Char('/');
    // The parts are joined without a separator, so the folder must end in a slash; the fallback
    // above adds its own.
    vm_sQuestionMark = sFolder + QStringLiteral("skin/") + QStringLiteral("QuestionMark.jpg");
    setParent(pl_pParent);
    setProperty("ctrlId", vl_nID);
    setGeometry(vl_rc);
    show();
}

void CWndMapContainer::m_S_LoadMap(const QString &vl_sPath, QTreeWidgetItem *pl_pItem)
{
    vm_pMapItem = pl_pItem;
    vm_bQuestion = vl_sPath.isEmpty() || !vm_picture.Load(vl_sPath, false);
    // When the question mark fails to load too, the picture data is freed and paintEvent fills the
    // window with white.
    if (vm_bQuestion && !vm_picture.Load(vm_sQuestionMark, false))
        vm_picture.FreePictureData();
    // An empty rectangle keeps the stored layout rectangle, while the new picture's size can still
    // change the result.
    m_S_SetContainerRatio(QRect());
    update();
}

void CWndMapContainer::m_S_SetContainerRatio(const QRect &vl_rc)
{
    if (!vl_rc.isEmpty())
        vm_rcLayout = vl_rc;
    const QRect rc = EMapGeometry::s_F_rc_Layout(vm_rcLayout, vm_nMode, vm_picture.m_nWidth, vm_picture.m_nHeight);
    if (rc.isValid())
        setGeometry(rc);
    update();
}

QString CWndMapContainer::m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const
{
    // The default stands when there is no environment to look the text up in.
    QString s = QString::fromLatin1(pl_szDefault);
    if (vm_pEnv)
        vm_pEnv->m_F_n_LoadString(QString::fromLatin1(pl_szKey), s, QString::fromLatin1(pl_szDefault));
    return s;
}

QMenu *CWndMapContainer::m_F_p_BuildMenu()
{
    auto *pMenu = new QMenu(this);
    const struct
    {
        int nCmd;
        const char *szKey, *szDefault;
    } items[] = {{vs_nCmdFit, "FitWindow", "Fit Window"}, {vs_nCmdKeepRatio, "KeepRatio", "Keep Ratio"}};
    for (const auto &it : items)
    {
        QAction *a = pMenu->addAction(m_F_s_Text(it.szKey, it.szDefault));
        a->setData(it.nCmd);
        a->setCheckable(true);
        // Mode 0 matches command 1125 and mode 1 matches 1126, so the current mode gets the check
        // mark.
        a->setChecked(it.nCmd == vs_nCmdFit + vm_nMode);
        const int nCmd = it.nCmd;
        connect(a, &QAction::triggered, this, [this, nCmd] { OnContainerMenu(nCmd); });
    }
    return pMenu;
}

void CWndMapContainer::OnContainerMenu(int vl_nCmd)
{
    if (vl_nCmd < vs_nCmdFit || vl_nCmd > vs_nCmdFit + 2)
        return;
    const int nMode = vl_nCmd - vs_nCmdFit;
    if (nMode == vm_nMode)
        return;
    vm_nMode = nMode;
    // The window takes its new size before the message goes out, so that icons placed in response
    // are measured against the new size.
    m_S_SetContainerRatio(QRect());
    if (vm_pMapItem)
        emit m_sig_Message(vs_nMsgPlaceIcons, vm_pMapItem, nullptr);
}

void CWndMapContainer::m_S_SendMessage(unsigned vl_nMsg, QTreeWidgetItem *pl_pItem, CWndPosition *pl_pIcon)
{
    emit m_sig_Message(vl_nMsg, pl_pItem, pl_pIcon);
}

QString CWndMapContainer::m_F_s_ToolTip(CWndPosition *pl_pIcon)
{
    QString s;
    // The receiver writes through a pointer to this local string, so it must run before emit
    // returns. Without a receiver the text stays empty.
    emit m_sig_ToolTipText(pl_pIcon, &s);
    return s;
}

void CWndMapContainer::paintEvent(QPaintEvent *)
{
    QPainter dc(this);
    if (vm_picture.m_pPicture)
        vm_picture.Show(&dc, CRect(rect()));
    else
        dc.fillRect(rect(), Qt::white);
}

void CWndMapContainer::mouseReleaseEvent(QMouseEvent *pl_pEvent)
{
    // A right release that an icon leaves unaccepted also arrives here, so a plain right click on
    // an icon opens this menu as well.
    if (pl_pEvent->button() == Qt::RightButton)
    {
        QMenu *pMenu = m_F_p_BuildMenu();
        // popup() returns at once, so the menu has to delete itself when it closes.
        pMenu->setAttribute(Qt::WA_DeleteOnClose);
        pMenu->popup(QCursor::pos());
        return;
    }
    QWidget::mouseReleaseEvent(pl_pEvent);
}
