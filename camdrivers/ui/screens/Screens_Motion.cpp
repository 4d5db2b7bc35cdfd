// States of the motion-window editor for review by eye: the video area with the four frame
// looks over level boxes red and green, the editor without a camera, and the editor with a
// camera's two windows served by an in-process fixture server.
#include "ScreensCamServer.h"

#include "camdrivers/orbx/CMotionActionBase.h"
#include "camdrivers/ui/motion/CMotionEditWnd.h"
#include "camdrivers/ui/motion/CMotionSetting_ORBX.h"
#include "camdrivers/ui/motion/CMotionWndObj.h"

#include "base/xml/CXmlObj.h"
#include "gui/screens/QxScreens.h"

#include <QPainter>

#include <cstring>
#include <memory>

namespace MotionScreens
{
    // Zeroes the record first, so a field not set below is 0. The arguments are edges, not sizes:
    // Wnd(1, 190, 10, 340, 100) spans 150 by 90.
    CMotionActionBase::stDef_MotionWnd Wnd(int vl_nIndex, int l, int t, int r, int b)
    {
        CMotionActionBase::stDef_MotionWnd w;
        memset(&w, 0, sizeof(w));
        w.nIndex = vl_nIndex;
        w.nLeft = l;
        w.nTop = t;
        w.nRight = r;
        w.nBottom = b;
        return w;
    }

    // A striped stand-in for the camera picture under the translucent windows.
    class Picture : public QWidget
    {
    public:
        using QWidget::QWidget;

    protected:
        // Paints a 20 pixel stripe every 40 pixels and leaves the gaps to the widget's background,
        // so a translucent window lies over both.
        void paintEvent(QPaintEvent *) override
        {
            QPainter p(this);
            for (int x = 0; x < width(); x += 40)
                p.fillRect(x, 0, 20, height(), QColor(90, 90, 110));
        }
    };

    // Windows 0-3 in looks 0-3; motion in windows 1 and 3.
    std::unique_ptr<QWidget> Looks()
    {
        auto host = std::make_unique<QWidget>();
        host->resize(380, 260);
        auto *area = new CMotionWndObj(host.get());
        area->move(10, 10);
        // The picture is a child of the area and the area a child of the host, so deleting the
        // returned host frees all three.
        auto *pic = new Picture(area);
        pic->setGeometry(area->rect());
        const CMotionActionBase::stDef_MotionWnd w[4] = {Wnd(0, 10, 10, 150, 100), Wnd(1, 190, 10, 340, 100),
                                                         Wnd(2, 10, 130, 150, 220), Wnd(3, 190, 130, 340, 220)};
        for (int i = 0; i < 4; ++i)
            area->m_S_AddEntry(w[i], i);
        area->m_S_CreateFrames();
        // Puts the picture beneath its sibling widgets; it covers the whole area and would hide
        // any that lay below it.
        pic->lower();
        // Ten flags are passed although four windows exist; the six not listed are zero.
        const unsigned char flags[10] = {0, 1, 0, 1};
        area->m_S_SetFlags(flags, 10);
        host->show();
        return host;
    }

    CXmlObj &Doc(int vl_nPort)
    {
        static CXmlObj doc;
        // Loaded afresh on each call, so one static document can serve both editor states. Port 0
        // leaves the IP empty, which is the state without a camera; any other port points the
        // editor at the local server.
        doc.m_F_b_LoadXML(QStringLiteral("<root><Device><D002 DevType=\"0\" IP=\"%1\" UID=\"admin\" PWD=\"\" "
                                         "HttpPort=\"%2\"/></Device><Motion><D002 MotionWndChkStat=\"1000000000\"/>"
                                         "</Motion></root>")
                              .arg(vl_nPort ? QStringLiteral("127.0.0.1") : QString())
                              .arg(vl_nPort));
        return doc;
    }

    std::unique_ptr<QWidget> Editor(bool vl_bCamera)
    {
        // Answers with windows 0 and 3, leaving a gap at 1 and 2; one is of type include, the
        // other exclude.
        static CamScreens::FixtureServer server(std::map<std::string, std::string>{
            {"config.cgi?action=list&group=Motion",
             "Motion.M0.ImageSource=0\nMotion.M0.WindowType=include\nMotion.M0.Sensitivity=50\n"
             "Motion.M0.ObjectSize=10\nMotion.M0.Name=Door\nMotion.M0.Left=500\nMotion.M0.Right=4000\n"
             "Motion.M0.Top=500\nMotion.M0.Bottom=5000\n"
             "Motion.M3.ImageSource=0\nMotion.M3.WindowType=exclude\nMotion.M3.Sensitivity=60\n"
             "Motion.M3.ObjectSize=20\nMotion.M3.Name=Yard\nMotion.M3.Left=5000\nMotion.M3.Right=9000\n"
             "Motion.M3.Top=5000\nMotion.M3.Bottom=9000\n"}});
        auto host = std::make_unique<QWidget>();
        host->resize(600, 440);
        host->show();
        // The host deletes the editor; the document handed to it is static and outlives both.
        auto *editor = new CMotionSetting_ORBX(host.get(), 2, &Doc(vl_bCamera ? server.Port() : 0));
        editor->m_S_SetArea(QRect(10, 10, 580, 420));
        editor->m_S_Start();
        return host;
    }

    [[maybe_unused]] const bool vs_bAdded = [] {
        QxScreens::Add("CMotionWndObj", "looks0-3-level-red-green", [](const QString &) { return Looks(); });
        QxScreens::Add("CMotionSetting_ORBX", "empty", [](const QString &) { return Editor(false); });
        QxScreens::Add("CMotionSetting_ORBX", "two-windows", [](const QString &) { return Editor(true); });
        return true;
    }();
}
