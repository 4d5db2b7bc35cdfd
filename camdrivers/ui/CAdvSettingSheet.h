#pragma once

#include "gui/sheets/CFontPropertySheet.h"

#include <QWidget>

class CEnvObj;
class CPngBtn;

// A page of a driver's setting sheet: its set-up runs once, when its tab is first shown
// (or when the sheet needs its values before that).
class CAdvSettingPage : public QWidget
{
    Q_OBJECT
public:
    explicit CAdvSettingPage(QWidget *pl_pParent = nullptr);

    // Runs the set-up unless it ran; true once it has.
    bool m_F_b_EnsureInit();
    bool m_F_b_IsInit() const { return vm_bInit; }

protected:
    virtual bool OnInitDialog() = 0;
    // The language text of a key, empty when the key is missing.
    static QString s_F_s_Lang(const char *pl_szKey);

private:
    bool vm_bInit = false;
};

// The common frame of the drivers' setting sheets: PNG buttons OK (15000) and Cancel
// (15001) in place of the standard ones, the caption and tab texts from the language, and
// the page set-up on first show. Enter runs OK and Escape or the close box runs Cancel.
class CAdvSettingSheet : public CFontPropertySheet
{
    Q_OBJECT
public:
    static constexpr int vs_nIdOk = 15000;
    static constexpr int vs_nIdCancel = 15001;

    CAdvSettingSheet(const QString &vl_sCaption, QWidget *pl_pParent);

    bool OnInitDialog() override;
    void accept() override { m_S_OnOk(); }
    void reject() override { m_S_OnCancel(); }

    CPngBtn *m_F_p_OkButton() const { return vm_pOk; }
    CPngBtn *m_F_p_CancelButton() const { return vm_pCancel; }
    // The page at the index as a setting page, or null.
    CAdvSettingPage *m_F_p_Page(int vl_nIndex) const;

protected:
    virtual void m_S_OnOk() = 0;
    virtual void m_S_OnCancel() = 0;
    // Language keys of the tabs, in page order.
    virtual QStringList m_F_list_TabKeys() const = 0;

private:
    CPngBtn *m_F_p_ReplaceButton(const QString &vl_sStdText, int vl_nID, const char *pl_szKey,
                                 const char *pl_szImage);
    void m_S_SetUpPage(int vl_nIndex);

    CPngBtn *vm_pOk = nullptr;
    CPngBtn *vm_pCancel = nullptr;
};
