/*
 * Shows a camera's stream settings, lets the user change them, and sends them back to the XML
 * document and the camera. The constructor only lays out empty controls; OnInitDialog fills the
 * lists and restores the saved choice, and m_S_OnProfile reloads the upper controls whenever
 * another profile is picked. The group below stays tied to profile 1. m_F_b_Apply checks the bit
 * rates, builds a push document and runs the update on the worker thread behind a wait dialog.
 * Limits and current values come from the device's profile records, read through m_F_st_Profile.
 */
#include "camdrivers/ui/tarnvik/CPage_AdvSettingBasePage_Tarnvik.h"

#include "camdrivers/CDriverUiHook.h"
#include "camdrivers/ui/CDlg_WaitForFinish.h"
#include "camdrivers/ui/CUiCombo.h"

#include "base/xml/CXmlObj.h"
#include "global/env/CAppEnv.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpressionValidator>

#include <atomic>
#include <map>
#include <memory>

using namespace CUiCombo;

namespace
{
    // The ID becomes the object name, which is how findChild locates a control later. The parent
    // owns the widget.
    template <typename T> T *Make(QWidget *pl_pParent, int vl_nID)
    {
        auto *w = new T(pl_pParent);
        w->setObjectName(QString::number(vl_nID));
        return w;
    }

    // Selects by value, else by the fallback value, else the first entry.
    void SelectValue(QComboBox *pl_pList, int vl_nValue, int vl_nFallback)
    {
        // A saved profile 5 on a camera with profiles 0 and 1 ends up at 0. An empty list gets -1,
        // Qt's "no selection".
        if (!s_F_b_SelectValue(pl_pList, vl_nValue) && !s_F_b_SelectValue(pl_pList, vl_nFallback))
            pl_pList->setCurrentIndex(pl_pList->count() > 0 ? 0 : -1);
    }

    void FillFPS(QComboBox *pl_pList, const CCam_Tarnvik::stDef_ProfileInfo &vl_rec)
    {
        pl_pList->clear();
        // The second condition caps the list at 1000 entries, whatever range the camera reports.
        // Limits 1 and 30 give 30 entries, a zeroed record gives the single entry 0, and a maximum
        // below the minimum gives none.
        for (int f = vl_rec.nMinFrameRate; f <= vl_rec.nMaxFrameRate && f - vl_rec.nMinFrameRate < 1000; ++f)
            s_S_Add(pl_pList, QString::number(f), f);
    }
}

CPage_AdvSettingBasePage_Tarnvik::CPage_AdvSettingBasePage_Tarnvik(CCam_Tarnvik *pl_pDev, CXmlObj *pl_pXml,
                                                                   QWidget *pl_pParent)
    : CAdvSettingPage(pl_pParent), vm_pEnv(&CAppEnv::vs_objEnv), vm_pXml(pl_pXml), vm_pDev(pl_pDev)
{
    setObjectName(QStringLiteral("3034"));
    auto *grid = new QGridLayout(this);
    // The template's texts, until the page's set-up puts the language's in.
    auto label = [](QWidget *parent, int id) {
        // An ID without an entry here yields a label with no text.
        static const std::map<int, const char *> texts = {
            {3001, "Profile"}, {3002, "FPS"},          {3003, "Protocol"}, {3004, "Rate Control"},
            {3005, "Quality"}, {3006, "Bitrate ( 10000~10000 Kbps )"}, {3017, "FPS"}, {3018, "Rate Control"},
            {3019, "Quality"}, {3020, "Bitrate ( 10000~10000 Kbps )"}};
        auto *l = Make<QLabel>(parent, id);
        const auto it = texts.find(id);
        if (it != texts.end())
            l->setText(QString::fromLatin1(it->second));
        return l;
    };
    grid->addWidget(label(this, 3001), 0, 0);
    grid->addWidget(vm_pProfile = Make<QComboBox>(this, 3007), 0, 1);
    grid->addWidget(label(this, 3003), 0, 2);
    grid->addWidget(vm_pProtocol = Make<QComboBox>(this, 3009), 0, 3);
    grid->addWidget(label(this, 3002), 1, 0);
    grid->addWidget(vm_pFPS = Make<QComboBox>(this, 3008), 1, 1);
    grid->addWidget(label(this, 3004), 1, 2);
    grid->addWidget(vm_pRC = Make<QComboBox>(this, 3010), 1, 3);
    grid->addWidget(label(this, 3005), 2, 0);
    grid->addWidget(vm_pQuality = Make<QComboBox>(this, 3011), 2, 1);
    grid->addWidget(vm_pRateLabel = label(this, 3006), 3, 0);
    grid->addWidget(vm_pRate = Make<QLineEdit>(this, 3012), 3, 1);
    vm_pGroup1 = Make<QGroupBox>(this, 3021);
    vm_pGroup1->setTitle(QStringLiteral("Low Bitrate Setting"));
    auto *g = new QGridLayout(vm_pGroup1);
    g->addWidget(label(vm_pGroup1, 3017), 0, 0);
    g->addWidget(vm_pFPS1 = Make<QComboBox>(vm_pGroup1, 3013), 0, 1);
    g->addWidget(label(vm_pGroup1, 3018), 0, 2);
    g->addWidget(vm_pRC1 = Make<QComboBox>(vm_pGroup1, 3014), 0, 3);
    g->addWidget(label(vm_pGroup1, 3019), 1, 0);
    g->addWidget(vm_pQuality1 = Make<QComboBox>(vm_pGroup1, 3015), 1, 1);
    g->addWidget(vm_pRateLabel1 = label(vm_pGroup1, 3020), 2, 0);
    g->addWidget(vm_pRate1 = Make<QLineEdit>(vm_pGroup1, 3016), 2, 1);
    grid->addWidget(vm_pGroup1, 4, 0, 1, 4);
    vm_pProfile->setMinimumContentsLength(16);
    // Admits digits and also an empty text; the limits are checked later, in m_F_b_InRange.
    for (QLineEdit *e : {vm_pRate, vm_pRate1})
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
    // Measured with the texts above, so the five-digit figures in the bit rate labels reserve room
    // for real ranges.
    resize(sizeHint());
    // activated fires on a user's choice, not on setCurrentIndex, so code that selects a profile
    // has to call m_S_OnProfile itself, as OnInitDialog does.
    connect(vm_pProfile, qOverload<int>(&QComboBox::activated), this, [this]() { m_S_OnProfile(); });
}

