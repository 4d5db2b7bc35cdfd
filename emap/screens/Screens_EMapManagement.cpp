// States of the e-map management: the picture map with its icons, the context menus, the
// place and camera set-up dialogs, and, where a window system is, the online map and the
// position dialog's page. The dialogs work in an instance made in the fixture folder.
#include "emap/CDlg_CamManagement.h"
#include "emap/CDlg_EMapManagement.h"
#include "emap/CDlg_GoogleMap.h"
#include "emap/CDlg_PlaceManagement.h"
#include "emap/CEMapDoc.h"
#include "emap/CWndPosition.h"
#include "global/env/CEnvObj.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/screens/QxScreens.h"
#include "gui/tree/CTreeCtrlEx.h"
#include "platform/QxInstance.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QTreeWidgetItem>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace ScreensEMapManagement
{
    // An instance in the fixture folder: a street plan for the lobby, cameras on it and on
    // the car park, one of them on the online map.
    CEnvObj *Instance(const QString &vl_sFixtures)
    {
        const QString sRoot = vl_sFixtures + QStringLiteral("/management");
        QDir().mkpath(sRoot + QStringLiteral("/run"));
        QDir().mkpath(sRoot + QStringLiteral("/appdata"));
        // Set before the reset and before the environment object is made, so that whatever reads
        // them from here on finds the fixture folder.
        setenv("QX_RUNTIME_DIR", qPrintable(sRoot + QStringLiteral("/run")), 1);
        setenv("QX_APPDATA", qPrintable(sRoot + QStringLiteral("/appdata")), 1);
        QxInstance::Reset();
        // Made on the first call; later calls return the same object, so all scenes share one
        // environment.
        static CEnvObj *s_pEnv = new CEnvObj; // lives as long as the program
        QDir().mkpath(s_pEnv->m_F_sz_GetConfigFolder());
        const QString sPlan = sRoot + QStringLiteral("/lobby.jpg");
        QImage img(800, 600, QImage::Format_RGB32);
        img.fill(QColor(236, 232, 220));
        {
            // The inner block ends the painter before the image is saved.
            QPainter p(&img);
            p.setPen(QPen(QColor(90, 90, 110), 8));
            p.drawRect(40, 40, 720, 520);
            p.drawLine(40, 300, 480, 300);
            p.drawLine(480, 40, 480, 420);
            p.setPen(QPen(QColor(160, 150, 120), 3));
            for (int x = 80; x < 460; x += 40)
                p.drawLine(x, 340, x, 540);
        }
        img.save(sPlan);
        // Truncated and written again on each call, so a scene does not start from changes an
        // earlier one saved here. The file closes when the function returns, and so is complete
        // before Management loads it.
        QFile f(s_pEnv->m_F_sz_GetConfigFolder() + QStringLiteral("emap.xml"));
        // Element names end in a three-digit number that starts again at 000 under each parent, so
        // P000 occurs both below the top map and below the lobby. The plan's path replaces %1.
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(QStringLiteral(
                        "<root><Map Name=\"Site\" Type=\"0\" Layer=\"0\" PlaceCount=\"2\">"
                        "<P000 Name=\"Lobby\" Type=\"1\" Layer=\"1\" PlaceCount=\"1\" CamCount=\"2\" MapPath=\"%1\" "
                        "PositionX=\"0.3\" PositionY=\"0.4\">"
                        "<C000 Type=\"2\" Cam=\"0\" PositionX=\"0.25\" PositionY=\"0.3\" RotateAngle=\"45\" "
                        "GMapLat=\"25.040\" GMapLng=\"121.560\" GMapZoom=\"15\"/>"
                        "<C001 Type=\"2\" Cam=\"1\" PositionX=\"0.7\" PositionY=\"0.6\" RotateAngle=\"200\"/>"
                        "<P000 Name=\"Store room\" Type=\"1\" Layer=\"2\" PositionX=\"0.8\" PositionY=\"0.25\" "
                        "Remark=\"Ground floor\"/>"
                        "</P000>"
                        "<P001 Name=\"Car park\" Type=\"1\" Layer=\"1\" PositionX=\"0.7\" PositionY=\"0.7\" "
                        "Remark=\"Level -1\">"
                        "<C000 Type=\"2\" Cam=\"2\" PositionX=\"0.5\" PositionY=\"0.5\"/></P001>"
                        "</Map></root>")
                        .arg(sPlan)
                        .toUtf8());
        return s_pEnv;
    }

    // Lists four enabled cameras, one more than the three placed in emap.xml. The document is
    // built on the first call and shared by the scenes, so a change made through one dialog would
    // be seen by the next.
    CXmlObj *SystemDoc()
    {
        static CXmlObj *s_pDoc = [] {
            auto *p = new CXmlObj;
            p->m_F_b_LoadXML(QStringLiteral(
                "<root><Device><D000><C000 Name=\"Entrance\" Enable=\"1\"/></D000>"
                "<D001><C000 Name=\"Counter\" Enable=\"1\"/></D001><D002><C000 Name=\"Gate\" Enable=\"1\"/></D002>"
                "<D003><C000 Name=\"Loading bay\" Enable=\"1\"/></D003></Device></root>"));
            return p;
        }();
        return s_pDoc;
    }

    // Keeps events running for up to vl_nMs milliseconds and returns early once vl_fnDone, asked
    // every 20 ms, gives true. Without a function it waits the full time. It does not report which
    // of the two ended the wait, so callers test their condition again.
    void Spin(int vl_nMs, const std::function<bool()> &vl_fnDone = {})
    {
        QEventLoop loop;
        // With the loop as receiver, a timeout still pending after an early end is dropped when
        // the loop is destroyed.
        QTimer::singleShot(vl_nMs, &loop, &QEventLoop::quit);
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (vl_fnDone && vl_fnDone())
                loop.quit();
        });
        poll.start(20);
        loop.exec();
    }

    // Starting point of the menu, set-up and online scenes: writes the fixture, loads it into a
    // new document and hands both documents to the dialog before m_S_Setup.
    std::unique_ptr<CDlg_EMapManagement> Management(const QString &vl_sFixtures)
    {
        CEnvObj *env = Instance(vl_sFixtures);
        auto dlg = std::make_unique<CDlg_EMapManagement>(nullptr, env);
        auto *doc = new CEMapDoc;
        doc->m_F_b_Load(env->m_F_sz_GetConfigFolder());
        dlg->m_S_SetSystemXml(SystemDoc());
        dlg->m_S_SetEMapDoc(doc);
        dlg->m_S_Setup();
        dlg->show();
        return dlg;
    }

    // Depth-first search by the text in column 0, beginning with the given item; the first match
    // in tree order wins. A null start gives null, so the caller can pass the top item of an empty
    // tree.
    QTreeWidgetItem *Find(QTreeWidgetItem *pl_pFrom, const QString &text)
    {
        if (!pl_pFrom)
            return nullptr;
        if (pl_pFrom->text(0) == text)
            return pl_pFrom;
        for (int i = 0; i < pl_pFrom->childCount(); ++i)
            if (QTreeWidgetItem *p = Find(pl_pFrom->child(i), text))
                return p;
        return nullptr;
    }

    // The context menu of a tree item as a window of its own; the dialog stays for it.
    std::unique_ptr<QWidget> Menu(const QString &vl_sFixtures, const QString &vl_sItem, bool vl_bSubMenu)
    {
        CDlg_EMapManagement *dlg = Management(vl_sFixtures).release(); // kept for the menu's actions
        QTreeWidgetItem *item = Find(dlg->m_F_p_Tree()->topLevelItem(0), vl_sItem);
        if (!item)
            return nullptr;
        // Asks for the menu at the middle of the item's row, as if the user had clicked there. An
        // item below a collapsed parent has no rectangle, so the branch must be open.
        QMenu *menu = dlg->m_F_p_ContextMenu(dlg->m_F_p_Tree()->visualItemRect(item).center());
        if (!menu)
            return nullptr;
        // The action list is fetched once, so changing menu inside the loop does not disturb it.
        // With several submenus the last one is taken; with none the main menu stays.
        if (vl_bSubMenu)
            for (QAction *a : menu->actions())
                if (a->menu())
                    menu = a->menu();
        // Without a parent the menu is a window of its own, and the returned pointer is its only
        // owner.
        menu->setParent(nullptr, Qt::Popup);
        menu->adjustSize();
        dlg->hide();
        return std::unique_ptr<QWidget>(menu);
    }

    std::unique_ptr<QWidget> PlaceSetup(const QString &vl_sFixtures)
    {
        CDlg_EMapManagement *mgmt = Management(vl_sFixtures).release(); // owns the icon windows
        mgmt->hide();
        // Instance runs a second time here: it rewrites the same fixture and returns the same
        // environment, while the management dialog keeps the document it has already loaded.
        auto dlg = std::make_unique<CDlg_PlaceManagement>(nullptr, Instance(vl_sFixtures));
        // The dialog's own document is filled through the XML text and is a separate copy, whereas
        // vm_pXmlEMap points to the management's document itself.
        dlg->vm_xmlEMap.m_F_b_LoadText(mgmt->m_F_p_Doc()->m_F_p_Xml()->m_F_s_GetXML());
        dlg->vm_pXmlEMap = mgmt->m_F_p_Doc();
        // The field wants a non-const list, but the getter gives a const one. It points to the
        // management's own list, so that dialog has to outlive this one; the release above sees to
        // it.
        dlg->vm_pListPlace = const_cast<QList<CWndPosition *> *>(&mgmt->m_F_list_Maps());
        dlg->vm_pCurPlace = CDlg_EMapManagement::s_F_p_Icon(mgmt->m_F_p_CurrentPlace());
        dlg->vm_pWndMapParent = mgmt;
        dlg->m_S_Setup();
        dlg->show();
        return dlg;
    }

    std::unique_ptr<QWidget> CamSetup(const QString &vl_sFixtures)
    {
        CDlg_EMapManagement *mgmt = Management(vl_sFixtures).release();
        mgmt->hide();
        // Static because the dialog keeps its address after this function has returned. It is
        // cleared first, or the icons of an earlier call would stay in it; two camera dialogs open
        // at once would share it.
        static QList<CWndPosition *> s_list;
        s_list.clear();
        QTreeWidgetItem *place = mgmt->m_F_p_CurrentPlace();
        // Picks the children of type 2, the cameras, and leaves out nested places: of the lobby's
        // C000, C001 and P000, two remain. Without a current place the loop does not run.
        for (int i = 0; place && i < place->childCount(); ++i)
            if (CWndPosition *p = CDlg_EMapManagement::s_F_p_Icon(place->child(i)); p->m_F_p_GetData()->nType == 2)
                s_list.append(p);
        auto dlg = std::make_unique<CDlg_CamManagement>(nullptr, Instance(vl_sFixtures));
        dlg->vm_xmlEMap.m_F_b_LoadText(mgmt->m_F_p_Doc()->m_F_p_Xml()->m_F_s_GetXML());
        dlg->vm_pXmlEMap = mgmt->m_F_p_Doc();
        dlg->vm_pXmlSystem = SystemDoc();
        dlg->vm_pListCam = &s_list;
        dlg->vm_pPlace = CDlg_EMapManagement::s_F_p_Icon(place);
        dlg->vm_pWndMapParent = mgmt;
        dlg->m_S_Setup();
        dlg->show();
        return dlg;
    }

    std::unique_ptr<QWidget> Online(const QString &vl_sFixtures)
    {
        auto dlg = Management(vl_sFixtures);
        bool bReady = false;
        // Connected before the switch, so that a signal sent during the click handler is not
        // missed.
        QObject::connect(dlg.get(), &CDlg_EMapManagement::m_sig_OnlineReady, [&bReady] { bReady = true; });
        dlg->OnBnClickedSwitch();
        Spin(30000, [&] { return bReady; });
        // After 30 seconds without the signal the scene gives null instead of a half-loaded map.
        if (!bReady)
            return nullptr;
        Spin(800); // the page draws its markers
        return dlg;
    }

    std::unique_ptr<QWidget> Position(const QString &vl_sFixtures)
    {
        auto dlg = std::make_unique<CDlg_GoogleMap>(nullptr, Instance(vl_sFixtures));
        // The start position, the same as that of the first fixture camera, goes in before
        // m_S_Setup.
        dlg->vm_fLat = 25.04;
        dlg->vm_fLng = 121.56;
        dlg->vm_nZoom = 14;
        dlg->m_S_Setup();
        dlg->show();
        CDlg_GoogleMap *p = dlg.get();
        // The enabled OK button serves as the sign that the page is ready; it is polled, where
        // Online waits for a signal.
        Spin(30000, [p] { return p->m_F_p_OK()->isEnabled(); });
        if (!p->m_F_p_OK()->isEnabled())
            return nullptr;
        Spin(500);
        return dlg;
    }

    // Runs at program start and registers the scenes. PlaceSetup, CamSetup and Position already
    // have the builder's signature and are passed directly; the lambdas supply Menu's extra
    // arguments or convert the returned pointer.
    const bool vs_bRegistered = [] {
        QxScreens::Add(QStringLiteral("EMapManagement"), QStringLiteral("picture-map-icons"),
                       [](const QString &f) -> std::unique_ptr<QWidget> { return Management(f); });
        QxScreens::Add(QStringLiteral("EMapManagement"), QStringLiteral("menu-place"),
                       [](const QString &f) { return Menu(f, QStringLiteral("Car park"), false); });
        QxScreens::Add(QStringLiteral("EMapManagement"), QStringLiteral("menu-change-map-image"),
                       [](const QString &f) { return Menu(f, QStringLiteral("Car park"), true); });
        QxScreens::Add(QStringLiteral("EMapManagement"), QStringLiteral("menu-top-map"),
                       [](const QString &f) { return Menu(f, QStringLiteral("Site"), false); });
        QxScreens::Add(QStringLiteral("EMapPlaceSetup"), QStringLiteral("lobby"), &PlaceSetup);
        QxScreens::Add(QStringLiteral("EMapCameraSetup"), QStringLiteral("lobby"), &CamSetup);
        // The web engine needs a window system.
        const char *szPlatform = std::getenv("QT_QPA_PLATFORM");
        // An unset variable leaves the online scenes out as well, so they need a platform named
        // explicitly.
        if (szPlatform && std::strcmp(szPlatform, "offscreen") != 0)
        {
            QxScreens::Add(QStringLiteral("EMapManagement"), QStringLiteral("online-map"),
                           [](const QString &f) -> std::unique_ptr<QWidget> { return Online(f); });
            QxScreens::Add(QStringLiteral("EMapPositionDialog"), QStringLiteral("position"), &Position);
        }
        return true;
    }();
}
