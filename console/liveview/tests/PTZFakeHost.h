/*
 * Stands in for the main window behind the CPTZHost interface, so a test can read back what its
 * callers asked for. Commands and list requests each append a text line to one list in call order,
 * while system log entries go to a second list. The test fills the tour and preset names and sets
 * both pointers beforehand, since they start out null.
 */
#pragma once

// A main window as the PTZ pane and the joystick see it: records every entry-point call,
// hands out a live division manager and the pane the test made.

#include "console/liveview/CPTZCtrl.h"
#include "console/liveview/CWndDivManager_Live.h"

#include <QComboBox>
#include <QString>

#include <string>
#include <vector>

namespace PTZFake
{
    class Host : public CPTZHost
    {
    public:
        void m_S_PTZCommand(int c, int s, int v, bool f, int p, int w) override
        {
            // The flag is written as 1 or 0, so the arguments (3, 5, 0, true, 1, 2) give "cam 3 5
            // 0 1 1 2".
            calls.push_back(QString::asprintf("cam %d %d %d %d %d %d", c, s, v, f ? 1 : 0, p, w).toStdString());
        }
        void m_S_FishEyePTZCommand(int c, int s) override
        {
            calls.push_back(QString::asprintf("fish %d %d", c, s).toStdString());
        }
        void m_S_LoadTourList(QComboBox *l) override
        {
            calls.push_back("tours");
            // Clearing first keeps a second load from doubling the entries.
            l->clear();
            l->addItems(tours);
        }
        void m_S_LoadPresetList(QComboBox *l) override
        {
            calls.push_back("presets");
            l->clear();
            l->addItems(presets);
        }
        void m_S_GotoPreset(QComboBox *l) override { calls.push_back("goto " + l->currentText().toStdString()); }
        void m_S_SetFishEyeMode(QComboBox *, QComboBox *) override { calls.push_back("mode"); }
        void m_S_SetFishEyeView(QComboBox *) override { calls.push_back("view"); }
        void m_S_InitFishEyeCombo(int d, QComboBox *, QComboBox *) override
        {
            calls.push_back("initfish " + std::to_string(d));
        }
        CWndDivManager_Live *m_F_p_DivManager() const override { return mgr; }
        bool m_F_b_AddSystemLog(uint64_t, int t, const QString &s) override
        {
            logs.push_back(std::to_string(t) + ":" + s.toStdString());
            return true;
        }
        CTabToolWnd_PTZ *m_F_p_PTZPane() const override { return pane; }

        std::vector<std::string> calls;
        std::vector<std::string> logs;
        QStringList tours, presets;
        // Both pointers are borrowed: the test deletes the objects, not the host.
        CWndDivManager_Live *mgr = nullptr;
        CTabToolWnd_PTZ *pane = nullptr;
    };
}
