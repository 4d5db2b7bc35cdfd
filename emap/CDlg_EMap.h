#pragma once

#include "emap/CWnd_CameraView.h"

#include <QDialog>
#include <QJsonArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <functional>

class CEMapDoc;
class CEnvObj;
class CExplorer_googlemap;
class CPngBtn;
class CTreeCtrlEx;
class CWndMapContainer;
class CWndPosition;
class CWnd_CameraView;
class CXmlObj;
class QTreeWidgetItem;

// The operator's e-map viewer: a tree of maps and cameras beside the picture of the current
// map with its icons, or the online map page. Cameras in alarm blink; a double click on a
// camera opens its live preview. The viewer only reads emap.xml.
class CDlg_EMap : public QDialog
{
    Q_OBJECT
public:
    static constexpr int vs_nIDD = 6000;
    static constexpr int vs_nBtnChangeMap = 6000, vs_nTree = 6001, vs_nBtnPreMap = 6003, vs_nBtnNextMap = 6004;
    static constexpr int vs_nBrowser = 6009, vs_nMapWnd = 1144;
    static constexpr int vs_nTimerAlarm = 1136, vs_nAlarmMs = 1000;
    static constexpr int vs_nToolTipChars = 63; // the tooltip text without its terminator
    static constexpr int vs_nImgCamera = 4, vs_nImgCameraOnline = 5;

    // A null environment means the process's own.
    CDlg_EMap(QWidget *pl_pParent, CXmlObj *pl_pSystemXml, CEnvObj *pl_pEnv = nullptr);
    ~CDlg_EMap() override;

    // Loads emap.xml and shows the viewer; the address gets null when the window goes.
    bool m_F_b_Create(CDlg_EMap **pl_ppSelf);
    // Closes the viewer and deletes it (as the close box does).
    void m_S_Destroy();
    void m_S_UpdateEMap(bool vl_bTextOnly);
    void m_S_FillEMap(const QString &vl_sPath, QTreeWidgetItem *pl_pParent);

    // -- what the page calls --
    void m_S_InitGoogleMap();
    void m_S_ChangeFocus(quint64 vl_nItem);
    void m_S_CameraView(quint64 vl_nItem);
    QString m_S_CameraAlarmInfo(quint64 vl_nItem);
    void m_S_Error();

    // Calls a page function when a page is held; false when nothing was called.
    bool m_F_st_CallJavaScript(const QString &vl_sFunc, const QJsonArray &vl_args,
                               std::function<void(const QVariant &)> vl_fn = {});
    bool m_S_CheckAlarm(QTreeWidgetItem *pl_pItem);
    void m_S_GetBounds(QTreeWidgetItem *pl_pItem, double *pl_pMaxLat, double *pl_pMaxLng, double *pl_pMinLat,
                       double *pl_pMinLng, int *pl_pZoom, int *pl_pMarker);

    // -- the handle of a tree item as the page knows it --
    static quint64 s_F_n_Handle(QTreeWidgetItem *pl_pItem) { return quint64(quintptr(pl_pItem)); }
    static QJsonArray s_F_a_Parts(quint64 vl_nItem);
    // The item of a handle, only when it is one of this tree's camera or place items.
    QTreeWidgetItem *m_F_p_ItemOf(quint64 vl_nItem) const;

    // -- handlers --
    void OnChangeFocus(QTreeWidgetItem *pl_pItem);
    void OnEnterMap(QTreeWidgetItem *pl_pItem);
    void OnCameraView(QTreeWidgetItem *pl_pItem);
    void OnToolTip(CWndPosition *pl_pIcon, QString *pl_pText);
    void OnRePosition(QTreeWidgetItem *pl_pItem);
    void OnBnClickedBtnChangemap();
    void OnBnClickedBtnPreMap();
    void OnBnClickedBtnNextMap();
    // Clicks at a point of the tree's viewport.
    void OnNMClickTreeMap(const QPoint &vl_pt);
    void OnNMRClickTreeMap(const QPoint &vl_pt);
    void OnNMDblclkTreeMap();
    void OnTvnItemexpandedTreeMap(QTreeWidgetItem *pl_pItem);
    void OnAlarmTimer();