CPage_AdvSettingBasePage_Tarnvik::~CPage_AdvSettingBasePage_Tarnvik()
{
    // The worker is closed here, while the page's members still exist.
    vm_objWorker.m_F_n_CloseThread(15000);
}

CCam_Tarnvik::stDef_ProfileInfo CPage_AdvSettingBasePage_Tarnvik::m_F_st_Profile(int vl_nIndex) const
{
    CCam_Tarnvik::stDef_ProfileInfo rec{};
    // Anything but 1 counts as failure, and the record is cleared again in case the call had
    // filled part of it. Callers then see zeros, which leaves 0 as the sole bit rate in range.
    if (!vm_pDev || vm_pDev->m_F_n_GetProifle(vl_nIndex, rec) != 1)
        rec = CCam_Tarnvik::stDef_ProfileInfo{};
    return rec;
}

void CPage_AdvSettingBasePage_Tarnvik::m_S_RateLabel(QLabel *pl_pLabel, const CCam_Tarnvik::stDef_ProfileInfo &vl_rec)
{
    // asprintf reads %s as UTF-8, hence toUtf8; the temporary lives until the whole statement
    // ends, so its pointer stays valid.
    pl_pLabel->setText(QString::asprintf("%s ( %d~%d Kbps )", s_F_s_Lang("Bitrate").toUtf8().constData(),
                                         vl_rec.nMinBitRate, vl_rec.nMaxBitRate));
}

