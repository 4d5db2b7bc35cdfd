#pragma once

#include <QDialog>
#include <QString>
#include <QUrl>

#include <functional>

class CEnvObj;
class CExplorer_googlemap;
class CPngBtn;
class CXmlObj;

// The online position dialog: the page "mapSetting.html" where the user picks a point and a
// zoom. In position form the caller reads them back; in snapshot form OK also asks for the
// file that the caller downloads a static map picture into. OK stays disabled until the page
// asked for its start values.
class CDlg_GoogleMap : public QDialog
{
    Q_OBJECT
public:
    static constexpr int vs_nIDD = 6005;
    static constexpr int vs_nBrowser = 6009, vs_nBtnOK = 6015, vs_nBtnCancel = 6017, vs_nGroup = 6020;

    explicit CDlg_GoogleMap(QWidget *pl_pParent = nullptr, CEnvObj *pl_pEnv = nullptr);
    ~CDlg_GoogleMap() override;

    // The page's address: "/root/EMap@SettingUrl" of the system document, else the local page.
    void m_S_SetPageUrl(CXmlObj *pl_pSystemXml);
    QUrl m_F_url_Page() const { return vm_urlPage; }
    // Builds the windows and loads the page (once); exec() does it too.
    void m_S_Setup();
    int exec() override;

    // The page's answer to its set-up call; enables OK.
    QString m_S_InitGoogleMap();
    void m_S_SetGoogleMapData(double vl_fLat, double vl_fLng, int vl_nZoom);
    void m_S_Error();
    void OnBnClickedOK();
    void OnBnClickedCancel();

    CPngBtn *m_F_p_OK() const { return vm_pBtnOK; }
    CExplorer_googlemap *m_F_p_Browser() const { return vm_pBrowser; }

    double vm_fLat = 0;
    double vm_fLng = 0;
    int vm_nZoom = 0;
    QString vm_sFilePath;
    bool vm_bEnter = false;
    bool vm_bPositionOnly = true;
    // Snapshot form's file choice (empty: cancelled); the default asks with a save dialog.
    std::function<QString()> vm_fnSaveFile;
    // Messages (text, caption); the default shows a message box.
    std::function<void(const QString &, const QString &)> vm_fnMessage;

protected:
    // An Enter that no window took ends the dialog with OK, without a file.
    void keyPressEvent(QKeyEvent *pl_pEvent) override;
    bool eventFilter(QObject *pl_pObj, QEvent *pl_pEvent) override;

private:
    QString m_F_s_Text(const char *pl_szKey, const char *pl_szDefault) const;

    CEnvObj *vm_pEnv = nullptr;
    CExplorer_googlemap *vm_pBrowser = nullptr;
    CPngBtn *vm_pBtnOK = nullptr, *vm_pBtnCancel = nullptr;
    QUrl vm_urlPage;
    bool vm_bSetUp = false;
};
