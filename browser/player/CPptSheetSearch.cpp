/*
 * Runs the search dialog: it builds the two pages, gives them permissions, language texts and
 * access to the recorder, and turns the active page's input into one result. The pages call back
 * into the sheet while they are open, so privilege, recorder and getter are set between
 * construction and exec. On OK the active page gathers its input and passes it to the sheet, which
 * lets the shared rules judge it and stores the result if they agree. The static functions wrap
 * this sequence for a player window and copy the outcome out after acceptance.
 */
#include "browser/player/CPptSheetSearch.h"

#include "browser/player/CMainWnd_PB.h"
#include "browser/player/CPptPageSearchNormal.h"
#include "browser/player/CPptPageSearchSimple.h"
#include "browser/player/PlayerFunc.h"
#include "global/env/CEnvObj.h"

#include <QDialogButtonBox>
#include <QPointer>
#include <QPushButton>

namespace nsPlayerOcx
{
    CPptSheetSearch::CPptSheetSearch(CEnvObj *pl_pEnv, int vl_nMode, const QString &vl_sCaption, int vl_nCamera,
                                     QWidget *pl_pParent, UINT vl_nStartPage)
        : CFontPropertySheet(vl_sCaption, pl_pParent, vl_nStartPage), vm_pEnv(pl_pEnv), vm_nMode(vl_nMode),
          vm_sCaption(vl_sCaption)
    {
        vm_stResult.nCamera = vl_nCamera;
        m_S_SetFont(QStringLiteral("MS Shell Dlg 2"), 8);
        vm_pNormal = new CPptPageSearchNormal(this);
        AddPage(vm_pNormal, QStringLiteral("Normal"));
        vm_pSimple = new CPptPageSearchSimple(this);
        AddPage(vm_pSimple, QStringLiteral("Simple"));
    }

    CPptSheetSearch::~CPptSheetSearch() = default;

    const TIME_ZONE_INFORMATION *CPptSheetSearch::m_F_p_Zone() const
    {
        return vm_pEnv ? vm_pEnv->m_F_p_GetTimeZoneInfo() : nullptr;
    }

    bool CPptSheetSearch::m_F_b_Permitted(int vl_nCamera) const
    {
        // The privilege string has one character per camera, counted from 0: "101" permits cameras
        // 0 and 2. Cameras past its end are refused, so an empty string permits none.
        return vl_nCamera >= 0 && vl_nCamera < vm_sPrivilege.size() && vm_sPrivilege[vl_nCamera] == QLatin1Char('1');
    }

    QStringList CPptSheetSearch::m_F_l_RecorderDisks() const
    {
        QByteArray body;
        // A missing getter and a result of 0 or less end the same way, with an empty disk list, so
        // a caller cannot tell a failed request from a recorder without disks.
        if (!vm_fnGet || vm_fnGet(QStringLiteral("cgi-bin/Backup.cgi?action=ChkDisk"), 3000, body) <= 0)
            return {};
        return PptSearchRules::s_F_l_Disks(body);
    }

    int CPptSheetSearch::m_F_n_Message(QMessageBox::Icon vl_eIcon, const QString &vl_sCaption,
                                       const QString &vl_sText, QMessageBox::StandardButtons vl_eButtons)
    {
        // An installed handler replaces the modal box, and its return value is used as the button
        // pressed.
        if (vm_fnMessage)
            return vm_fnMessage(vl_eIcon, vl_sCaption, vl_sText, vl_eButtons);
        QMessageBox box(vl_eIcon, vl_sCaption, vl_sText, vl_eButtons, this);
        return box.exec();
    }

    QString CPptSheetSearch::m_F_s_Lang(const QString &vl_sKey, const QString &vl_sDefault) const
    {
        // Preset to the default so that a sheet without an environment still returns usable text.
        QString t = vl_sDefault;
        if (vm_pEnv)
            vm_pEnv->m_F_n_LoadString(vl_sKey, t, vl_sDefault);
        return t;
    }

