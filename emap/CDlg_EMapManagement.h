#pragma once

#include <QDialog>
#include <QJsonArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>

class CEMapDoc;
class CEnvObj;
class CExplorer_googlemap;
class CPngBtn;
class CTreeCtrlEx;
class CWndMapContainer;
class CWndPosition;
class CXmlObj;
class QMenu;
class QTreeWidgetItem;

// The e-map management dialog: the map tree beside the picture of the current place with its
// icons, which are dragged and turned here, or the online map page on which cameras are
// placed as markers. Place and camera set-up run from here; OK writes every icon's position
// into the document and saves emap.xml, Cancel discards everything.
class CDlg_EMapManagement : public QDialog
{
    Q_OBJECT
public:
    static constexpr int vs_nIDD = 6002;
    static constexpr int vs_nBtnSwitch = 6000, vs_nTree = 6001, vs_nBrowser = 6012, vs_nBtnPlace = 6013,
                         vs_nBtnCamera = 6014, vs_nBtnOK = 6015, vs_nGroup = 6016, vs_nBtnCancel = 6017;
    static constexpr int vs_nMapWnd = 1144;
    static constexpr int vs_nCmdCameraSetup = 1124, vs_nCmdPlaceSetup = 1125, vs_nCmdBrowse = 1126,
                         vs_nCmdSnapshot = 1127, vs_nCmdMoveAll = 1128, vs_nCmdAddOnline = 1129,
                         vs_nCmdRemoveOnline = 1130, vs_nCmdMoveHere = 1131, vs_nCmdNone = 1132;
    static constexpr int vs_nImgCamera = 4, vs_nImgCameraOnline = 5;

    // A null environment means the process's own.
    explicit CDlg_EMapManagement(QWidget *pl_pParent = nullptr, CEnvObj *pl_pEnv = nullptr);
    ~CDlg_EMapManagement() override;

    // The creator's documents: the system document is read only; the e-map document is the
    // dialog's own and deleted with it.
    void m_S_SetSystemXml(CXmlObj *pl_pXml) { vm_pSystemXml = pl_pXml; }
    void m_S_SetEMapDoc(CEMapDoc *pl_pDoc);
    // Builds the windows and fills the tree (once); DoModal does this before its modal run.
    void m_S_Setup();
    int DoModal();

    // Runs a modal dialog of this one (place and camera set-up, position dialog, file
    // choices); tests replace it to drive the dialog. The default runs it modally.
    std::function<int(QDialog *)> vm_fnRunDialog;
    // File choices: the chosen path, empty when cancelled. The defaults ask with file dialogs.
    std::function<QString()> vm_fnOpenPicture;
    // Messages shown to the user (text, caption); the default shows a message box.
    std::function<void(const QString &, const QString &)> vm_fnMessage;
    // The static map picture service ("scheme://host[:port]"); from "/root/EMap@StaticMapUrl"
    // of the system document when set.
    QString m_F_s_StaticMapServer() const;
    // The online map page's address (a local page unless "/root/EMap@ManagementUrl" names one).
    QUrl m_F_url_Page() const;

    // -- handlers --
    void OnNMClickTreeMap(const QPoint &vl_pt);
    void OnNMRClickTreeMap(const QPoint &vl_pt);
    void OnNMDblclkTreeMap();
    void OnFocusRequest(QTreeWidgetItem *pl_pItem);
    void OnToolTip(CWndPosition *pl_pIcon, QString *pl_pText);
    void OnRePosition(QTreeWidgetItem *pl_pItem);
    void OnCommand(int vl_nCmd);
    void OnBnClickedPlace();
    void OnBnClickedCamera();
    void OnBnClickedSwitch();
    void OnBnClickedOK();
    void OnBnClickedCancel();
    // The context menu as a right click at the point builds it (the caller owns it; null when
    // no item is there); the right click shows it.
    QMenu *m_F_p_ContextMenu(const QPoint &vl_pt);

    // -- what the page calls --
    void m_S_InitGoogleMap();
    void m_S_ChangeFocus(quint64 vl_nItem);
    void m_S_SetCameraData(double vl_fLat, double vl_fLng, int vl_nZoom, quint64 vl_nItem);
    void m_S_Error();