    // -- state --
    CTreeCtrlEx *m_F_p_Tree() const { return vm_pTree; }
    CWndMapContainer *m_F_p_MapWnd() const { return vm_pMap; }
    CExplorer_googlemap *m_F_p_Browser() const { return vm_pBrowser; }
    CPngBtn *m_F_p_Button(int vl_nID) const;
    QTreeWidgetItem *m_F_p_CurrentMap() const { return vm_pCurMap; }
    const QList<CWndPosition *> &m_F_list_Places() const { return vm_listPlaces; }
    const QList<CWndPosition *> &m_F_list_Cameras() const { return vm_listCameras; }
    CWndPosition *m_F_p_Icon(QTreeWidgetItem *pl_pItem) const;
    bool m_F_b_Online() const { return vm_bOnline; }
    bool m_F_b_PageHeld() const { return vm_bPageHeld; }
    bool m_F_b_TreeFlashing() const { return vm_bFlash; }
    int m_F_n_NextIconID() const { return vm_nNextID; }
    CWnd_CameraView *m_F_p_Preview() const { return vm_pPreview; }
    CEMapDoc *m_F_p_Doc() const { return vm_pDoc; }
    bool m_F_b_AlarmTimerActive() const { return vm_tmAlarm.isActive(); }
    // The map page's address: a local file of the program folder unless the system document
    // names another ("/root/EMap", attribute MapViewUrl).
    QUrl m_F_url_Page() const;

signals:
    // The cameras were put on the page (after the last marker came back).
    void m_sig_OnlineReady();

protected:
    void closeEvent(QCloseEvent *pl_pEvent) override;
    void reject() override;
    bool eventFilter(QObject *pl_pObj, QEvent *pl_pEvent) override;

private:
    QString m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const;
    QString m_F_s_SystemName(int vl_nCam) const;
    void m_S_SetTexts();
    void m_S_StartMap();
    void m_S_StepU();
    void m_S_StepS(QTreeWidgetItem *pl_pMap, bool vl_bFocusStep);
    void m_S_ShowChildren(QTreeWidgetItem *pl_pMap, bool vl_bPageCalls);
    void m_S_FocusStep(QTreeWidgetItem *pl_pMap);
    void m_S_DestroyPreview();
    void m_S_DestroyIcons();
    void m_S_ReleasePage();
    void m_S_ChangeIcon(CWndPosition *pl_pIcon, int vl_nFocus, int vl_nShown, int vl_nAlarm);
    void m_S_Close();
    int m_F_n_Zoom(CWndPosition *pl_pIcon) const;
    int m_F_n_Cam(CWndPosition *pl_pIcon) const;
    bool m_F_b_DeviceAlarm(int vl_nDev, bool vl_bAny, QList<int> *pl_pKinds) const;

    CXmlObj *vm_pSystemXml = nullptr;
    CEMapDoc *vm_pDoc = nullptr;
    CEnvObj *vm_pEnv = nullptr;
    QPointer<CWnd_CameraView> vm_pPreview;
    CDlg_EMap **vm_ppSelf = nullptr;
    CTreeCtrlEx *vm_pTree = nullptr;
    CWndMapContainer *vm_pMap = nullptr;
    int vm_nNextID = 0;
    QList<CWndPosition *> vm_listPlaces;
    QList<CWndPosition *> vm_listCameras;
    QTreeWidgetItem *vm_pCurMap = nullptr;
    bool vm_bPageHeld = false;
    bool vm_bOnline = false;
    bool vm_bFlash = false;
    bool vm_bClosing = false;
    CExplorer_googlemap *vm_pBrowser = nullptr;
    CPngBtn *vm_pBtnChange = nullptr, *vm_pBtnPre = nullptr, *vm_pBtnNext = nullptr;
    QTimer vm_tmAlarm;
};