    bool CPptSheetSearch::m_F_b_ApplyInput(const PptSearchRules::stDef_PageInput &vl_in)
    {
        using namespace PptSearchRules;
        // The rules work on a copy, so refused input leaves the stored result as it was; the copy
        // is taken over on emVal_Ok alone.
        stDef_SheetResult r = vm_stResult;
        emDef_Verdict v = s_F_e_Result(vl_in, m_F_p_Zone(), false, r);
        if (v == emVal_AskDisk)
        {
            if (m_F_n_Message(QMessageBox::Question, QStringLiteral("警告"),
                              QStringLiteral("請確定儲存空間容量，是否開始轉檔"),
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
                return false;
            // The same input is judged again with the disk question marked as answered. The new
            // verdict goes through the switch like a first one, so consent does not by itself mean
            // success.
            v = s_F_e_Result(vl_in, m_F_p_Zone(), true, r);
        }
        switch (v)
        {
        case emVal_Ok:
            vm_stResult = r;
            return true;
        case emVal_NoPath:
            m_F_n_Message(QMessageBox::Warning, vm_sCaption,
                          m_F_s_Lang(QStringLiteral("NoSelectPath"), QStringLiteral("Please Select Path")));
            return false;
        case emVal_NoCamera:
            m_F_n_Message(QMessageBox::Warning, vm_sCaption,
                          m_F_s_Lang(QStringLiteral("NoSelectCamera"), QStringLiteral("Please Select Camera")));
            return false;
        case emVal_OverMax:
        {
            QString text = m_F_s_Lang(QStringLiteral("SelOverPlayerMaxCam"), QString());
            // The mark is replaced as plain text, not through a printf call, so a translation that
            // lacks it or contains other percent signs does no harm.
            text.replace(QStringLiteral("%d"), QString::number(vs_nMaxPlayCams));
            m_F_n_Message(QMessageBox::Warning, vm_sCaption, text);
            return false;
        }
        default:
            return false;
        }
    }

    bool CPptSheetSearch::OnInitDialog()
    {
        // The tab control may have squeezed the pages before the first show: their designed sizes.
        vm_pNormal->resize(vm_pNormal->m_F_sz_Design());
        vm_pSimple->resize(vm_pSimple->m_F_sz_Design());
        const bool r = CFontPropertySheet::OnInitDialog();
        if (QTabWidget *tab = GetTabControl())
        {
            for (int i = 0; i < GetPageCount(); ++i)
            {
                // Pages are told apart by pointer, so the tab texts stay right if the order of the
                // pages changes. The key doubles as the default text.
                const QString key = GetPage(i) == vm_pSimple ? QStringLiteral("Simple") : QStringLiteral("Normal");
                tab->setTabText(i, m_F_s_Lang(key, key));
            }
        }
        for (QPushButton *b : findChildren<QPushButton *>())
        {
            // Buttons are recognised by their English text, and the search takes in the pages'
            // buttons too; one with another caption keeps it.
            if (b->text() == QStringLiteral("OK"))
                b->setText(m_F_s_Lang(QStringLiteral("OK"), QStringLiteral("OK")));
            else if (b->text() == QStringLiteral("Cancel"))
                b->setText(m_F_s_Lang(QStringLiteral("Cancel"), QStringLiteral("Cancel")));
        }
        return r;
    }

    // Takes input from the active page alone; what was entered on the other page is ignored. When
    // saving fails, the base accept is not called and the sheet stays open for correction.
    void CPptSheetSearch::accept()
    {
        QWidget *page = GetPage(GetActiveIndex());
        bool ok = false;
        if (page == vm_pNormal)
            ok = vm_pNormal->m_F_b_SaveResult();
        else if (page == vm_pSimple)
            ok = vm_pSimple->m_F_b_SaveResult();
        if (ok)
            CFontPropertySheet::accept();
    }

    bool CPptSheetSearch::s_F_b_Run(CMainWnd_PB *pl_pWnd, int vl_nMode, const QString &vl_sCaption,
                                    stDef_SheetResult &vl_out)
    {
        if (!pl_pWnd)
            return false;
        CPptSheetSearch sheet(pl_pWnd->m_F_p_Env(), vl_nMode, vl_sCaption, 0, nullptr, 0);
        // Must come before exec: the Simple page reads the permissions once, at its first show,
        // and would not add rows for cameras permitted later.
        sheet.m_S_SetPrivilege(pl_pWnd->m_F_s_Privilege(2));
        CPptSheetSearch::stDef_Recorder rec;
        rec.sHost = pl_pWnd->m_F_s_Host();
        rec.nPort = pl_pWnd->m_F_n_Port();
        rec.sUser = pl_pWnd->m_F_s_User();
        rec.sPass = pl_pWnd->m_F_s_Pass();
        sheet.m_S_SetRecorder(rec);
        // The sheet runs its own event loop, during which the player window may be destroyed. The
        // guarded pointer then turns null and the getter returns -1, which the disk query treats
        // as a failure.
        QPointer<CMainWnd_PB> self(pl_pWnd);
        sheet.m_S_SetGet([self](const QString &path, int ms, QByteArray &body) -> long {
            return self ? self->m_F_n_RecorderGet(path, ms, body) : -1;
        });
        // Any outcome but 1 leaves the caller's result untouched.
        if (sheet.exec() != 1)
            return false;
        vl_out = sheet.vm_stResult;
        return true;
    }

    bool CPptSheetSearch::s_F_b_Select(CMainWnd_PB *pl_pWnd, CMainWnd_PB::stDef_Selection &vl_sel)
    {
        QString caption = QStringLiteral("Search");
        if (CEnvObj *env = pl_pWnd ? pl_pWnd->m_F_p_Env() : nullptr)
            env->m_F_n_LoadString(QStringLiteral("Search"), caption, QStringLiteral("Search"));
        stDef_SheetResult r;
        if (!s_F_b_Run(pl_pWnd, 0, caption, r))
            return false;
        QString chans;
        // Builds a comma-separated list of indexes counted from 0, unlike the camera labels:
        // cameras 0 and 5 give "0,5".
        for (int i = 0; i < 64; ++i)
            if (r.byCameras[i])
                chans += (chans.isEmpty() ? QString() : QStringLiteral(",")) + QString::number(i);
        vl_sel.sChannels = chans;
        vl_sel.nStart = r.nStart;
        vl_sel.nEnd = r.nEnd;
        vl_sel.bLowBitrate = r.bOption;
        return true;
    }
}
