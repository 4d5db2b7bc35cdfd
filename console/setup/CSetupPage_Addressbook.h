#pragma once

// The address book page of the set-up sheet: the people alarm mails go to
// ("/root/AddressBook/ABUser%03d"), each with a name, phone, e-mail, remark and an optional
// photo kept in the web folder's "ImgTmp". Edits change the sheet's document at once; entries
// are found by their e-mail address.

#include "gui/picture/CPicture.h"

#include <QString>
#include <QWidget>

#include <functional>

class CEnvObj;
class CListCtrlEx;
class CPngBtn;
class CSetupPage_Sheet;
class CXmlObj;
class QLabel;
class QLineEdit;
class QMenu;

class CSetupPage_Addressbook : public QWidget
{
    Q_OBJECT
public:
    static constexpr int vs_nMaxEntries = 1000; // ABUser000 .. ABUser999
    static constexpr int vs_nCmdChangePhoto = 1000;
    static constexpr int vs_nCmdRemovePhoto = 1001;
    static constexpr int vs_nTimerPhoto = 1000;

    // The photo file the user picks (empty: cancelled); the default opens a file dialog.
    static std::function<QString(QWidget *)> vs_fnChoosePhoto;

    CSetupPage_Addressbook(CSetupPage_Sheet *pl_pSheet, CEnvObj *pl_pEnv, CXmlObj *pl_pDoc);
    ~CSetupPage_Addressbook() override;

    bool m_F_b_IsWindow() const { return vm_bCreated; }
    void OnInitDialog();
    void m_S_ReloadLanguage();
    // The installation folder (ending in "/") and the default photo; by default the program
    // folder and its "skin/user.jpg".
    void m_S_SetFolders(const QString &vl_sInstallFolder, const QString &vl_sDefaultPhoto);

    void m_S_OnListClick();
    void m_S_OnAdd();
    void m_S_OnModify();
    void m_S_OnDelete();
    void m_S_OnPhotoButton();
    void m_S_OnPhotoCommand(int vl_nCmd);
    // The photo menu for the selected row (the caller owns it).
    QMenu *m_F_p_PhotoMenu();

    // The rows of the list, for the sheet's "UserCount".
    int m_F_n_RowCount() const;
    // The folder photos are copied into.
    QString m_F_s_PhotoFolder() const;
    // The file drawn last (empty before any drawing).
    const QString &m_F_s_DrawnPhoto() const { return vm_sDrawn; }

    CListCtrlEx *m_F_p_List() const { return vm_pList; }
    // Name, phone, e-mail, remark.
    QLineEdit *m_F_p_Edit(int vl_nIndex) const { return vm_pEd[vl_nIndex]; }
    // ADD, DEL, Modify, photo.
    CPngBtn *m_F_p_Button(int vl_nIndex) const { return vm_pBtn[vl_nIndex]; }
    QLabel *m_F_p_Photo() const { return vm_pPhoto; }

protected:
    void showEvent(QShowEvent *pl_pEvent) override;
    void timerEvent(QTimerEvent *pl_pEvent) override;

private:
    QString m_F_s_Text(const char *pl_szKey, const char *pl_szDefault = "") const;
    void m_S_Warn(const char *pl_szCaptionKey, const char *pl_szCaptionDefault, const char *pl_szKey,
                  const char *pl_szDefault);
    QStringList m_F_v_Entries() const;
    // The element name of the first entry with the e-mail address; empty when none.
    QString m_F_s_FindEntry(const QString &vl_sMail) const;
    int m_F_n_SelectedRow() const;
    int m_F_n_RowOfMail(const QString &vl_sMail) const;
    void m_S_SetRow(int vl_nRow, const QStringList &vl_fields);
    void m_S_ClearFields();
    // Draws the file into the frame; false (frame unchanged) when it cannot be read.
    bool m_F_b_Draw(const QString &vl_sPath);
    void m_S_DrawDefault();
    void m_S_DrawEntryPhoto(const QString &vl_sEntry);

    CSetupPage_Sheet *vm_pSheet = nullptr;
    CEnvObj *vm_pEnv = nullptr;
    CXmlObj *vm_pDoc = nullptr;
    bool vm_bCreated = false;
    QString vm_sInstallFolder;
    QString vm_sDefaultPhoto;
    QString vm_sDrawn;
    CPicture vm_objPicture;
    int vm_nTimer = 0;
    CListCtrlEx *vm_pList = nullptr;
    QLineEdit *vm_pEd[4] = {};
    QLabel *vm_pLbl[4] = {};
    CPngBtn *vm_pBtn[4] = {};
    QLabel *vm_pPhoto = nullptr;
};