    // -- state --
    CTreeCtrlEx *m_F_p_Tree() const { return vm_pTree; }
    CWndMapContainer *m_F_p_MapWnd() const { return vm_pMap; }
    CExplorer_googlemap *m_F_p_Browser() const { return vm_pBrowser; }
    CPngBtn *m_F_p_Button(int vl_nID) const;
    CEMapDoc *m_F_p_Doc() const { return vm_pDoc; }
    QTreeWidgetItem *m_F_p_CurrentPlace() const { return vm_pCurPlace; }
    const QList<CWndPosition *> &m_F_list_Maps() const { return vm_listMaps; }
    const QList<CWndPosition *> &m_F_list_Cameras() const { return vm_listCams; }
    static CWndPosition *s_F_p_Icon(QTreeWidgetItem *pl_pItem);
    QTreeWidgetItem *m_F_p_ItemOf(quint64 vl_nItem) const;
    bool m_F_b_Online() const { return vm_bOnline; }
    bool m_F_b_PageHeld() const { return vm_bPageHeld; }
    bool m_F_b_IgnoreNextOK() const { return vm_bIgnoreOK; }
    int m_F_n_NextIconID() const { return vm_nNextID; }
    int m_F_n_TreeImage(QTreeWidgetItem *pl_pItem) const;
    // Calls a page function when a page is held; false when nothing was called.
    bool m_F_b_CallPage(const QString &vl_sFunc, const QJsonArray &vl_args,
                        std::function<void(const QVariant &)> vl_fn = {});
    // Downloads the static map picture for the centre and zoom into the file: into a
    // temporary file beside it, renamed over it on success. False leaves the file alone.
    bool m_F_b_DownloadStaticMap(double vl_fLat, double vl_fLng, int vl_nZoom, const QString &vl_sFile);

signals:
    // The online set-up put every placed camera on the page (after the last marker answered).
    void m_sig_OnlineReady();
    // A page call that changed a camera's online position has been taken over.
    void m_sig_CameraData();

protected:
    void reject() override;
    bool eventFilter(QObject *pl_pObj, QEvent *pl_pEvent) override;

private:
    QString m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const;
    QString m_F_s_SystemName(int vl_nCam) const;
    QString m_F_s_Label(CWndPosition *pl_pIcon) const;
    int m_F_n_Cam(CWndPosition *pl_pIcon) const;
    int m_F_n_Zoom(CWndPosition *pl_pIcon) const;
    void m_S_SetTexts();
    void m_S_FillTree(const QString &vl_sPath, QTreeWidgetItem *pl_pParent);
    QTreeWidgetItem *m_F_p_NewItem(QTreeWidgetItem *pl_pParent, const QString &vl_sText, int vl_nImage,
                                   CWndPosition *pl_pIcon);
    void m_S_SetTreeImage(QTreeWidgetItem *pl_pItem, int vl_nImage);
    void m_S_ChooseStartPlace();
    void m_S_LoadPlacePicture();
    void m_S_ClearFocus();
    void m_S_FocusCamera(CWndPosition *pl_pIcon);
    void m_S_SwitchPlace(QTreeWidgetItem *pl_pPlace);
    void m_S_ShowIcon(CWndPosition *pl_pIcon);
    void m_S_FitOnline(QTreeWidgetItem *pl_pPlace);
    void m_S_ChangeIcon(CWndPosition *pl_pIcon, int vl_nFocus, int vl_nShown);
    void m_S_AddMarker(CWndPosition *pl_pIcon, bool vl_bNew, std::function<void()> vl_fnDone = {});
    void m_S_TakeCameraData(CWndPosition *pl_pIcon);
    void m_S_ReleasePage();
    void m_S_DestroyIcons();
    void m_S_Browse();
    void m_S_Snapshot();
    void m_S_MoveAllHere();
    int m_F_n_Run(QDialog *pl_pDlg);
    void m_S_Message(const QString &vl_sText, const QString &vl_sCaption);
    // Writes icon positions into the document (OK's first step).
    void m_S_WritePositions();

    CXmlObj *vm_pSystemXml = nullptr;
    CEMapDoc *vm_pDoc = nullptr;
    CEnvObj *vm_pEnv = nullptr;
    CTreeCtrlEx *vm_pTree = nullptr;
    CExplorer_googlemap *vm_pBrowser = nullptr;
    CWndMapContainer *vm_pMap = nullptr;
    CPngBtn *vm_pBtnPlace = nullptr, *vm_pBtnCamera = nullptr, *vm_pBtnSwitch = nullptr, *vm_pBtnOK = nullptr,
            *vm_pBtnCancel = nullptr;
    QRect vm_rcMap;
    int vm_nNextID = 0;
    QList<CWndPosition *> vm_listMaps;
    QList<CWndPosition *> vm_listCams;
    QTreeWidgetItem *vm_pCurPlace = nullptr;
    bool vm_bOnline = false;
    bool vm_bPageHeld = false;
    bool vm_bIgnoreOK = false;
    bool vm_bSetUp = false;
    bool vm_bDone = false;
};
