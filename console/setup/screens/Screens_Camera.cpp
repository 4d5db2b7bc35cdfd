// States of the camera page for the screens program: the page without cameras, with a
// camera loaded, a camera whose device type has no driver (the status picture), the
// template dialog and the search dialog with found cameras.
#include "console/setup/CDlg_CamSearch.h"
#include "console/setup/CDlg_TemplateSetting.h"
#include "console/setup/CSetupPage_Camera.h"
#include "console/setup/CSetupPage_Sheet.h"
#include "console/setup/CSetupPreview.h"
#include "base/xml/CXmlObj.h"
#include "camdrivers/CDevice.h"
#include "global/env/CEnvObj.h"
#include "gui/list/CListCtrlEx.h"
#include "gui/screens/QxScreens.h"
#include "platform/WinTypes.h"

#include <QCoreApplication>
#include <QFile>
#include <QTabWidget>

#include <memory>

namespace ScreensSetup
{
CEnvObj *Env(const QString &vl_sFixtures, const QString &vl_sName, bool vl_bNoQorv, bool vl_bShm, HWND vl_hRtsp);
}

namespace ScreensCamera
{
// Rows 0 and 1, the only ones the screens below load, have types 7 and 8.
// CSetupPreview::m_F_b_NewDriver accepts only 0 to 3, so they get no driver. D002 has type 0 and
// is there to be listed; loading it would ask for a real driver.
const char *kCameras =
    "<root><Template Resolution=\"2\" FPS=\"15\" RateControl=\"1\" Quality=\"60\" Account=\"admin\"/><Device>"
    "<D000 DevType=\"7\" Model=\"Unknown\" IP=\"192.0.2.10\" HttpPort=\"80\" RtspPort=\"554\" UID=\"admin\" QORV=\"Q-1\">"
    "<C000 Name=\"Lobby\" Enable=\"1\"/></D000>"
    "<D001 DevType=\"8\" Model=\"IPC-200\" IP=\"192.0.2.11\" HttpPort=\"8080\" RtspPort=\"554\" UID=\"operator\">"
    "<C000 Name=\"Parking\" Enable=\"0\"/></D001>"
    "<D002 DevType=\"0\" Model=\"OX-5\" IP=\"192.0.2.12\" UID=\"admin\"><C000 Name=\"Gate\" Enable=\"1\"/></D002>"
    "</Device></root>";

// Writes the given document as system.xml into the environment's configuration folder before any
// page or dialog is built on it. A null text leaves the folder as it is. The file is closed when f
// goes out of scope, so its content is written out before the caller gets the environment.
CEnvObj *Env(const QString &vl_sFixtures, const QString &vl_sName, const char *vl_szXml)
{
    CEnvObj *env = ScreensSetup::Env(vl_sFixtures, vl_sName, false, false, 0);
    QFile f(env->m_F_sz_GetConfigFolder() + QStringLiteral("system.xml"));
    if (vl_szXml && f.open(QIODevice::WriteOnly))
        f.write(vl_szXml);
    return env;
}

// The page in its sheet; with vl_nRow >= 0 that row is loaded as by a click, and with
// vl_nStatus >= 0 the preview shows that connection-status picture. The cameras' device
// types have no driver, so nothing streams or touches another instance's blocks.
std::unique_ptr<QWidget> MakePage(const QString &vl_sFixtures, const QString &vl_sName, const char *vl_szXml, int vl_nRow,
                                  int vl_nStatus = -1)
{
    auto sheet = std::make_unique<CSetupPage_Sheet>(Env(vl_sFixtures, vl_sName, vl_szXml));
    sheet->show();
    sheet->GetTabControl()->setCurrentIndex(0);
    // The page is created once the sheet has opened.
    QCoreApplication::processEvents();
    CSetupPage_Camera *page = sheet->m_F_p_CameraPage();
    // Both the page's window and the row have to exist, so a row number past the end of the list
    // loads nothing instead of dereferencing null.
    if (vl_nRow >= 0 && page->m_F_b_IsWindow() && page->m_F_p_List()->topLevelItem(vl_nRow))
    {
        page->m_F_p_List()->setCurrentItem(page->m_F_p_List()->topLevelItem(vl_nRow));
        page->m_F_p_List()->topLevelItem(vl_nRow)->setSelected(true);
        page->m_S_SelectDevice(vl_nRow);
    }
    // Set after the row is loaded. Without a driver CSetupPreview::m_F_b_Start fails and no draw
    // thread runs, so no draw pass replaces this picture.
    if (vl_nStatus >= 0 && page->m_F_b_IsWindow())
        page->m_F_p_Preview()->m_S_SetStatusImage(vl_nStatus);
    return sheet;
}

std::unique_ptr<QWidget> MakeTemplate(const QString &vl_sFixtures)
{
    // Static because the dialog is given its address and outlives this function. A further call
    // reloads the same object, which an earlier dialog would still point to.
    static CXmlObj doc;
    doc.m_F_b_LoadXML(QString::fromLatin1(kCameras));
    auto dlg = std::make_unique<CDlg_TemplateSetting>(Env(vl_sFixtures, QStringLiteral("template"), kCameras), &doc);
    dlg->show();
    return dlg;
}

std::unique_ptr<QWidget> MakeSearch(const QString &vl_sFixtures)
{
    // Installed before the dialog is built, so that a driver request through this hook yields null
    // and the list is filled from the fixed table below. The hook is a static member and stays
    // replaced after this function returns.
    CDlg_CamSearch::vs_fnCreateDriver = [](int) { return nullptr; };
    auto dlg = std::make_unique<CDlg_CamSearch>(nullptr, nullptr, Env(vl_sFixtures, QStringLiteral("search"), kCameras),
                                                nullptr, 0);
    // The first two entries share address and MAC but differ in type, so one camera is reported by
    // two kinds of search. The third has an IPv6 address and port 8080.
    struct
    {
        int type;
        const char *ip, *name, *model, *mac;
        int port;
    } found[] = {
        {0, "192.0.2.20", "Entrance", "OX-5", "00:1A:2B:3C:4D:01", 80},
        {3, "192.0.2.20", "Entrance", "OX-5", "00:1A:2B:3C:4D:01", 80},
        {3, "fe80::21", "Dome", "IPC-200", "00:1A:2B:3C:4D:02", 8080},
        {1, "192.0.2.22", "Speed dome", "SD-10", "00:1A:2B:3C:4D:03", 80},
    };
    for (const auto &f : found)
    {
        stDef_SearchCamInfo i;
        i.nDevType = f.type;
        i.sIP = QString::fromLatin1(f.ip);
        i.sCamName = QString::fromLatin1(f.name);
        i.sModelName = QString::fromLatin1(f.model);
        i.sMac = QString::fromLatin1(f.mac);
        i.nHttpPort = f.port;
        // Feeds each entry through the search callback itself, with the dialog's own pUser, so
        // rows arrive by the callback's path. The record lives only for this loop pass.
        CDlg_CamSearch::s_S_SearchCallback(f.type, dlg->m_F_p_SearchInfo()->pUser, &i);
    }
    // Lets anything the callback queued be handled before row 0 is ticked.
    QCoreApplication::processEvents();
    dlg->m_F_p_List()->SetCheck(0, 0, true);
    dlg->show();
    return dlg;
}

// The initialiser runs during static initialisation and only registers the screens; each widget is
// built when its lambda is called. The bool exists to give that code a place to run.
const bool vs_bAdded = [] {
    QxScreens::Add("CSetupPage_Camera", "empty", [](const QString &f) {
        return MakePage(f, QStringLiteral("camera-empty"), "<root/>", -1);
    });
    QxScreens::Add("CSetupPage_Camera", "camera-loaded", [](const QString &f) {
        return MakePage(f, QStringLiteral("camera-loaded"), kCameras, 1);
    });
    QxScreens::Add("CSetupPage_Camera", "status-picture", [](const QString &f) {
        // Loads row 0 and then asks for status picture 1, whereas the screen above loads row 1 and
        // leaves the status alone.
        return MakePage(f, QStringLiteral("camera-status"), kCameras, 0, 1);
    });
    QxScreens::Add("CDlg_TemplateSetting", "cbr", [](const QString &f) { return MakeTemplate(f); });
    QxScreens::Add("CDlg_CamSearch", "found", [](const QString &f) { return MakeSearch(f); });
    return true;
}();
}
