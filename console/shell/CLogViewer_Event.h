#pragma once

#include <QStringList>
#include <QWidget>

#include <vector>

class CDateTimeCtrlMouseWheel;
class CEnvObj;
class CListCtrlEx;
class CPngBtn;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

// The log viewer's event-log page: events by time, type, camera or recorder, I/O module,
// input and keyword; cameras and the recorder first, then the I/O modules.
class CLogViewer_Event : public QWidget
{
public:
    static constexpr int vs_nIdDevice = 1369;
    static constexpr int vs_nIdIOModule = 1449;
    static constexpr int vs_nIdType = 1360;
    static constexpr int vs_nIdInput = 1371;
    static constexpr int vs_nIdStart = 1266;
    static constexpr int vs_nIdEnd = 1268;
    static constexpr int vs_nIdLimit = 1018;
    static constexpr int vs_nIdSearch = 1363;
    static constexpr int vs_nIdList = 1313;
    static constexpr int vs_nIdExport = 1533;
    static constexpr int vs_nIdKeyword = 1555;
    static constexpr int vs_nIdMatchCase = 1558;
    static constexpr int vs_nIdWholeWord = 1557;
    static constexpr int vs_nIdCount = 1364;
    static constexpr int vs_nNames = 18;      // event-type names 0..17
    static constexpr int vs_nNameDI = 2;      // "DI_Alarm"
    static constexpr int vs_nNameHttp = 17;   // "HttpNotifyEvent"
    static constexpr int vs_nNameExtended = 15;

    explicit CLogViewer_Event(CEnvObj *pl_pEnv, QWidget *pl_pParent = nullptr);
    ~CLogViewer_Event() override;

    // The event-type name of a name number; empty outside 0..17.
    static QString s_F_s_Name(int vl_nNameNo);
    // The keyword rule: upper case unless vl_bCase; with vl_bWhole one text must equal the
    // keyword, else one must contain it. An empty keyword matches everything.
    static bool s_F_b_KeywordMatch(const QString &vl_sKeyword, const QString &vl_sA, const QString &vl_sB,
                                   bool vl_bCase, bool vl_bWhole);

    void OnInitDialog();
    void OnCbnSelchangeType();
    void OnBnClickedSearch();
    void OnBnClickedExport();
    bool m_F_b_ExportTo(const QString &vl_sPath, QString &vl_sError);

    // Reads the logs of this folder in place of the configuration folder.
    void m_S_SetLogFolder(const QString &vl_sFolder) { vm_lstLogFolder = QStringList{vl_sFolder}; }
    QComboBox *m_F_p_Device() const { return vm_pDevice; }
    QComboBox *m_F_p_IOModule() const { return vm_pIOModule; }
    QComboBox *m_F_p_Type() const { return vm_pType; }
    QComboBox *m_F_p_Input() const { return vm_pInput; }
    QComboBox *m_F_p_Limit() const { return vm_pLimit; }
    CDateTimeCtrlMouseWheel *m_F_p_Start() const { return vm_pStart; }
    CDateTimeCtrlMouseWheel *m_F_p_End() const { return vm_pEnd; }
    CListCtrlEx *m_F_p_List() const { return vm_pList; }
    QLineEdit *m_F_p_Keyword() const { return vm_pKeyword; }
    QCheckBox *m_F_p_MatchCase() const { return vm_pMatchCase; }
    QCheckBox *m_F_p_WholeWord() const { return vm_pWholeWord; }
    QLabel *m_F_p_Count() const { return vm_pCount; }
    CPngBtn *m_F_p_Search() const { return vm_pSearch; }

private:
    struct stDef_Row
    {
        QString sStart, sEnd, sType, sDevice, sInput;
    };
    // Both passes: list rows (keyword applied, full type texts) or export rows.
    std::vector<stDef_Row> m_F_v_Query(bool vl_bExport);
    QString m_F_s_Text(const char *pl_szKey, const char *pl_szDefault = "") const;

    QComboBox *vm_pDevice = nullptr;
    QComboBox *vm_pIOModule = nullptr;
    QComboBox *vm_pType = nullptr;
    QComboBox *vm_pInput = nullptr;
    CDateTimeCtrlMouseWheel *vm_pStart = nullptr;
    CDateTimeCtrlMouseWheel *vm_pEnd = nullptr;
    QComboBox *vm_pLimit = nullptr;
    CPngBtn *vm_pSearch = nullptr;
    CListCtrlEx *vm_pList = nullptr;
    QStringList vm_lstLogFolder;
    CPngBtn *vm_pExport = nullptr;
    QString vm_sKeyword;
    QLineEdit *vm_pKeyword = nullptr;
    QCheckBox *vm_pMatchCase = nullptr;
    QCheckBox *vm_pWholeWord = nullptr;
    CEnvObj *vm_pEnv = nullptr;
    std::vector<std::pair<int, QLabel *>> vm_lstLabels;
    QLabel *vm_pCount = nullptr;
};
