#pragma once

// The PTZ pane on the primary tab of a tool box in a temporary instance, with a live wall
// and a recording main window; device blocks are made by the test as the system manager
// and the camera driver would.

#include "console/liveview/CWndDivManager_Live.h"
#include "console/liveview/tests/PTZFakeHost.h"
#include "console/liveview/tests/ToolBoxTestKit.h"
#include "console/liveview/toolbox/CTabCtrlOO_LIve.h"
#include "console/liveview/toolbox/CTabToolWnd_PTZ.h"
#include "console/liveview/toolbox/CWndMiddleLeft.h"
#include "global/shm/CShmDev_QX.h"
#include "global/shm/CShmSystem.h"
#include "global/shm/stDef_DeviceInfo.h"
#include "gui/buttons/CPngBtn.h"

#include <QSlider>

#include <gtest/gtest.h>

#include <cstring>

namespace PTZPaneKit
{
    // Devices 0..3; DevType of device 3 is 3 (ONVIF); device 1 has the profiles 7 and 8.
    inline QString SystemXml(const QString &more = QString())
    {
        return QStringLiteral("<?xml version=\"1.0\"?>\n<root><Device>"
                              "<D000 DevType=\"0\"><C000 Enable=\"1\"/></D000>"
                              "<D001 DevType=\"0\"><C000 Enable=\"1\" ProfileMainID=\"7\" ProfileSecondID=\"8\"/></D001>"
                              "<D002 DevType=\"0\"><C000 Enable=\"1\"/></D002>"
                              "<D003 DevType=\"3\"><C000 Enable=\"1\"/></D003>"
                              "</Device><ToolBox>%1</ToolBox>%2</root>\n")
            .arg(ToolBoxTestKit::ToolListXml("00", "10", "00", "00"), more);
    }

    struct Pad
    {
        explicit Pad(const QString &systemXml = SystemXml()) : m(systemXml)
        {
            EXPECT_NE(m.env.m_F_p_GetShmSystem(true), nullptr);
            EXPECT_NE(m.env.m_F_p_GetShmDevChIndex(true), nullptr);
            main.resize(1200, 800);
            main.show();
            panel = new CWndMiddleLeft(&m.env, &main, [](int) {});
            panel->m_S_Create(QRect(0, 55, 300, 700));
            live.setParent(&main);
            live.setGeometry(300, 55, 640, 480);
            live.show();
            mgr = new CWndDivManager_Live(&m.env);
            const CRect mon(0, 0, 1920, 1080);
            EXPECT_TRUE(mgr->m_F_b_Init({&live, &live, 1, 1, &mon, 0}));
            mgr->m_S_StopDrawThread();
            mgr->m_S_PlaceMain(QRect(0, 0, 640, 480));
            host.mgr = mgr;
            host.pane = pane();
            pane()->m_S_SetHost(&host);
        }
        ~Pad()
        {
            CTabToolWnd_PTZ::s_S_SetClock({});
            delete mgr;
        }
        CTabToolWnd_PTZ *pane() { return panel->m_F_p_TabCtrl()->m_F_p_PTZ(); }
        // A device block with its capability text and the camera's fisheye mode of stream 0.
        nsBase::stDef_DeviceInfo *Device(int d, const char *cap, int camFishMode = 0, int camViews = 0)
        {
            CShmDev_QX *shm = m.env.m_F_p_GetShmDevInfo(d, true);
            nsBase::stDef_DeviceInfo *info = shm ? shm->m_F_p_GetData() : nullptr;
            if (!info)
                return nullptr;
            std::memset(info->chRecord[0].szCapability, 0, sizeof info->chRecord[0].szCapability);
            std::strncpy(info->chRecord[0].szCapability, cap, sizeof info->chRecord[0].szCapability - 1);
            info->fishEye.nFishEyeMode[0].Store(camFishMode);
            info->fishEye.nFishEyeViews[0].Store(camViews);
            return info;
        }
        // Ids of the controls not hidden by the pane.
        std::vector<int> Shown()
        {
            std::vector<int> ids;
            for (int id = 4000; id <= 4020; ++id)
                if (!pane()->m_F_p_Button(id)->isHidden())
                    ids.push_back(id);
            for (int id = 4500; id <= 4502; ++id)
                if (!pane()->m_F_p_List(id)->isHidden())
                    ids.push_back(id);
            if (!pane()->m_F_p_Slider()->isHidden())
                ids.push_back(4800);
            return ids;
        }
        void Rights(const char16_t *privilege)
        {
            stDef_SystemInfo *sys = m.env.m_F_p_GetShmSystem(false)->m_F_p_GetData();
            std::memset(sys->szPrivilege, 0, sizeof sys->szPrivilege);
            std::memcpy(sys->szPrivilege, privilege, std::char_traits<char16_t>::length(privilege) * 2);
        }

        ToolBoxTestKit::ConfigInstance m;
        QWidget main;
        QWidget live;
        CWndMiddleLeft *panel = nullptr;
        CWndDivManager_Live *mgr = nullptr;
        PTZFake::Host host;
    };

    // A fisheye camera's capability text: '1' at position 22.
    inline const char *FishCap() { return "0000000000000000000000" "1"; }
}