bool CPage_AdvSettingBasePage_Tarnvik::OnInitDialog()
{
    // The two bit rate labels, 3006 and 3020, are left out because m_S_RateLabel writes them
    // together with their range.
    const struct
    {
        int id;
        const char *key;
    } texts[] = {{3001, "Profile"}, {3002, "FPS"}, {3003, "Protocol"}, {3004, "RateControl"}, {3005, "Quality"},
                 {3017, "FPS"},     {3018, "RateControl"}, {3019, "Quality"}};
    for (const auto &t : texts)
        if (QLabel *l = findChild<QLabel *>(QString::number(t.id)))
            l->setText(s_F_s_Lang(t.key));
    vm_pGroup1->setTitle(s_F_s_Lang("LowBitrateSetting"));

    const int count = vm_pDev ? vm_pDev->m_F_n_GetProfileNum() : 0;
    for (int i = 0; i < count; ++i)
    {
        const CCam_Tarnvik::stDef_ProfileInfo rec = m_F_st_Profile(i);
        // The codec field may fill its array without a terminator, so its length is bounded first,
        // and the QByteArray copy supplies the terminator %s needs. An entry reads like "H.264 /
        // 1920x1080" and carries the profile number as its value.
        s_S_Add(vm_pProfile,
                QString::asprintf("%s / %dx%d", QByteArray(rec.szCodec, int(qstrnlen(rec.szCodec, sizeof rec.szCodec))).constData(),
                                  rec.nWidth, rec.nHeight),
                i);
    }
    const CCam_Tarnvik::stDef_ProfileInfo p1 = m_F_st_Profile(1);
    FillFPS(vm_pFPS1, p1);
    static const char *const protocols[4] = {"HTTP", "TCP", "UDP", "Multicast"};
    const char *support = CCam_Tarnvik::vs_sSupportProtocol;
    // Each position in the support string switches one protocol: "0110" would offer TCP and UDP.
    // The value stored is the position in the string, not in the list, so TCP remains 1 even as
    // the first entry. A short string ends the loop early.
    for (int i = 0; i < 4 && support[i]; ++i)
        if (support[i] == '1')
            s_S_Add(vm_pProtocol, QString::fromLatin1(protocols[i]), i);
    for (QComboBox *rc : {vm_pRC, vm_pRC1})
        for (int i = 0; i < 3; ++i)
            s_S_Add(rc, QString::fromLatin1(CCam_Tarnvik::vs_RateControlName[i]), i);
    QString best;
    vm_pEnv->m_F_n_LoadString(QStringLiteral("Best"), best, QStringLiteral("Best"));
    for (QComboBox *q : {vm_pQuality, vm_pQuality1})
    {
        s_S_Add(q, QStringLiteral("%1 (%2)").arg(0).arg(best), 0);
        for (int v = 1; v <= 6; ++v)
            s_S_Add(q, QString::number(v), v);
    }

    // Device 1 gives /root/Device/D001/C000; the channel is fixed at 0. Without a document the
    // defaults are profile 0 and protocol 1.
    const QString node = QString::asprintf("/root/Device/D%03d/C%03d", vm_pDev ? vm_pDev->m_F_n_GetSelectDev() : 0, 0);
    const int profile = vm_pXml ? int(vm_pXml->m_F_n_GetValueInt(node, QStringLiteral("Profile"), 0)) : 0;
    const int protocol = vm_pXml ? int(vm_pXml->m_F_n_GetValueInt(node, QStringLiteral("Protocol"), 1)) : 1;
    // The profile has to be selected before m_S_OnProfile, which reads it from the list to fill
    // the upper controls.
    SelectValue(vm_pProfile, profile, 0);
    m_S_OnProfile();
    SelectValue(vm_pProtocol, protocol, 1);
    SelectValue(vm_pFPS1, p1.nFrameRate, 0);
    SelectValue(vm_pRC1, p1.nRateControl, 0);
    SelectValue(vm_pQuality1, p1.nQuality, 0);
    vm_pRate1->setText(QString::number(p1.nBitRate));
    m_S_RateLabel(vm_pRateLabel1, p1);
    return true;
}

void CPage_AdvSettingBasePage_Tarnvik::m_S_OnProfile()
{
    const int p = s_F_n_Value(vm_pProfile, 0);
    // Profile 1's own group counts only while profile 0 feeds the main stream and the
    // camera has a profile 1.
    const bool group1 = p == 0 && vm_pDev && vm_pDev->m_F_n_GetProfileNum() >= 2;
    for (QWidget *w : std::initializer_list<QWidget *>{vm_pFPS1, vm_pRC1, vm_pQuality1, vm_pRate1})
        w->setEnabled(group1);
    const CCam_Tarnvik::stDef_ProfileInfo rec = m_F_st_Profile(p);
    // The frame rate list is rebuilt before a rate is selected, because each profile has its own
    // limits. Edits made in the upper controls are replaced by the new profile's values.
    FillFPS(vm_pFPS, rec);
    SelectValue(vm_pFPS, rec.nFrameRate, 0);
    SelectValue(vm_pRC, rec.nRateControl, 0);
    SelectValue(vm_pQuality, rec.nQuality, 0);
    vm_pRate->setText(QString::number(rec.nBitRate));
    m_S_RateLabel(vm_pRateLabel, rec);
}

// Both limits are allowed: with 256 to 8192, 256 and 8192 pass while 255 brings up the warning.
// The warning is modal, so false is returned after the user has closed it.
bool CPage_AdvSettingBasePage_Tarnvik::m_F_b_InRange(const QLineEdit *pl_pEdit,
                                                     const CCam_Tarnvik::stDef_ProfileInfo &vl_rec, int &vl_nValue,
                                                     const QString &vl_sTitle)
{
    // A text without a number is refused, never read as 0.
    if (s_F_b_Number(pl_pEdit->text(), vl_nValue) && vl_nValue >= vl_rec.nMinBitRate && vl_nValue <= vl_rec.nMaxBitRate)
        return true;
    QMessageBox box(QMessageBox::Warning, vl_sTitle,
                    QString::asprintf("Bitrate Out Of Range(%d~%d)", vl_rec.nMinBitRate, vl_rec.nMaxBitRate),
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("RangeWarning"));
    box.exec();
    return false;
}

