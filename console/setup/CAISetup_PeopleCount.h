#pragma once

// The statistics page of the people-count sheet: for the ticked cameras, one counter and one
// day or week of "PeopleCount.db", a table of in, out and occupancy with a total row, a bar
// chart of in and out and a line chart of occupancy; the shown period exported to a
// comma-separated file; the last 30 days of hourly counts imported from the cameras.

#include "base/CRect.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

class CEnvObj;
class CListCtrlEx;
class CPngBtn;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPainter;

class CAISetup_PeopleCount : public QWidget
{
    Q_OBJECT
public:
    static constexpr int vs_nMaxPoints = 24;
    static constexpr int vs_nImportWaitMs = 500;
    static constexpr int vs_nImportTimeOutMs = 10000;
    static constexpr int vs_nBusyMs = 5000;
    // Camera answers above this are dropped unread.
    static constexpr long vs_nMaxAnswer = 8L * 1024 * 1024;
    static constexpr const char *vs_szDbName = "PeopleCount.db";

    // The PC's clock; tests fix it.
    static std::function<QDateTime()> vs_fnNow;
    // The export folder the user picks (empty: cancelled); the default opens a folder dialog.
    static std::function<QString(QWidget *)> vs_fnChooseFolder;

    explicit CAISetup_PeopleCount(CEnvObj *pl_pEnv, QWidget *pl_pParent = nullptr);
    ~CAISetup_PeopleCount() override;

    bool m_F_b_IsWindow() const { return vm_bCreated; }
    void OnInitDialog();

    void m_S_ShowStatistics();
    void m_S_OnDeviceListClick(QListWidgetItem *pl_pItem);
    void m_S_OnPrevDate();
    void m_S_OnNextDate();
    // True when the click was taken (week view, a point with a date).
    bool m_S_OnChartClick(QPoint vl_pt);
    void m_S_OnExport();
    void m_S_OnSyncHistory();

    // The import worker: each camera of the import list, then the running flag cleared.
    static unsigned long s_F_n_SyncThreadProc(void *pl_pPage);
    void m_S_ImportDevice(int vl_nDev);

    void m_S_DrawInOutChart(QPainter &vl_dc, const CRect &vl_rcFrame, const int *pl_nIn, const int *pl_nOut,
                            int vl_nCount, const QString *pl_sLabels) const;
    void m_S_DrawOccupancyChart(QPainter &vl_dc, const CRect &vl_rcFrame, const int *pl_nOcc, const int *pl_nIn,
                                const int *pl_nOut, int vl_nCount, const QString *pl_sLabels) const;

    // A camera's GET: the body's length (0 none), -1 a failed request; the body within its
    // length, nothing above vs_nMaxAnswer.
    static long s_F_n_CameraGet(const std::string &vl_sHost, const std::string &vl_sUser, const std::string &vl_sPass,
                                int vl_nPort, const std::string &vl_sPath, int vl_nTimeOutMs, std::string &vl_sAnswer);

    QComboBox *m_F_p_View() const { return vm_pView; }
    QComboBox *m_F_p_Counter() const { return vm_pCounter; }
    QDateTimeEdit *m_F_p_Date() const { return vm_pDate; }
    CListCtrlEx *m_F_p_List() const { return vm_pList; }
    QListWidget *m_F_p_Cameras() const { return vm_pCameras; }
    CPngBtn *m_F_p_Export() const { return vm_pBtnExport; }
    CPngBtn *m_F_p_Statistics() const { return vm_pBtnStatistics; }
    CPngBtn *m_F_p_Sync() const { return vm_pBtnSync; }
    QWidget *m_F_p_Prev() const { return vm_pBtnPrev; }
    QWidget *m_F_p_Next() const { return vm_pBtnNext; }
    const CRect &m_F_rc_BarFrame() const { return vm_rcBar; }
    const CRect &m_F_rc_LineFrame() const { return vm_rcLine; }
    int m_F_n_PointCount() const { return vm_nPoints; }
    int m_F_n_In(int i) const { return vm_nIn[i]; }
    int m_F_n_Out(int i) const { return vm_nOut[i]; }
    const QString &m_F_s_Label(int i) const { return vm_sLabel[i]; }
    QDate m_F_d_PointDate(int i) const { return vm_dPoint[i]; }
    bool m_F_b_Importing() const { return vm_bImporting.load(); }

protected:
    void showEvent(QShowEvent *pl_pEvent) override;
    void paintEvent(QPaintEvent *pl_pEvent) override;
    void mousePressEvent(QMouseEvent *pl_pEvent) override;
    void resizeEvent(QResizeEvent *pl_pEvent) override;

private:
    // One camera as the import worker needs it, read on the GUI thread before it starts.
    struct stDef_ImportCam
    {
        int nDev = 0;
        std::string sIp, sMac, sUser, sPwdCipher;
        int nPort = 80;
    };

    QString m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const;
    QString m_F_s_DbPath() const;
    QString m_F_s_Mac(int vl_nDev) const;
    std::vector<int> m_F_v_Ticked() const;
    void m_S_Message(const QString &vl_sText, const QString &vl_sCaption, int vl_nIcon);
    void m_S_FillCameraList();
    void m_S_Layout();
    void m_S_AddRow(const QString &vl_sText, const QString &vl_sIn, const QString &vl_sOut, const QString &vl_sOcc);
    bool m_F_b_WriteExport(const QString &vl_sFile, const std::vector<int> &vl_arrCams, bool vl_bWeek, int vl_nCounter,
                           const QDateTime &vl_dtPicked);

    CEnvObj *vm_pEnv = nullptr;
    bool vm_bCreated = false;
    int vm_nPoints = 0;
    std::vector<int> vm_arrStatCams;
    int vm_bSingle = 0;
    int vm_nSingleDev = 0;
    std::atomic<bool> vm_bImporting{false};
    std::vector<stDef_ImportCam> vm_arrImport;
    int vm_nIn[vs_nMaxPoints] = {};
    int vm_nOut[vs_nMaxPoints] = {};
    int vm_nOcc[vs_nMaxPoints] = {};
    QString vm_sLabel[vs_nMaxPoints];
    QDate vm_dPoint[vs_nMaxPoints];

    QComboBox *vm_pView = nullptr;
    QComboBox *vm_pCounter = nullptr;
    QDateTimeEdit *vm_pDate = nullptr;
    CListCtrlEx *vm_pList = nullptr;
    QListWidget *vm_pCameras = nullptr;
    CPngBtn *vm_pBtnExport = nullptr;
    CPngBtn *vm_pBtnStatistics = nullptr;
    CPngBtn *vm_pBtnSync = nullptr;
    QWidget *vm_pBtnPrev = nullptr;
    QWidget *vm_pBtnNext = nullptr;
    QLabel *vm_pLabel[3] = {};
    CRect vm_rcBar;
    CRect vm_rcLine;
};
