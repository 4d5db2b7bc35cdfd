// The motion page for review by eye: two cameras listed and the first one's motion editor,
// its windows served by an in-process fixture camera (the set-up stream does not start, so
// the video area stays black under the frames).
#include "camdrivers/ui/screens/ScreensCamServer.h"

#include "console/setup/CSetupPage_Motion.h"

#include "base/xml/CXmlObj.h"
#include "camdrivers/ui/CDriverUiHook_Qt.h"
#include "gui/screens/QxScreens.h"

#include <QListWidget>

#include <memory>

namespace MotionPageScreens
{
    std::unique_ptr<QWidget> Page()
    {
        static CamScreens::FixtureServer server(std::map<std::string, std::string>{
            {"config.cgi?action=list&group=Motion",
             "Motion.M1.ImageSource=0\nMotion.M1.WindowType=include\nMotion.M1.Sensitivity=50\n"
             "Motion.M1.ObjectSize=10\nMotion.M1.Name=Entrance\nMotion.M1.Left=1000\nMotion.M1.Right=6000\n"
             "Motion.M1.Top=2000\nMotion.M1.Bottom=8000\n"}});
        static CXmlObj doc;
        doc.m_F_b_LoadXML(QStringLiteral("<root><Device><D000 DevType=\"0\" IP=\"127.0.0.1\" UID=\"admin\" PWD=\"\" "
                                         "HttpPort=\"%1\"><C000 Name=\"Gate\" CamCapability=\"%2\"/></D000>"
                                         "<D004 DevType=\"2\" IP=\"127.0.0.2\"><C000 Name=\"Hall\"/></D004></Device>"
                                         "<Motion><D000 MotionWndChkStat=\"0100000000\"/></Motion></root>")
                              .arg(server.Port())
                              .arg(QString(40, QLatin1Char('C'))));
        CDriverUiHook_Qt::s_F_p_Install();
        auto page = std::make_unique<CSetupPage_Motion>(nullptr, nullptr, &doc);
        page->resize(580, 440);
        page->show();
        page->m_F_p_List()->setCurrentRow(0);
        return page;
    }

    [[maybe_unused]] const bool vs_bAdded = [] {
        QxScreens::Add("CSetupPage_Motion", "first-camera", [](const QString &) { return Page(); });
        return true;
    }();
}