bool CPage_AdvSettingBasePage_Tarnvik::m_F_b_Apply()
{
    // Makes sure the lists are filled before they are read, even if the page was never opened.
    m_F_b_EnsureInit();
    if (!vm_pXml || !vm_pDev)
        return true;
    const QString node = QString::asprintf("/root/Device/D%03d/C%03d", vm_pDev->m_F_n_GetSelectDev(), 0);
    const int p = s_F_n_Value(vm_pProfile, 0);
    // 1. The choice, in memory.
    vm_pXml->m_F_b_SetValue(node, QStringLiteral("Profile"), long(p));
    vm_pXml->m_F_b_SetValue(node, QStringLiteral("Protocol"), long(s_F_n_Value(vm_pProtocol, 1)));
    // Without two detected profiles there is nothing the camera could be sent.
    if (vm_pDev->m_F_n_GetProfileNum() < 2)
        return true;
    // 2-4. The push document.
    auto doc = std::make_shared<CXmlObj>();
    doc->m_F_b_LoadXML(QStringLiteral("<root/>"));
    doc->m_F_b_SetValue(QStringLiteral("SetParemBase"), QStringLiteral("ResolutionType"),
                        QString::fromLatin1(vm_pDev->m_F_a_GetResolutionType()));
    const QString title = s_F_s_Lang("Warning");
    auto setProfile = [&](int i, int rate, int fps, int rc, int quality, int type) {
        const QString n = QStringLiteral("SetParemBase/Profile%1").arg(i);
        doc->m_F_b_SetValue(n, QStringLiteral("Bitrate"), long(rate));
        doc->m_F_b_SetValue(n, QStringLiteral("FPS"), long(fps));
        doc->m_F_b_SetValue(n, QStringLiteral("RateCtrl"), long(rc));
        doc->m_F_b_SetValue(n, QStringLiteral("Quality"), long(quality));
        doc->m_F_b_SetValue(n, QStringLiteral("StreamType"), long(type));
    };
    // Read again for the limits and for the stream type, which has no control on the page and is
    // passed through unchanged.
    const CCam_Tarnvik::stDef_ProfileInfo p0 = m_F_st_Profile(0), p1 = m_F_st_Profile(1);
    int rate = 0;
    // With profile 0 chosen, the upper controls describe profile 0 and the group describes profile
    // 1, so both rates are checked. Otherwise profile 0 goes out with its detected values and the
    // upper controls supply Profile1, checked against that profile's limits.
    if (p == 0)
    {
        if (!m_F_b_InRange(vm_pRate, p0, rate, title))
            return false;
        setProfile(0, rate, s_F_n_Value(vm_pFPS, 0), s_F_n_Value(vm_pRC, 0), s_F_n_Value(vm_pQuality, 0), p0.nStreamType);
        if (!m_F_b_InRange(vm_pRate1, p1, rate, title))
            return false;
        setProfile(1, rate, s_F_n_Value(vm_pFPS1, 0), s_F_n_Value(vm_pRC1, 0), s_F_n_Value(vm_pQuality1, 0),
                   p1.nStreamType);
    }
    else
    {
        setProfile(0, p0.nBitRate, p0.nFrameRate, p0.nRateControl, p0.nQuality, p0.nStreamType);
        if (!m_F_b_InRange(vm_pRate, p1, rate, title))
            return false;
        setProfile(1, rate, s_F_n_Value(vm_pFPS, 0), s_F_n_Value(vm_pRC, 0), s_F_n_Value(vm_pQuality, 0), p1.nStreamType);
    }
    // 6. The push, then its outcome.
    auto result = std::make_shared<std::atomic<int>>(0);
    // A local copy of the pointer keeps the page itself out of the lambda.
    CCam_Tarnvik *dev = vm_pDev;
    gDlg_F_b_RunWithWait(vm_objWorker, QStringLiteral("Update"), QStringLiteral("Wait"),
                         [dev, doc, result]() { *result = dev->m_F_n_UpdateParam(*doc); });
    // The result decides only whether the success box appears; the function returns true either
    // way.
    if (*result == 1)
    {
        QMessageBox box(QMessageBox::Information, s_F_s_Lang("Update"), s_F_s_Lang("SuccessUpdate"), QMessageBox::Ok,
                        this);
        box.setObjectName(QStringLiteral("SuccessBox"));
        box.exec();
    }
    return true;
}
