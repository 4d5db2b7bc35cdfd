/*
 * Edits the on-screen text settings of channel 0 of the selected device. The constructor builds
 * the controls with English captions; OnInitDialog puts in the language texts, loads the stored
 * values and keeps a snapshot of the controls in vm_stShown. m_F_n_Apply takes a second snapshot,
 * writes each field that differs into the XML document and has the worker thread push the same
 * keys to the camera. The first snapshot must follow the loading, or loaded values would count as
 * changes by the user.
 */
#include "camdrivers/ui/orbx/CPage_AdvSettingTextPage_ORBX_V6.h"

#include "camdrivers/orbx/COrbxQuery.h"
#include "camdrivers/orbx/CUpdateCamParam_ORBX.h"
#include "camdrivers/ui/CColorPickBtn.h"
#include "camdrivers/ui/CDlg_WaitForFinish.h"
#include "camdrivers/ui/CUiCombo.h"

#include "base/xml/CXmlObj.h"
#include "global/crypto/CWinAES_QX.h"
#include "global/env/CAppEnv.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <memory>

using namespace CUiCombo;

namespace
{
    // Entries of this list and the next two are stored as shown and matched by exact text on
    // loading, so rewording one changes both what is written and which stored values are
    // recognised.
    const char *const vs_szSize[] = {"12x16", "24x24", "24x36"};
    const char *const vs_szPosition[] = {"TopLeft", "TopRight", "BottomLeft", "BottomRight"};
    // The entry with spaces has to stay first: m_F_n_Apply encodes spaces only for index 0.
    const char *const vs_szDate[] = {"Www Mmm DD YYYY", "YYYY-MM-DD", "MM/DD/YYYY"};
    // The trailing "h" is for display only; the stored value is "12" or "24".
    const char *const vs_szTime[] = {"12h", "24h"};

    QComboBox *List(QWidget *pl_pParent, int vl_nID, const char *const *pl_items, int vl_nCount)
    {
        auto *c = new QComboBox(pl_pParent);
        c->setObjectName(QString::number(vl_nID));
        for (int i = 0; i < vl_nCount; ++i)
            s_S_Add(c, QString::fromLatin1(pl_items[i]), i);
        c->setCurrentIndex(0);
        return c;
    }

    // Without an exact match the selection stays as it was, which during loading is the first
    // entry. The default "0" that OnInitDialog passes for the list keys relies on this.
    void SelectText(QComboBox *pl_pList, const QString &vl_sText)
    {
        const int i = pl_pList->findText(vl_sText, Qt::MatchExactly);
        if (i >= 0)
            pl_pList->setCurrentIndex(i);
    }
}

CPage_AdvSettingTextPage_ORBX_V6::CPage_AdvSettingTextPage_ORBX_V6(CCam_ORBX_V6 *pl_pDev, CXmlObj *pl_pXml,
                                                                   QWidget *pl_pParent)
    : CAdvSettingPage(pl_pParent), vm_pEnv(&CAppEnv::vs_objEnv), vm_pXml(pl_pXml), vm_pDev(pl_pDev)
{
    setObjectName(QStringLiteral("3098"));
    // Without a driver the device index keeps its initial -1.
    if (vm_pDev)
        vm_nSelectDev = vm_pDev->m_F_n_GetSelectDev();
    auto *grid = new QGridLayout(this);
    // The position in this table is the grid row, so its order must agree with the rows given to
    // the controls in column 1. OnInitDialog finds the labels again by these ids.
    const struct
    {
        int id;
        const char *text;
    } labels[] = {{3099, "Font Color :"}, {3100, "Background Color :"}, {3101, "Transparency :"}, {3102, "Size :"},
                  {3103, "Position :"}};
    for (int i = 0; i < 5; ++i)
    {
        auto *l = new QLabel(QString::fromLatin1(labels[i].text), this);
        l->setObjectName(QString::number(labels[i].id));
        grid->addWidget(l, i, 0);
    }
    vm_pFont = new CColorPickBtn(this);
    vm_pFont->setObjectName(QStringLiteral("3107"));
    vm_pBack = new CColorPickBtn(this);
    vm_pBack->setObjectName(QStringLiteral("3108"));
    vm_pTransparency = new QComboBox(this);
    vm_pTransparency->setObjectName(QStringLiteral("3109"));
    // The entries run from 0 to 99 in order, so the index is itself the transparency value and is
    // loaded and stored without a lookup.
    for (int i = 0; i < vs_nTransparency; ++i)
        s_S_Add(vm_pTransparency, QString::number(i), i);
    vm_pTransparency->setCurrentIndex(0);
    vm_pSize = List(this, 3110, vs_szSize, 3);
    vm_pPosition = List(this, 3111, vs_szPosition, 4);
    grid->addWidget(vm_pFont, 0, 1);
    grid->addWidget(vm_pBack, 1, 1);
    grid->addWidget(vm_pTransparency, 2, 1);
    grid->addWidget(vm_pSize, 3, 1);
    grid->addWidget(vm_pPosition, 4, 1);
    auto box = [&](int id, const char *text, int row) {
        auto *c = new QCheckBox(QString::fromLatin1(text), this);
        c->setObjectName(QString::number(id));
        grid->addWidget(c, row, 0);
        return c;
    };
    vm_pDate = box(3104, "Include Date", 5);
    vm_pDateFormat = List(this, 3112, vs_szDate, 3);
    grid->addWidget(vm_pDateFormat, 5, 1);
    vm_pTime = box(3105, "Include Time", 6);
    vm_pTimeFormat = List(this, 3113, vs_szTime, 2);
    grid->addWidget(vm_pTimeFormat, 6, 1);
    vm_pText = box(3106, "Include Text", 7);
    vm_pString = new QLineEdit(this);
    vm_pString->setObjectName(QStringLiteral("3073"));
    grid->addWidget(vm_pString, 7, 1);
    resize(sizeHint());
}

