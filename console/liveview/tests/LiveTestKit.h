// The live area in a temporary instance for the live view's tests: its own environment,
// system block and stream-request table, the main wall on a window.
#pragma once

#include "console/liveview/CWndDivCtrl_Live.h"
#include "console/liveview/CWndDivManager_Live.h"
#include "console/liveview/CWndDivView_Live.h"
#include "global/env/CEnvObj.h"
#include "global/shm/CShmDevChIndex.h"
#include "global/shm/CShmSystem.h"
#include "platform/QxMessage.h"
#include "testkit/QxTestKit.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace LiveViewTests
{
    // Handles window events for about ms milliseconds. The test comes after the first pass, so
    // even Pump(0) processes pending events once.
    inline void Pump(int ms)
    {
        QElapsedTimer t;
        t.start();
        do
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        while (t.elapsed() < ms);
    }

    // Waits for a condition while the window thread goes on.
    inline bool AwaitGui(const std::function<bool()> &cond, int ms)
    {
        // The condition is tested before the time, so one that already holds returns true without
        // handling an event. Call it from the window thread, since processEvents serves the
        // calling thread; the short sleep lets other threads work towards the condition.
        QElapsedTimer t;
        t.start();
        while (!cond())
        {
            if (t.elapsed() > ms)
                return false;
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // Creates the parent folders and replaces an existing file. A failed ASSERT leaves only this
    // function: the test is marked as failed, but the caller goes on.
    inline void WriteFile(const QString &path, const QString &text)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }

    // system.xml with the given devices' channel 0 enabled (Enable 0 for the others listed).
    inline QString SystemXml(const std::vector<int> &enabled, const std::vector<int> &disabled = {})
    {
        QString s = QStringLiteral("<root><Device>");
        // Device 3 becomes <D003><C000 Enable="1"/></D003>; the number is passed twice, for the
        // opening and the closing tag. A device in both lists would get two elements, so keep the
        // lists apart.
        for (int d : enabled)
            s += QString::asprintf("<D%03d><C000 Enable=\"1\"/></D%03d>", d, d);
        for (int d : disabled)
            s += QString::asprintf("<D%03d><C000 Enable=\"0\"/></D%03d>", d, d);
        return s + QStringLiteral("</Device></root>");
    }

    // Replaces both rights texts in the system block. Lengths are counted in bytes, two for each
    // char16_t. The fields are zeroed first, so a shorter text leaves no old rights behind it; a
    // longer one is cut, and one that fills the field has no closing zero.
    inline void SetRights(CEnvObj &env, const std::u16string &preview, const std::u16string &privilege = u"1111111111111")
    {
        CShmSystem *sys = env.m_F_p_GetShmSystem(true);
        ASSERT_NE(sys, nullptr);
        stDef_SystemInfo *p = sys->m_F_p_GetData();
        std::memset(p->szPreview, 0, sizeof p->szPreview);
        std::memset(p->szPrivilege, 0, sizeof p->szPrivilege);
        std::memcpy(p->szPreview, preview.data(), std::min(sizeof p->szPreview, preview.size() * 2));
        std::memcpy(p->szPrivilege, privilege.data(), std::min(sizeof p->szPrivilege, privilege.size() * 2));
    }

    // One character for each of 64 devices, '1' for allowed. AllRights(2) gives "1101" and so on;
    // a negative number denies none. The index is not checked, so it must stay below 64.
    inline std::u16string AllRights(int deniedDevice = -1)
    {
        std::u16string s(64, u'1');
        if (deniedDevice >= 0)
            s[size_t(deniedDevice)] = u'0';
        return s;
    }

    // Returns 0xFF when there is no index block, so a test that expects 0 cannot pass just because
    // the block is absent.
    inline BYTE Viewer(CEnvObj &env, int d, int c, int s)
    {
        CShmDevChIndex *idx = env.m_F_p_GetShmDevChIndex(false);
        return idx ? idx->m_F_p_GetData()->m_F_p_GetRecord(d, c, s)->byViewer.Load() : BYTE(0xFF);
    }

    // A test instance with the live area on a window; the instance's blocks are made by the
    // test as the system manager would.
    struct Live
    {
        explicit Live(const QString &systemXml, uint8_t renderType = 1, bool draw = true)
        {
            // The configuration is written before the blocks and the manager are made. The EXPECT
            // checks only record a failure, so construction goes on after one.
            WriteFile(env.m_F_sz_GetConfigFolder() + QStringLiteral("system.xml"), systemXml);
            EXPECT_NE(env.m_F_p_GetShmSystem(true), nullptr);
            EXPECT_NE(env.m_F_p_GetShmDevChIndex(true), nullptr);
            top.resize(640, 480);
            top.show();
            mgr = new CWndDivManager_Live(&env);
            const CRect mon(0, 0, 1920, 1080);
            EXPECT_TRUE(mgr->m_F_b_Init({&top, &top, renderType, 1, &mon, 0}));
            // Without drawing, the thread is stopped after a full start but before the main wall
            // gets its place.
            if (!draw)
                mgr->m_S_StopDrawThread();
            mgr->m_S_PlaceMain(QRect(0, 0, 640, 480));
        }
        // The manager was given pointers to env and top, so it is deleted here, before the members
        // are destroyed.
        ~Live() { delete mgr; }
        CWndDivCtrl_Live *ctrl() const { return mgr->m_F_p_MainLive(); }
        CWndDivView_Live *view(int i) const { return ctrl()->m_F_p_GetLiveView(i); }
        stDef_WndViewChInfo info(int i) const
        {
            stDef_WndViewChInfo r;
            view(i)->m_S_GetChInfo(&r);
            return r;
        }
        // Member order matters: the temporary instance is made before env and destroyed after it,
        // so env lives entirely within it.
        QxTest::TempInstance inst;
        CEnvObj env;
        QWidget top;
        CWndDivManager_Live *mgr = nullptr;
    };

    // The focus messages that reach a window endpoint.
    struct FocusSink
    {
        // The handler keeps focus messages as pairs of wParam and lParam, in order of arrival, and
        // answers 0 to every message. It captures this, so the sink must stay at its address.
        FocusSink()
            : ep(QStringLiteral("LiveViewTests"), [this](const QxMsg::Message &m) {
                  std::lock_guard lk(mtx);
                  if (m.msg == CWndDivManager_Live::vs_nMsgFocus)
                      got.emplace_back(int(intptr_t(m.wParam)), int(m.lParam));
                  return LRESULT(0);
              })
        {
        }
        size_t Count()
        {
            std::lock_guard lk(mtx);
            return got.size();
        }
        // Gives (-2, -2) as long as no focus message has come.
        std::pair<int, int> Last()
        {
            std::lock_guard lk(mtx);
            return got.empty() ? std::make_pair(-2, -2) : got.back();
        }
        std::mutex mtx;
        std::vector<std::pair<int, int>> got;
        // Declared last, so the mutex and the list exist before the handler can run and outlive
        // the endpoint.
        QxMsg::Endpoint ep;
    };
}
