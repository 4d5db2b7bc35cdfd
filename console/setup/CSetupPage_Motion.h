#pragma once

// The motion page of the set-up sheet: the configured cameras and, for the selected one, its
// driver's motion-window editor with the camera's set-up stream drawn into the editor's
// video area. The editor writes its ticks into the sheet's document when the sheet's OK
// runs; the page itself writes nothing.

#include <QBasicTimer>
#include <QWidget>

#include <memory>

class CEnvObj;
class CMotionSettingBase;
class CSetupPage_Sheet;
class CSetupPreview;
class CStdThread;
class CXmlObj;
class QLabel;
class QListWidget;

class CSetupPage_Motion : public QWidget
{
    Q_OBJECT
public:
    static constexpr int vs_nIdLabel = 1398;
    static constexpr int vs_nIdList = 1309;
    static constexpr int vs_nIdPlace = 1400;
    static constexpr int vs_nSelectMs = 1000; // timer 5002
    static constexpr int vs_nMaxDevice = 64;

    CSetupPage_Motion(CSetupPage_Sheet *pl_pSheet, CEnvObj *pl_pEnv, CXmlObj *pl_pDoc);
    ~CSetupPage_Motion() override;

    bool m_F_b_IsWindow() const { return vm_bCreated; }
    void OnInitDialog();
    void m_S_ReloadLanguage();
    void m_S_LoadCameras();
    void m_S_StartPreview(int vl_nRow);
    void m_S_StopPreview();
    // The sheet's OK: the editor stores its ticks in the document.
    void m_S_SaveCheckState();

    // The camera change of a row selection (also what the list's selection runs).
    void m_S_OnCameraChanged(int vl_nRow);

    QListWidget *m_F_p_List() const { return vm_pList; }
    CMotionSettingBase *m_F_p_Editor() const { return vm_pEditor; }
    QWidget *m_F_p_PictureWnd() const { return vm_pPictureWnd; }
    CSetupPreview *m_F_p_Preview() const { return vm_pPreview; }
    int m_F_n_CurrentRow() const { return vm_nCurRow; }
    int m_F_n_CurrentDevice() const { return vm_nCurDevice; }
    bool m_F_b_SelectTimerActive() const { return vm_timerSelect.isActive(); }

protected:
    void showEvent(QShowEvent *pl_pEvent) override;
    void hideEvent(QHideEvent *pl_pEvent) override;
    void timerEvent(QTimerEvent *pl_pEvent) override;

private:
    QString m_F_s_Text(const char *pl_szKey, const char *pl_szDefault = "") const;
    void m_S_DestroyEditor();

    CSetupPage_Sheet *vm_pSheet = nullptr;
    CEnvObj *vm_pEnv = nullptr;
    CXmlObj *vm_pDoc = nullptr;
    bool vm_bCreated = false;
    QLabel *vm_pLabel = nullptr;
    QListWidget *vm_pList = nullptr;
    QWidget *vm_pPlace = nullptr;
    int vm_nCurRow = -1;
    QWidget *vm_pPictureWnd = nullptr;
    // Draws the set-up stream of the current camera into the editor's video area; its
    // driver is the one that made the editor.
    CSetupPreview *vm_pPreview = nullptr;
    std::unique_ptr<CStdThread> vm_pStart;
    int vm_nCurDevice = -1;
    CMotionSettingBase *vm_pEditor = nullptr;
    QBasicTimer vm_timerSelect;
};