CPage_AdvSettingTextPage_ORBX_V6::~CPage_AdvSettingTextPage_ORBX_V6()
{
    // The worker is closed here, while the page's members still exist.
    vm_objWorker.m_F_n_CloseThread(15000);
}

QString CPage_AdvSettingTextPage_ORBX_V6::s_F_s_Color(const QColor &vl_clr)
{
    // Two upper-case hex digits per channel after a fixed "0x00": red 255, green 128, blue 0 gives
    // "0x00FF8000".
    return QString::asprintf("0x00%02X%02X%02X", vl_clr.red(), vl_clr.green(), vl_clr.blue());
}

QColor CPage_AdvSettingTextPage_ORBX_V6::s_F_clr_Parse(const QString &vl_sText)
{
    // Reads two hex digits at the given offset. A pair that is missing or not hex gives 0 for that
    // channel alone; the other channels keep their values.
    auto hex = [&](int at) {
        bool ok = false;
        const int v = vl_sText.mid(at, 2).toInt(&ok, 16);
        return ok && v >= 0 && v <= 255 ? v : 0;
    };
    // Offsets 4, 6 and 8 skip "0x00": "0x00FF8000" gives 255, 128 and 0.
    return QColor(hex(4), hex(6), hex(8));
}

bool CPage_AdvSettingTextPage_ORBX_V6::OnInitDialog()
{
    const struct
    {
        int id;
        const char *key;
    } texts[] = {{3099, "OSDFontColor"}, {3100, "OSDBackgroundColor"}, {3101, "OSDTransparency"}, {3102, "OSDSize"},
                 {3103, "OSDPosition"}};
    for (const auto &t : texts)
        if (QLabel *l = findChild<QLabel *>(QString::number(t.id)))
            l->setText(s_F_s_Lang(t.key));
    vm_pDate->setText(s_F_s_Lang("OSDIncludeDate"));
    vm_pTime->setText(s_F_s_Lang("OSDIncludeTime"));
    vm_pText->setText(s_F_s_Lang("OSDIncludeText"));
    // Taken before the early return as well, so that without a document the baseline still equals
    // the controls.
    vm_stShown = m_F_st_Current();
    if (!vm_pXml)
        return true;
    // Device 5, for example, gives "/root/Device/D005/C000".
    const QString node = QString::asprintf("/root/Device/D%03d/C%03d", vm_nSelectDev, 0);
    // A key is applied only when the channel node exists (the read then gives its default).
    auto read = [&](const char *key, const char *def, QString &value) {
        return vm_pXml->m_F_n_GetValue(node, QLatin1String(key), value, QLatin1String(def)) > 0;
    };
    QString v;
    if (read("OSDColor", "0x00000000", v))
        vm_pFont->m_S_SetColor(s_F_clr_Parse(v));
    if (read("OSDBGColor", "0x00000000", v))
        vm_pBack->m_S_SetColor(s_F_clr_Parse(v));
    if (read("OSDTransparent", "0", v))
    {
        bool ok = false;
        const int t = v.toInt(&ok);
        // Text that is not a number, or a number outside 0 to 99, is shown as 0.
        vm_pTransparency->setCurrentIndex(ok && t >= 0 && t < vs_nTransparency ? t : 0);
    }
    if (read("OSDSize", "0", v))
        SelectText(vm_pSize, v);
    if (read("OSDPosition", "0", v))
        SelectText(vm_pPosition, v);
    // The first format is stored with "%20" for its spaces and so matches no entry here; the list
    // then stays on index 0, which is that same format.
    if (read("OSDDateFormat", "0", v))
        SelectText(vm_pDateFormat, v);
    // The document holds the bare number, so "24" becomes "24h" before the search.
    if (read("OSDTimeFormat", "0", v))
        SelectText(vm_pTimeFormat, v + QLatin1Char('h'));
    // Only the exact text "yes" ticks a box; any other value clears it.
    if (read("OSDDateEnabled", "no", v))
        vm_pDate->setChecked(v == QLatin1String("yes"));
    if (read("OSDClockEnabled", "no", v))
        vm_pTime->setChecked(v == QLatin1String("yes"));
    if (read("OSDTextEnabled", "no", v))
        vm_pText->setChecked(v == QLatin1String("yes"));
    if (read("OSDString", "", v) && !v.isEmpty())
        vm_pString->setText(v);
    // Replaces the baseline now that the stored values are shown; from here on a difference means
    // an edit.
    vm_stShown = m_F_st_Current();
    return true;
}

