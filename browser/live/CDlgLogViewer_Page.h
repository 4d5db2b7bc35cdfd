#pragma once

#include "base/CStdThread.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class CEnvObj;
class QComboBox;
class QDateTimeEdit;
class QGridLayout;
class QLabel;
class QPushButton;
class QTableWidget;

// What the log viewer's searches need of the recorder's connection.
struct stDef_LogServer
{
    QString sHost;
    QString sUser;
    QString sPassword;
    int nHttpPort = 80;
};

// A page of the log viewer: a time range, a log type and a result limit, a search through
// the recorder's "cgi-bin/eventrecord.cgi" on a one-shot worker while the Wait dialog runs,
// the result list and its export as a UTF-16 text file. The system and event pages add
// their columns, their filters and their request.
class CDlgLogViewer_Page : public QWidget
{
    Q_OBJECT
public:
    static constexpr int vs_nIdType = 218, vs_nIdFrom = 219, vs_nIdTo = 220, vs_nIdLimit = 221, vs_nIdSearch = 222,
                         vs_nIdExport = 223, vs_nIdList = 224;
    static constexpr int vs_nTimeOutMs = 3000;
    // Largest answer body that is parsed; a longer one gives no rows.
    static constexpr long vs_nMaxBody = 8L * 1024 * 1024;

    // The filters of a search, taken from the page when it starts.
    struct stDef_Filter
    {
        int nType = -1;   // -1 every type
        int nDevice = -2; // -2 every device, -1 the recorder
        int nInput = -1;  // -1 every input
    };

    CDlgLogViewer_Page(CEnvObj *pl_pEnv, const stDef_LogServer &vl_server, QWidget *pl_pParent);
    ~CDlgLogViewer_Page() override;

    // Search (button 222): empties the list; with a range that ends after its start, runs
    // the worker and the Wait dialog.
    void m_S_OnSearch();
    // Export (button 223): asks for the file and writes it.
    void m_S_OnExport();
    // Writes the list as UTF-16LE with its byte-order mark, columns tab-separated, rows
    // ended by "\r\n"; false for an empty list or a file that cannot be written.
    bool m_F_b_WriteExport(const QString &vl_sPath) const;
    // The proposed export name of the local time now.
    virtual QString m_F_s_ExportName() const = 0;

    // The request path of a search.
    virtual QString m_F_s_RequestPath(int vl_nLimit, long long vl_nStart, long long vl_nEnd) const = 0;
    // The rows of an answer body (UTF-8 XML) that pass the filter; none for anything else.
    // The worker fetches the body; the rows are made on the page's thread.
    virtual std::vector<QStringList> m_F_v_Rows(const QByteArray &vl_body, const stDef_Filter &vl_filter) const = 0;

    QDateTimeEdit *m_F_p_From() const { return vm_pFrom; }
    QDateTimeEdit *m_F_p_To() const { return vm_pTo; }
    QComboBox *m_F_p_Type() const { return vm_pType; }
    QComboBox *m_F_p_Limit() const { return vm_pLimit; }
    QTableWidget *m_F_p_List() const { return vm_pList; }
    QPushButton *m_F_p_Search() const { return vm_pSearch; }
    QPushButton *m_F_p_Export() const { return vm_pExport; }
    bool m_F_b_Busy() const { return vm_pBusy->load() != 0; }
    // The text of one list cell.
    QString m_F_s_Cell(int vl_nRow, int vl_nCol) const;
    int m_F_n_Rows() const;

    // Appends rows to the result list (the worker's rows arrive through it).
    void m_S_AddRows(const std::vector<QStringList> &vl_rows);

    // How many searches reached the recorder (tests and diagnostics).
    int m_F_n_Searches() const { return vm_nSearches; }

protected:
    QString m_F_s_Lang(const QString &vl_sKey, const QString &vl_sDefault) const;
    // Builds the common controls; the subclass adds its own rows into vm_pForm first.
    void m_S_Build(const QStringList &vl_columns, const std::vector<int> &vl_ninths);
    void m_S_FillLimit();
    void m_S_SetToday();
    virtual stDef_Filter m_F_o_Filter() const;
    // The Wait dialog's modal run (tests may replace it).
    virtual void m_S_RunWait();
    bool eventFilter(QObject *pl_pObj, QEvent *pl_pEvent) override;
    void m_S_FitColumns();

    CEnvObj *vm_pEnv = nullptr;
    stDef_LogServer vm_server;
    QGridLayout *vm_pForm = nullptr;
    QLabel *vm_pTimeLabel = nullptr;
    QLabel *vm_pTypeLabel = nullptr;
    QLabel *vm_pLimitLabel = nullptr;
    QDateTimeEdit *vm_pFrom = nullptr;
    QDateTimeEdit *vm_pTo = nullptr;
    QComboBox *vm_pType = nullptr;
    QComboBox *vm_pLimit = nullptr;
    QTableWidget *vm_pList = nullptr;
    QPushButton *vm_pSearch = nullptr;
    QPushButton *vm_pExport = nullptr;
    // Shared with the worker, which may outlive the page when it overruns its wait.
    std::shared_ptr<std::atomic<int32_t>> vm_pBusy = std::make_shared<std::atomic<int32_t>>(0);
    uint64_t vm_nStart = 0, vm_nEnd = 0;

private:
    static unsigned long s_F_n_Worker(void *pl_pArg);

    CStdThread vm_thread;
    std::vector<int> vm_ninths;
    int vm_nSearches = 0;
};
