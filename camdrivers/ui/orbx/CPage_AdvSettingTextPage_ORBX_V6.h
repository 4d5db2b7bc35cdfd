#pragma once

#include "camdrivers/orbx/CCam_ORBX_V6.h"
#include "camdrivers/ui/CAdvSettingSheet.h"

#include "base/CStdThread.h"

#include <QColor>
#include <QStringList>

class CColorPickBtn;
class CEnvObj;
class CXmlObj;
class QCheckBox;
class QComboBox;
class QLineEdit;

// The on-screen text page of the ORBX sheet: colours, transparency, size, position, the
// date, time and free text switches, the formats and the text. Its apply stores the keys the
// user changed, in the form the camera takes (the text percent-encoded), and pushes only
// those: a value the page could not read (shown as the first entry or black) is never sent
// unless the user set it.
class CPage_AdvSettingTextPage_ORBX_V6 : public CAdvSettingPage
{
    Q_OBJECT
public:
    static constexpr int vs_nTransparency = 100;

    CPage_AdvSettingTextPage_ORBX_V6(CCam_ORBX_V6 *pl_pDev, CXmlObj *pl_pXml, QWidget *pl_pParent = nullptr);
    ~CPage_AdvSettingTextPage_ORBX_V6() override;

    // Writes the changed keys and pushes them; 1.
    int m_F_n_Apply();
    // The keys the last apply wrote and pushed.
    const QStringList &m_F_l_Applied() const { return vm_lApplied; }
    // "0x00RRGGBB" of a colour; and back (black when the text is not of that form).
    static QString s_F_s_Color(const QColor &vl_clr);
    static QColor s_F_clr_Parse(const QString &vl_sText);

protected:
    bool OnInitDialog() override;

private:
    // The controls' values once the stored keys were shown.
    struct stDef_Shown
    {
        QColor clrFont, clrBack;
        int nTransparency = 0, nSize = 0, nPosition = 0, nDateFormat = 0, nTimeFormat = 0;
        bool bDate = false, bTime = false, bText = false;
        QString sText;
    };
    stDef_Shown m_F_st_Current() const;

    CEnvObj *vm_pEnv;
    stDef_Shown vm_stShown;
    QStringList vm_lApplied;
    CXmlObj *vm_pXml;
    CCam_ORBX_V6 *vm_pDev;
    int vm_nSelectDev = -1;
    CStdThread vm_objWorker;

    CColorPickBtn *vm_pFont = nullptr, *vm_pBack = nullptr;
    QComboBox *vm_pTransparency = nullptr, *vm_pSize = nullptr, *vm_pPosition = nullptr;
    QComboBox *vm_pDateFormat = nullptr, *vm_pTimeFormat = nullptr;
    QCheckBox *vm_pDate = nullptr, *vm_pTime = nullptr, *vm_pText = nullptr;
    QLineEdit *vm_pString = nullptr;
};