// Both sides of the comparison in m_F_n_Apply come from this method, so a new control needs a
// field here as well as a line there.
CPage_AdvSettingTextPage_ORBX_V6::stDef_Shown CPage_AdvSettingTextPage_ORBX_V6::m_F_st_Current() const
{
    stDef_Shown s;
    s.clrFont = vm_pFont->m_F_clr_Color();
    s.clrBack = vm_pBack->m_F_clr_Color();
    s.nTransparency = vm_pTransparency->currentIndex();
    s.nSize = vm_pSize->currentIndex();
    s.nPosition = vm_pPosition->currentIndex();
    s.nDateFormat = vm_pDateFormat->currentIndex();
    s.nTimeFormat = vm_pTimeFormat->currentIndex();
    s.bDate = vm_pDate->isChecked();
    s.bTime = vm_pTime->isChecked();
    s.bText = vm_pText->isChecked();
    s.sText = vm_pString->text();
    return s;
}

int CPage_AdvSettingTextPage_ORBX_V6::m_F_n_Apply()
{
    // The baseline is filled in OnInitDialog, so the page has to be initialised before anything is
    // compared.
    m_F_b_EnsureInit();
    if (!vm_pXml)
        return 1;
    const QString node = QString::asprintf("/root/Device/D%03d/C%03d", vm_nSelectDev, 0);
    // Only what the user changed is written and sent: an untouched control may show a value
    // the page could not read from the camera's answer.
    vm_lApplied.clear();
    const stDef_Shown now = m_F_st_Current(), &was = vm_stShown;
    // Writes a changed value to the channel node and notes its key, which keeps the document and
    // the pushed key list in step.
    auto set = [&](bool changed, const char *key, const QString &value) {
        if (!changed)
            return;
        vm_pXml->m_F_b_SetValue(node, QLatin1String(key), value);
        vm_lApplied << QLatin1String(key);
    };
    // The same two words that OnInitDialog reads back for the check boxes.
    auto yesNo = [](bool on) { return on ? QStringLiteral("yes") : QStringLiteral("no"); };
    set(now.clrFont != was.clrFont, "OSDColor", s_F_s_Color(now.clrFont));
    set(now.clrBack != was.clrBack, "OSDBGColor", s_F_s_Color(now.clrBack));
    set(now.nTransparency != was.nTransparency, "OSDTransparent", QString::number(std::max(0, now.nTransparency)));
    set(now.nSize != was.nSize, "OSDSize", vm_pSize->currentText());
    set(now.nPosition != was.nPosition, "OSDPosition", vm_pPosition->currentText());
    set(now.bDate != was.bDate, "OSDDateEnabled", yesNo(now.bDate));
    // Only the first format contains spaces: "Www Mmm DD YYYY" becomes "Www%20Mmm%20DD%20YYYY".
    QString date = vm_pDateFormat->currentText();
    if (vm_pDateFormat->currentIndex() == 0)
        date.replace(QLatin1Char(' '), QStringLiteral("%20"));
    set(now.nDateFormat != was.nDateFormat, "OSDDateFormat", date);
    set(now.bTime != was.bTime, "OSDClockEnabled", yesNo(now.bTime));
    set(now.nTimeFormat != was.nTimeFormat, "OSDTimeFormat", vm_pTimeFormat->currentText().chopped(1));
    set(now.bText != was.bText, "OSDTextEnabled", yesNo(now.bText));
    set(now.sText != was.sText, "OSDString", QString::fromLatin1(COrbxQuery::s_F_a_Encode(now.sText.toUtf8())));
    // The applied state becomes the new baseline, so a second apply without further edits writes
    // and pushes nothing.
    vm_stShown = now;
    if (vm_lApplied.isEmpty())
        return 1;

    // Address and login belong to the device node, one level above the channel node that holds the
    // text settings.
    const QString dev = QString::asprintf("/root/Device/D%03d", vm_nSelectDev);
    // Shared ownership lets the lambda keep the object alive for as long as the lambda itself
    // exists, independent of this function's scope.
    auto push = std::make_shared<CUpdateCamParam_ORBX>();
    // The password is kept encrypted in the document and is decrypted only to be handed over here.
    push->m_S_Init(vm_pXml->m_F_s_GetValue(dev, QStringLiteral("IP")), vm_pXml->m_F_s_GetValue(dev, QStringLiteral("UID")),
                   CWinAES_QX::s_F_sz_Decrypt(vm_pXml->m_F_s_GetValue(dev, QStringLiteral("PWD"))),
                   int(vm_pXml->m_F_n_GetValueInt(dev, QStringLiteral("HttpPort"), 0)), vm_nSelectDev, vm_pXml);
    // The key list is captured by copy, so the worker does not read vm_lApplied, which the next
    // apply clears.
    gDlg_F_b_RunWithWait(vm_objWorker, QStringLiteral("Information"), QStringLiteral("Wait"),
                         [push, keys = vm_lApplied]() { push->m_S_UpdateCamText(keys); });
    return 1;
}
