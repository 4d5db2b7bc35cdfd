#pragma once

#include "gui/picture/CPicture.h"

#include <QRect>
#include <QString>
#include <QWidget>

class CEnvObj;
class CWndPosition;
class QMenu;
class QTreeWidgetItem;

// The map picture window: shows a map's picture stretched over itself, lays itself out in a
// given rectangle (fit, or keeping the picture's aspect ratio, chosen on its right-click
// menu) and is the parent of the map's icons. What the icons and the menu tell the dialog
// arrives as m_sig_Message with the message number.
class CWndMapContainer : public QWidget
{
    Q_OBJECT
public:
    static constexpr int vs_nCmdFit = 1125;
    static constexpr int vs_nCmdKeepRatio = 1126;
    static constexpr unsigned vs_nMsgToolTip = 1132;
    static constexpr unsigned vs_nMsgPlaceIcons = 1133;

    CWndMapContainer();
    ~CWndMapContainer() override;

    void m_S_Create(const QRect &vl_rc, QWidget *pl_pParent, int vl_nID, CEnvObj *pl_pEnv);
    // Loads the picture (the question mark when the path is empty or does not load) and lays
    // the window out again.
    void m_S_LoadMap(const QString &vl_sPath, QTreeWidgetItem *pl_pItem);
    // A non-empty rectangle becomes the layout rectangle; then the window is laid out.
    void m_S_SetContainerRatio(const QRect &vl_rc);
    // The right-click menu as it would open now (the caller owns it).
    QMenu *m_F_p_BuildMenu();
    void OnContainerMenu(int vl_nCmd);

    int m_F_n_GetMode() const { return vm_nMode; }
    QRect m_F_rc_GetLayout() const { return vm_rcLayout; }
    QTreeWidgetItem *m_F_p_GetMapItem() const { return vm_pMapItem; }
    QString m_F_s_QuestionMarkPath() const { return vm_sQuestionMark; }
    // True when the picture shown is the question mark.
    bool m_F_b_ShowsQuestionMark() const { return vm_bQuestion; }
    const CPicture &m_F_picture() const { return vm_picture; }
    int m_F_n_GetID() const { return vm_nID; }
    // An icon's message to the dialog.
    void m_S_SendMessage(unsigned vl_nMsg, QTreeWidgetItem *pl_pItem, CWndPosition *pl_pIcon);
    // An icon's tooltip: the dialog fills the text (message 1132); empty shows none.
    QString m_F_s_ToolTip(CWndPosition *pl_pIcon);

signals:
    // 1129 select, 1130 open map, 1131 preview (from icons); 1133 place the icons again.
    void m_sig_Message(unsigned vl_nMsg, QTreeWidgetItem *pl_pItem, CWndPosition *pl_pIcon);
    // 1132: the tooltip text of an icon (direct connection; the receiver fills the text).
    void m_sig_ToolTipText(CWndPosition *pl_pIcon, QString *pl_pText);

protected:
    void paintEvent(QPaintEvent *pl_pEvent) override;
    void mouseReleaseEvent(QMouseEvent *pl_pEvent) override;

private:
    QString m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const;

    CEnvObj *vm_pEnv = nullptr;
    CPicture vm_picture;
    QRect vm_rcLayout;
    int vm_nMode = 0;
    QString vm_sQuestionMark;
    QTreeWidgetItem *vm_pMapItem = nullptr;
    bool vm_bQuestion = false;
    int vm_nID = 0;
};
