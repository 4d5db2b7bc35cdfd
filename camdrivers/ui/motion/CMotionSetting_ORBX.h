#pragma once

#include "camdrivers/orbx/CMotionActionBase.h"
#include "camdrivers/ui/motion/CMotionSettingBase.h"

#include <QBasicTimer>
#include <QPoint>

#include <memory>

class CMotionWndObj;
class CPngBtn;
class CStdThread;
class CTransparentButton;
class CTransparentStatic_New;
class CXmlObj;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;

// The ORBX motion-window editor: the camera's windows as frames over the video area, a
// ticked list of them and the fields of the chosen one. Every camera request runs on the
// request worker behind the wait dialog and is followed by a fresh list; a level worker
// reads the camera's event stream every 100 ms for the level boxes.
class CMotionSetting_ORBX : public CMotionSettingBase
{
    Q_OBJECT
public:
    enum
    {
        emOp_List = 0,
        emOp_Add = 1,
        emOp_Update = 2,
        emOp_Remove = 3
    };
    static constexpr int vs_nIdAdd = 1;
    static constexpr int vs_nIdUpdate = 2;
    static constexpr int vs_nIdDelete = 3;
    static constexpr int vs_nIdList = 8000;
    static constexpr int vs_nMsgWndPressed = 5002;
    static constexpr int vs_nFollowTimerID = 9000;
    static constexpr int vs_nFollowMs = 150;
    static constexpr int vs_nCloseWaitMs = 40000;
    static constexpr int vs_nNameBytes = 63;

    CMotionSetting_ORBX(QWidget *pl_pParent, int vl_nDevice, CXmlObj *pl_pDoc);
    ~CMotionSetting_ORBX() override;

    void m_S_DeleteThis() override;
    int m_S_ReloadLanguage() override;
    void m_S_Start() override;
    void m_S_SaveCheckState() override;
    void m_S_GetVideoRect(QRect &vl_rc) const override;
    void m_S_SetArea(const QRect &vl_rc) override;
    QWidget *m_F_p_GetVideoWnd() const override;
    void m_S_FollowMove() override;

    // The name text as the record keeps it: 8-bit, at most 63 bytes, cut before a character
    // that would not fit whole.
    static QByteArray s_F_a_RecordName(const QString &vl_sName);
    // The check text with the given windows ticked.
    static QString s_F_s_CheckText(const bool (&vl_bTicked)[CMotionActionBase::vs_nMaxWnd]);

    // Button handlers (also what the buttons run).
    void m_S_OnAdd();
    void m_S_OnUpdate();
    void m_S_OnDelete();
    // Message 5002: window w pressed.
    void m_S_OnWndPressed(int vl_nWnd);
    // Reloads the frames, level boxes and list from the action object's last list.
    void m_S_LoadWindows();

    int m_F_n_SelectedWnd() const { return vm_nSelWnd; }
    bool m_F_b_Started() const { return vm_bStarted; }
    CMotionWndObj *m_F_p_VideoArea() const { return vm_pVideo; }
    QListWidget *m_F_p_List() const { return vm_pList; }
    QLineEdit *m_F_p_NameEdit() const { return vm_pName; }
    QLineEdit *m_F_p_SizeEdit() const { return vm_pObjectSize; }
    QLineEdit *m_F_p_SensitivityEdit() const { return vm_pSensitivity; }
    QComboBox *m_F_p_TypeList() const { return vm_pType; }
    CPngBtn *m_F_p_Button(int vl_nID) const;
    // Level-worker passes so far.
    int m_F_n_LevelPasses() const;

protected:
    void timerEvent(QTimerEvent *pl_pEvent) override;

private:
    // Widens the setting labels to their texts and moves the fields after them.
    void m_S_FitLabels();
    // Runs one operation behind the wait dialog; false when the editor went away meanwhile
    // (it is then already deleted and must not be touched).
    bool m_F_b_Run(int vl_nOp, const CMotionActionBase::stDef_MotionWnd *pl_pWnd = nullptr);
    // An operation, then List and the reload; false as above.
    bool m_F_b_RunAndReload(int vl_nOp, const CMotionActionBase::stDef_MotionWnd *pl_pWnd = nullptr);
    void m_S_BuildControls();
    void m_S_ClearFields();
    void m_S_ShowFields(int vl_nWnd);
    void m_S_SetLooks(int vl_nSelected);
    void m_S_OnListPressed(QListWidgetItem *pl_pItem);
    bool m_F_b_RowChecked(int vl_nWnd) const;
    int m_F_n_Warn(const char *pl_szKey, int vl_nButton);
    QString m_F_s_CheckNode() const;
    static unsigned long s_F_n_LevelProc(void *pl_pArg);
    bool eventFilter(QObject *pl_pObj, QEvent *pl_pEvent) override;

    struct stDef_LevelState;

    QRect vm_rcArea;
    CXmlObj *vm_pDoc = nullptr;
    QWidget *vm_pParentWnd = nullptr;
    int vm_nDevice = 0;
    CMotionWndObj *vm_pVideo = nullptr;
    std::unique_ptr<CStdThread> vm_pRequest;
    std::unique_ptr<CStdThread> vm_pLevel;
    std::shared_ptr<stDef_LevelState> vm_pLevelState;
    int vm_nSelWnd = -1;
    int vm_nSelRow = -1;
    bool vm_bStarted = false;
    int vm_nRunDepth = 0;
    bool vm_bDeletePending = false;
    // A request that outlived its wait still uses the action object.
    bool vm_bRequestLeft = false;
    QPoint vm_ptScreen;
    QBasicTimer vm_timerFollow;
    CMotionActionBase::stDef_CamConnection vm_stConn;

    QGroupBox *vm_pGroup7030 = nullptr;
    CTransparentButton *vm_pGroup7031 = nullptr;
    CTransparentButton *vm_pGroup7032 = nullptr;
    QListWidget *vm_pList = nullptr;
    CPngBtn *vm_pAdd = nullptr;
    CPngBtn *vm_pDelete = nullptr;
    CPngBtn *vm_pUpdate = nullptr;
    CTransparentStatic_New *vm_pLabel[4] = {};
    QLineEdit *vm_pName = nullptr;
    QComboBox *vm_pType = nullptr;
    QLineEdit *vm_pObjectSize = nullptr;
    QLineEdit *vm_pSensitivity = nullptr;
};
