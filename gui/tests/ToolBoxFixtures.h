#pragma once

// Panes and hosts for the tool-box tests.
#include "gui/toolbox/CTabToolWnd.h"
#include "gui/toolbox/CTabWnd.h"

#include <QMouseEvent>
#include <QWidget>

#include <vector>

namespace ToolBoxFixtures
{
// A pane that counts the calls of its virtual operations.
class CountingPane : public CTabToolWnd
{
public:
    int m_nCreateChild = 0;
    int m_nSetup = 0;
    int m_nSizeChild = 0;
    void m_S_CreateChildObj() override { ++m_nCreateChild; }
    void m_S_OnClickSetupBtn() override { ++m_nSetup; }
    void m_S_OnSizeChild() override { ++m_nSizeChild; }
};

// A widget that records the presses and releases it receives.
class PressRecorder : public QWidget
{
public:
    std::vector<QPoint> m_vPress;
    std::vector<QPoint> m_vRelease;

protected:
    void mousePressEvent(QMouseEvent *e) override { m_vPress.push_back(e->position().toPoint()); }
    void mouseReleaseEvent(QMouseEvent *e) override { m_vRelease.push_back(e->position().toPoint()); }
};

// A pane of the given client height (window height + 2 for its border) in the page.
inline CountingPane *AddPane(CTabWnd *page, int clientHeight, const QString &title = QStringLiteral("Pane"),
                             int setup = 0, int collapse = 3, int edge = 1)
{
    auto *pane = new CountingPane;
    pane->m_S_Create(page, CRect(0, 0, 200, clientHeight + 2), title, collapse, edge, setup);
    page->m_S_SetToolToList({pane});
    return pane;
}
} // namespace ToolBoxFixtures
