#pragma once

#include <QStringList>
#include <QWidget>

class CDateTimeCtrlMouseWheel;
class CEnvObj;
class CListCtrlEx;
class CPngBtn;
class QComboBox;
class QLabel;

// The log viewer's system-log page: type, time range and limit, the matching records in a
// list, and their export to a text file.
class CLogViewer_System : public QWidget
{
public:
    static constexpr int vs_nIdType = 1360;
    static constexpr int vs_nIdStart = 1266;
    static constexpr int vs_nIdEnd = 1268;
    static constexpr int vs_nIdLimit = 1018;
    static constexpr int vs_nIdList = 1313;
    static constexpr int vs_nIdSearch = 1363;
    static constexpr int vs_nIdExport = 1532;
    static constexpr int vs_nIdCount = 1364;
    static constexpr int vs_nTypes = 37;         // system-log types 0..36
    static constexpr int vs_nTypeDebugOnly = 17; // "SYS_LOG_SYSTEM_ERROR"
    static constexpr int vs_nReadPerDay = 10000;

    explicit CLogViewer_System(CEnvObj *pl_pEnv, QWidget *pl_pParent = nullptr);
    ~CLogViewer_System() override;

    // The language key of a system-log type; empty outside 0..36.
    static QString s_F_s_TypeKey(int vl_nType);

    void OnInitDialog();
    void OnBnClickedSearch();
    void OnBnClickedExport();
    // The export of the current criteria into the file; false (with the reason) when it cannot be written.
    bool m_F_b_ExportTo(const QString &vl_sPath, QString &vl_sError);

    // Reads the logs of this folder in place of the configuration folder.
    void m_S_SetLogFolder(const QString &vl_sFolder) { vm_lstLogFolder = QStringList{vl_sFolder}; }
    bool m_F_b_Debug() const { return vm_bDebug; }
    QComboBox *m_F_p_Type() const { return vm_pType; }
    QComboBox *m_F_p_Limit() const { return vm_pLimit; }
    CDateTimeCtrlMouseWheel *m_F_p_Start() const { return vm_pStart; }
    CDateTimeCtrlMouseWheel *m_F_p_End() const { return vm_pEnd; }
    CListCtrlEx *m_F_p_List() const { return vm_pList; }
    QLabel *m_F_p_Count() const { return vm_pCount; }
    CPngBtn *m_F_p_Search() const { return vm_pSearch; }
    CPngBtn *m_F_p_Export() const { return vm_pExport; }

private:
    struct stDef_Row
    {
        QString sTime, sType, sText;
    };
    // The rows of the current criteria, at most the limit, type 17 only in debug mode.
    std::vector<stDef_Row> m_F_v_Query();

    CEnvObj *vm_pEnv = nullptr;
    QComboBox *vm_pType = nullptr;
    CDateTimeCtrlMouseWheel *vm_pStart = nullptr;
    CDateTimeCtrlMouseWheel *vm_pEnd = nullptr;
    QComboBox *vm_pLimit = nullptr;
    CListCtrlEx *vm_pList = nullptr;
    CPngBtn *vm_pSearch = nullptr;
    QStringList vm_lstLogFolder;
    CPngBtn *vm_pExport = nullptr;
    bool vm_bDebug = false;
    QLabel *vm_pTypeLabel = nullptr;
    QLabel *vm_pTimeLabel = nullptr;
    QLabel *vm_pLimitLabel = nullptr;
    QLabel *vm_pCount = nullptr;
};
