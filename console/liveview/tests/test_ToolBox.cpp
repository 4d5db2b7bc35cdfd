// The tool box: the tool list, the setting dialog, the tab control's panes and the panel's
// mouse handling, in a temporary instance.
#include "console/liveview/tests/ToolBoxTestKit.h"
#include "console/liveview/toolbox/CDlgToolBoxSetting.h"
#include "console/liveview/toolbox/CTabCtrlOO_LIve.h"
#include "console/liveview/toolbox/CTabToolWnd_DI.h"
#include "console/liveview/toolbox/CTabToolWnd_DO.h"
#include "console/liveview/toolbox/CTabToolWnd_PTZ.h"
#include "console/liveview/toolbox/CToolList.h"
#include "console/liveview/toolbox/CWndMiddleLeft.h"
#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"
#include "testkit/QxGuiTest.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/toolbox/CTabBtn.h"
#include "gui/toolbox/CTabToolCaptionWnd.h"
#include "gui/toolbox/CTabWnd.h"

#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <vector>

namespace ToolBoxTests
{
    using ToolBoxTestKit::AwaitGui;
    using ToolBoxTestKit::Captions;
    using ToolBoxTestKit::ClickCheck;
    using ToolBoxTestKit::ConfigInstance;
    using ToolBoxTestKit::Numbers;
    using ToolBoxTestKit::ReadText;
    using ToolBoxTestKit::ToolListXml;
    using ToolBoxTestKit::WriteText;

    // -- the tool list --

    struct PlacementCase
    {
        const char *values[4]; // division groups, PTZ, inputs, outputs
        std::vector<int> tab[3];
    };

    TEST(ToolList, TabsAndOrder)
    {
        const PlacementCase cases[] = {
            // Defaults: inputs then outputs on the primary tab, PTZ then division groups on the second.
            {{"21", "20", "10", "11"}, {{}, {2, 3}, {1, 0}}},
            // Equal values keep the entry order.
            {{"10", "10", "10", "10"}, {{}, {0, 1, 2, 3}, {}}},
            {{"11", "20", "11", "10"}, {{}, {3, 0, 2}, {1}}},
            // Tab 3, order above 3, a non-digit tab (reads as 0), an empty value (tab 0, order 0).
            {{"31", "14", "x9", "x2"}, {{3}, {}, {}}},
            // One character is both the tab and the order.
            {{"", "02", "2", "1x"}, {{0, 1}, {3}, {2}}},
        };
        for (const PlacementCase &c : cases)
        {
            CToolList::stDef_Placements p;
            for (int i = 0; i < 4; ++i)
                p[size_t(i)] = QString::fromLatin1(c.values[i]);
            for (int t = 0; t < 3; ++t)
                EXPECT_EQ(CToolList::s_F_v_Tools(p, t), c.tab[t])
                    << c.values[0] << " " << c.values[1] << " " << c.values[2] << " " << c.values[3] << " tab " << t;
        }
    }

    // -- the setting dialog --

    QString SystemXml(const QString &toolList) { return QStringLiteral("<root><ToolBox>") + toolList + QStringLiteral("</ToolBox></root>"); }

    struct Dialog
    {
        explicit Dialog(const QString &toolList) : m(SystemXml(toolList)), dlg(nullptr, &m.env)
        {
            dlg.OnInitDialog();
            dlg.show();
        }
        CListCtrlEx *List(int l) { return dlg.m_F_p_List(l); }
        void Click(int id) { QTest::mouseClick(dlg.m_F_p_Btn(id), Qt::LeftButton); }
        ConfigInstance m;
        CDlgToolBoxSetting dlg;
    };

    TEST(ToolBoxSetting, DefaultListsAndOkWithoutChanges)
    {
        Dialog d(ToolListXml("21", "20", "10", "11"));
        EXPECT_TRUE(Captions(d.List(0)).isEmpty());
        EXPECT_EQ(Captions(d.List(1)), QStringList({"Digital Input", "Digital Output"}));
        EXPECT_EQ(Numbers(d.List(1)), QStringList({"1", "2"}));
        EXPECT_EQ(Captions(d.List(2)), QStringList({"PTZ Control", "Division Group"}));
        EXPECT_EQ(d.dlg.windowTitle(), "ToolBox Setting");
        // The caption column fills the tool-box list's client width beside the 17-pixel numbers.
        for (int l = 0; l < 3; ++l)
        {
            EXPECT_EQ(d.List(l)->columnWidth(0), 17) << l;
            EXPECT_EQ(d.List(l)->columnWidth(1), d.List(0)->viewport()->width() - 17) << l;
        }
        EXPECT_EQ(d.dlg.m_F_p_Btn(CDlgToolBoxSetting::vs_nIdUp)->text(), "To Up");
        d.Click(CDlgToolBoxSetting::vs_nIdOK);
        EXPECT_EQ(d.dlg.result(), QDialog::Accepted);
        for (auto [attr, value] : {std::pair{"DigitalInput", "10"}, {"DigitalOutput", "11"}, {"PTZControl", "20"},
                                   {"DivisionGroup", "21"}})
            EXPECT_EQ(d.m.FileValue(attr), value) << attr;
    }

    // Every tool into the tool-box list: "00" to "03" in the order they arrived.
    TEST(ToolBoxSetting, EveryToolIntoTheToolBoxList)
    {
        Dialog d(ToolListXml("21", "20", "10", "11"));
        ClickCheck(d.List(1), 0);
        ClickCheck(d.List(1), 1);
        d.Click(CDlgToolBoxSetting::vs_nIdPrimaryBack);
        ClickCheck(d.List(2), 0);
        ClickCheck(d.List(2), 1);
        d.Click(CDlgToolBoxSetting::vs_nIdSecondaryBack);
        EXPECT_EQ(Captions(d.List(0)), QStringList({"Digital Input", "Digital Output", "PTZ Control", "Division Group"}));
        EXPECT_EQ(Numbers(d.List(0)), QStringList({"1", "2", "3", "4"}));
        EXPECT_EQ(d.dlg.m_F_n_RowCount(0), 4);
        EXPECT_EQ(d.dlg.m_F_n_RowCount(1), 0);
        EXPECT_EQ(d.dlg.m_F_n_RowCount(2), 0);
        d.Click(CDlgToolBoxSetting::vs_nIdOK);
        EXPECT_EQ(d.dlg.result(), QDialog::Accepted);
        for (auto [attr, value] : {std::pair{"DigitalInput", "00"}, {"DigitalOutput", "01"}, {"PTZControl", "02"},
                                   {"DivisionGroup", "03"}})
            EXPECT_EQ(d.m.FileValue(attr), value) << attr;
    }

    // Moves take the ticked rows in list order to the end of the target and renumber the source;
    // a button with nothing ticked changes nothing.
    TEST(ToolBoxSetting, MovesAppendAndRenumber)
    {
        Dialog d(ToolListXml("12", "20", "10", "11"));
        EXPECT_EQ(Captions(d.List(1)), QStringList({"Digital Input", "Digital Output", "Division Group"}));
        d.Click(CDlgToolBoxSetting::vs_nIdDown); // nothing ticked
        EXPECT_EQ(d.List(1)->GetItemCount(), 3);
        ClickCheck(d.List(1), 0);
        ClickCheck(d.List(1), 2);
        d.Click(CDlgToolBoxSetting::vs_nIdDown);
        EXPECT_EQ(Captions(d.List(1)), QStringList{QStringLiteral("Digital Output")});
        EXPECT_EQ(Numbers(d.List(1)), QStringList{QStringLiteral("1")});
        EXPECT_EQ(Captions(d.List(2)), QStringList({"PTZ Control", "Digital Input", "Division Group"}));
        EXPECT_EQ(Numbers(d.List(2)), QStringList({"1", "2", "3"}));
        // Division groups up to the primary list: below what is there.
        ClickCheck(d.List(2), 2);
        d.Click(CDlgToolBoxSetting::vs_nIdUp);
        EXPECT_EQ(Captions(d.List(1)), QStringList({"Digital Output", "Division Group"}));
        d.Click(CDlgToolBoxSetting::vs_nIdOK);
        EXPECT_EQ(d.m.FileValue("DigitalOutput"), "10");
        EXPECT_EQ(d.m.FileValue("DivisionGroup"), "11");
        EXPECT_EQ(d.m.FileValue("PTZControl"), "20");
        EXPECT_EQ(d.m.FileValue("DigitalInput"), "21");
    }

    // From the defaults, division groups up to the primary list: below inputs and outputs.
    TEST(ToolBoxSetting, DivisionGroupsToThePrimaryList)
    {
        Dialog d(ToolListXml("21", "20", "10", "11"));
        ClickCheck(d.List(2), 1);
        d.Click(CDlgToolBoxSetting::vs_nIdUp);
        EXPECT_EQ(Captions(d.List(1)), QStringList({"Digital Input", "Digital Output", "Division Group"}));
        EXPECT_EQ(Numbers(d.List(1)), QStringList({"1", "2", "3"}));
        EXPECT_EQ(Captions(d.List(2)), QStringList{QStringLiteral("PTZ Control")});
        d.Click(CDlgToolBoxSetting::vs_nIdOK);
        EXPECT_EQ(d.m.FileValue("DivisionGroup"), "12");
        EXPECT_EQ(d.m.FileValue("PTZControl"), "20");
    }

    TEST(ToolBoxSetting, CancelWritesNothing)
    {
        Dialog d(ToolListXml("21", "20", "10", "11"));
        const QString before = ReadText(d.m.SystemFile());
        ClickCheck(d.List(2), 1);
        d.Click(CDlgToolBoxSetting::vs_nIdUp);
        d.Click(CDlgToolBoxSetting::vs_nIdCancel);
        EXPECT_EQ(d.dlg.result(), QDialog::Rejected);
        EXPECT_EQ(ReadText(d.m.SystemFile()), before);
        EXPECT_EQ(d.m.Value("DivisionGroup"), "21");
        // The next run starts from the stored list again.
        d.dlg.OnInitDialog();
        EXPECT_EQ(Captions(d.List(2)), QStringList({"PTZ Control", "Division Group"}));
    }

    // Equal placements both show in entry order and get distinct rows; a tool whose placement
    // names no list ("31", "x9") is listed as not placed and stored so.
    TEST(ToolBoxSetting, EqualAndUnlistedPlacements)
    {
        Dialog d(ToolListXml("10", "31", "10", "x9"));
        EXPECT_EQ(Captions(d.List(1)), QStringList({"Division Group", "Digital Input"}));
        EXPECT_EQ(Captions(d.List(0)), QStringList({"PTZ Control", "Digital Output"}));
        EXPECT_TRUE(Captions(d.List(2)).isEmpty());
        d.Click(CDlgToolBoxSetting::vs_nIdOK);
        EXPECT_EQ(d.m.FileValue("DivisionGroup"), "10");
        EXPECT_EQ(d.m.FileValue("DigitalInput"), "11");
        EXPECT_EQ(d.m.FileValue("PTZControl"), "00");
        EXPECT_EQ(d.m.FileValue("DigitalOutput"), "01");
    }

    // Unreadable placements hide no tool for good: each is listed as not placed, below the
    // tools stored there, and can be placed on a tab again.
    TEST(ToolBoxSetting, UnreadablePlacementsAreListedAsNotPlaced)
    {
        Dialog d(ToolListXml("x9", "31", "02", "-7"));
        EXPECT_EQ(Captions(d.List(0)), QStringList({"Digital Input", "Division Group", "PTZ Control", "Digital Output"}));
        EXPECT_EQ(Numbers(d.List(0)), QStringList({"1", "2", "3", "4"}));
        EXPECT_EQ(d.dlg.m_F_n_RowCount(0), 4);
        EXPECT_TRUE(Captions(d.List(1)).isEmpty());
        EXPECT_TRUE(Captions(d.List(2)).isEmpty());
        ClickCheck(d.List(0), 2);
        d.Click(CDlgToolBoxSetting::vs_nIdToPrimary);
        ClickCheck(d.List(0), 1);
        d.Click(CDlgToolBoxSetting::vs_nIdToSecondary);
        EXPECT_EQ(Captions(d.List(1)), QStringList{QStringLiteral("PTZ Control")});
        EXPECT_EQ(Captions(d.List(2)), QStringList{QStringLiteral("Division Group")});
        d.Click(CDlgToolBoxSetting::vs_nIdOK);
        EXPECT_EQ(d.dlg.result(), QDialog::Accepted);
        for (auto [attr, value] : {std::pair{"DigitalInput", "00"}, {"DigitalOutput", "01"}, {"PTZControl", "10"},
                                   {"DivisionGroup", "20"}})
            EXPECT_EQ(d.m.FileValue(attr), value) << attr;
    }

    // A save that fails shows an error, keeps the dialog open and leaves the document as the file.
    TEST(ToolBoxSetting, FailedSaveKeepsTheDialogOpen)
    {
        Dialog d(ToolListXml("21", "20", "10", "11"));
        // system.xml turned into a folder: the file cannot be replaced.
        ASSERT_TRUE(QFile::remove(d.m.SystemFile()));
        ASSERT_TRUE(QDir().mkpath(d.m.SystemFile()));
        ClickCheck(d.List(2), 1);
        d.Click(CDlgToolBoxSetting::vs_nIdUp);
        d.Click(CDlgToolBoxSetting::vs_nIdOK);
        EXPECT_TRUE(d.dlg.isVisible());
        EXPECT_NE(d.dlg.result(), QDialog::Accepted);
        ASSERT_NE(d.dlg.m_F_p_ErrorBox(), nullptr);
        EXPECT_TRUE(AwaitGui([&] { return d.dlg.m_F_p_ErrorBox() && d.dlg.m_F_p_ErrorBox()->isVisible(); }, 5000));
        EXPECT_EQ(d.m.Value("DivisionGroup"), "21");
        d.dlg.m_F_p_ErrorBox()->accept();
        // Once the file can be written again, OK stores the moves.
        ASSERT_TRUE(QDir().rmdir(d.m.SystemFile()));
        d.Click(CDlgToolBoxSetting::vs_nIdOK);
        EXPECT_EQ(d.dlg.result(), QDialog::Accepted);
        EXPECT_EQ(d.m.FileValue("DivisionGroup"), "12");
    }

    // -- the tool box in its panel --

    struct Panel
    {
        explicit Panel(const QString &systemXml) : m(systemXml)
        {
            main.resize(900, 700);
            main.show();
            panel = new CWndMiddleLeft(&m.env, &main, [this](int mode) { modes.push_back(mode); });
            panel->m_S_Create(QRect(0, 55, 300, 600));
        }
        CTabCtrlOO_LIve *Tab() { return panel->m_F_p_TabCtrl(); }
        // Panes of a tab, top to bottom.
        std::vector<int> Stack(int page)
        {
            std::vector<std::pair<int, int>> ys;
            for (int i = 0; i < 4; ++i)
            {
                CTabToolWnd *pane = Tab()->m_F_p_Pane(i);
                if (Tab()->m_F_b_PaneHasWnd(i) && pane->parentWidget() == Tab()->m_F_p_Page(page)->m_F_p_ReturnToolBoxWnd())
                    ys.push_back({pane->y(), i});
            }
            std::sort(ys.begin(), ys.end());
            std::vector<int> out;
            for (auto &[y, i] : ys)
                out.push_back(i);
            return out;
        }
        ConfigInstance m;
        QWidget main;
        CWndMiddleLeft *panel = nullptr; // a child of main
        std::vector<int> modes;
    };

    // Any missing or empty value puts all four defaults into system.xml, even the ones set;
    // a first start shows inputs above outputs and the PTZ pad above division groups.
    TEST(ToolBox, MissingValuesWriteTheDefaults)
    {
        for (const QString &list : {QString(), ToolListXml("10", "20", nullptr, "11"), ToolListXml("10", "20", "12", "")})
        {
            Panel p(SystemXml(list));
            for (auto [attr, value] : {std::pair{"DivisionGroup", "21"}, {"PTZControl", "20"}, {"DigitalInput", "10"},
                                       {"DigitalOutput", "11"}})
                EXPECT_EQ(p.m.FileValue(attr), value) << attr << " " << list.toStdString();
            EXPECT_TRUE(AwaitGui([&] { return p.Stack(0) == std::vector<int>{2, 3}; }, 5000)) << list.toStdString();
            EXPECT_TRUE(AwaitGui([&] { return p.Stack(1) == std::vector<int>{1, 0}; }, 5000));
            EXPECT_EQ(p.Tab()->m_F_st_Item(2).vm_sCaption, "Digital Input");
            // The page lays the panes out to the tool box's width.
            EXPECT_TRUE(AwaitGui([&] { return p.Tab()->m_F_p_DI()->width() <= 297; }, 5000))
                << p.Tab()->m_F_p_DI()->width();
            // Each placed pane shows its caption's title.
            for (int i = 0; i < 4; ++i)
            {
                CPngBtn *title = p.Tab()->m_F_p_Pane(i)->m_F_p_Caption()->m_F_p_GetCaptionSysFuncBtn(3);
                ASSERT_NE(title, nullptr);
                if (i == CToolList::emVal_DI || i == CToolList::emVal_DO)
                {
                    // On the shown tab: the title is painted in white on the caption.
                    EXPECT_TRUE(title->isVisible()) << i;
                    const QImage img = QxTest::Grab(p.Tab()->m_F_p_Pane(i)->m_F_p_Caption());
                    EXPECT_GT(QxTest::CountColour(img, img.rect(), qRgb(255, 255, 255), 40), 20) << i;
                }
                EXPECT_EQ(title->text(), CToolList::s_F_s_Caption(&p.m.env, i));
                EXPECT_TRUE(p.Tab()->m_F_p_Pane(i)->m_F_p_Caption()->rect().contains(title->geometry()))
                    << i << " " << title->geometry().x() << "," << title->geometry().y() << " "
                    << title->geometry().width() << "x" << title->geometry().height() << " in "
                    << p.Tab()->m_F_p_Pane(i)->m_F_p_Caption()->width();
            }
        }
    }

    // The four entries: pane sizes, the set-up button of the division-group pane only, the
    // PTZ pane's last-command time from now.
    TEST(ToolBox, Entries)
    {
        const uint64_t before = CSFunc::s_F_n_GetCurTm();
        Panel p(SystemXml(ToolListXml("21", "20", "10", "11")));
        const struct
        {
            int setup, w, h;
        } want[4] = {{1, 300, 300}, {0, 300, 475}, {0, 300, 300}, {0, 300, 300}};
        for (int i = 0; i < 4; ++i)
        {
            const CTabCtrlOO_LIve::stDef_ToolBoxItem &item = p.Tab()->m_F_st_Item(i);
            EXPECT_EQ(item.vm_nSetupBtn, want[i].setup) << i;
            EXPECT_EQ(item.vm_rc, CRect(0, 0, want[i].w, want[i].h)) << i;
            EXPECT_EQ(item.vm_info.vm_pWnd.data(), p.Tab()->m_F_p_Pane(i)) << i;
            EXPECT_EQ(p.Tab()->m_F_p_Pane(i)->m_F_p_Caption()->m_F_p_GetCaptionSysFuncBtn(2)->isHidden(),
                      want[i].setup == 0)
                << i;
        }
        EXPECT_GE(p.Tab()->m_F_p_PTZ()->m_F_n_LastCmdTime(), before);
        EXPECT_LE(p.Tab()->m_F_p_PTZ()->m_F_n_LastCmdTime(), CSFunc::s_F_n_GetCurTm());
        EXPECT_EQ(p.Tab()->m_F_p_PTZ()->height(), 475);
    }

    // Equal values both show in entry order; tab 3, order 4 and non-digits leave tools out.
    TEST(ToolBox, PlacementsFromTheList)
    {
        struct Case
        {
            const char *v[4];
            std::vector<int> primary, secondary;
        } const cases[] = {
            {{"10", "20", "10", "11"}, {0, 2, 3}, {1}},
            {{"31", "14", "x9", "22"}, {}, {3}},
            {{"00", "01", "02", "03"}, {}, {}},
        };
        for (const Case &c : cases)
        {
            Panel p(SystemXml(ToolListXml(c.v[0], c.v[1], c.v[2], c.v[3])));
            EXPECT_TRUE(AwaitGui([&] { return p.Stack(0) == c.primary && p.Stack(1) == c.secondary; }, 5000))
                << c.v[0] << c.v[1] << c.v[2] << c.v[3];
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(p.m.FileValue(CToolList::s_F_s_Key(i).toLatin1().constData()), c.v[i]); // nothing rewritten
            // Panes without a window are skipped by the reloads.
            p.Tab()->m_S_ReloadToolWndText();
            p.Tab()->m_S_ReloadTabBtnText();
            EXPECT_EQ(p.Tab()->m_F_p_Btn(2)->text(), "Setup");
        }
    }

    // A language reload re-captions the tab buttons and the placed panes and rebuilds the
    // trees in the new language.
    TEST(ToolBox, LanguageReload)
    {
        Panel p(QStringLiteral("<root><Device><D000><C000 Name=\"Door\" DINum=\"1\" DONum=\"1\"/></D000></Device>"
                               "<ToolBox>") +
                ToolListXml("21", "20", "10", "11") + QStringLiteral("</ToolBox></root>"));
        QTreeWidgetItem *item = p.Tab()->m_F_p_DI()->m_F_p_Root()->child(0)->child(0);
        EXPECT_EQ(item->text(0), "Digital Input[0]_Open");
        const QString lang = QString::fromStdString(p.m.inst.Path("lang.xml"));
        WriteText(lang, QStringLiteral("<root><DI str=\"Entrada\"/><Open str=\"Abierto\"/><Device str=\"Equipo\"/>"
                                       "<Primary str=\"Principal\"/><Setup str=\"Ajustes\"/>"
                                       "<Division_Group str=\"Grupos\"/><Set_To_Close str=\"Cerrar\"/></root>"));
        p.m.env.m_F_p_GetLangXml(lang);
        p.Tab()->m_S_ReloadTabBtnText();
        p.Tab()->m_S_ReloadToolWndText();
        EXPECT_EQ(p.Tab()->m_F_p_Btn(0)->text(), "Principal");
        EXPECT_EQ(p.Tab()->m_F_p_Btn(1)->text(), "Secondary");
        EXPECT_EQ(p.Tab()->m_F_p_Btn(2)->text(), "Ajustes");
        auto title = [&](int tool) {
            return p.Tab()->m_F_p_Pane(tool)->m_F_p_Caption()->m_F_p_GetCaptionSysFuncBtn(3)->text();
        };
        EXPECT_EQ(title(CToolList::emVal_DI), "Entrada");
        EXPECT_EQ(title(CToolList::emVal_DO), "Digital Output");
        EXPECT_EQ(title(CToolList::emVal_DivisionGroup), "Grupos");
        EXPECT_EQ(title(CToolList::emVal_PTZ), "PTZ Control");
        QTreeWidgetItem *root = p.Tab()->m_F_p_DI()->m_F_p_Root();
        EXPECT_EQ(root->text(0), "Equipo");
        EXPECT_EQ(root->child(0)->child(0)->text(0), "Entrada[0]_Abierto");
        EXPECT_EQ(p.Tab()->m_F_p_DO()->m_F_p_Root()->child(0)->child(0)->child(0)->text(0), "Cerrar");
    }

    // "Setup": OK rebuilds every pane from the new list, Cancel leaves the panes as they are.
    TEST(ToolBox, SetupButtonRunsTheDialog)
    {
        Panel p(SystemXml(ToolListXml("21", "20", "10", "11")));
        CTabToolWnd_DI *before = p.Tab()->m_F_p_DI();
        auto answer = [&](bool ok) {
            QTimer::singleShot(0, [&, ok] {
                CDlgToolBoxSetting *dlg = p.Tab()->m_F_p_SetupDlg();
                ASSERT_TRUE(AwaitGui([&] { return dlg->isVisible(); }, 5000));
                if (ok)
                {
                    for (int l : {1, 2})
                    {
                        while (dlg->m_F_p_List(l)->GetItemCount() > 0)
                        {
                            ClickCheck(dlg->m_F_p_List(l), 0);
                            QTest::mouseClick(dlg->m_F_p_Btn(l == 1 ? CDlgToolBoxSetting::vs_nIdPrimaryBack
                                                                    : CDlgToolBoxSetting::vs_nIdSecondaryBack),
                                              Qt::LeftButton);
                        }
                    }
                }
                QTest::mouseClick(dlg->m_F_p_Btn(ok ? CDlgToolBoxSetting::vs_nIdOK : CDlgToolBoxSetting::vs_nIdCancel),
                                  Qt::LeftButton);
            });
        };
        answer(false);
        QTest::mouseClick(p.Tab()->m_F_p_Btn(2), Qt::LeftButton);
        EXPECT_EQ(p.Tab()->m_F_p_DI(), before);
        EXPECT_TRUE(p.Tab()->m_F_b_PaneHasWnd(CToolList::emVal_DI));

        answer(true);
        QTest::mouseClick(p.Tab()->m_F_p_Btn(2), Qt::LeftButton);
        for (int i = 0; i < 4; ++i)
            EXPECT_FALSE(p.Tab()->m_F_b_PaneHasWnd(i)) << i;
        EXPECT_EQ(p.m.FileValue("DigitalInput"), "00");
        EXPECT_EQ(p.m.FileValue("DivisionGroup"), "03");
        EXPECT_TRUE(p.Stack(0).empty());
        EXPECT_TRUE(p.Stack(1).empty());
    }

    // The panel: a press 19 px from the right edge drags the edge (2), a press elsewhere and a
    // move drag inside the panel (1); the main window gets each event at its own coordinates.
    TEST(ToolBoxPanel, DragModesAndForwarding)
    {
        Panel p(SystemXml(ToolListXml("21", "20", "10", "11")));
        struct Seen : QObject
        {
            std::vector<std::pair<QEvent::Type, QPoint>> events;
            bool eventFilter(QObject *, QEvent *e) override
            {
                if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseMove ||
                    e->type() == QEvent::MouseButtonRelease)
                    events.push_back({e->type(), static_cast<QMouseEvent *>(e)->position().toPoint()});
                return false;
            }
        } seen;
        p.main.installEventFilter(&seen);
        EXPECT_EQ(p.Tab()->geometry(), QRect(0, 0, 295, 600));

        // The sizing arrow in the edge band only.
        QxTest::MouseMove(p.panel, QPoint(300 - 19, 100));
        EXPECT_EQ(p.panel->cursor().shape(), Qt::SizeHorCursor);
        QxTest::MouseMove(p.panel, QPoint(300 - 20, 100));
        EXPECT_EQ(p.panel->cursor().shape(), Qt::ArrowCursor);
        EXPECT_TRUE(p.modes.empty());
        seen.events.clear();

        QTest::mousePress(p.panel, Qt::LeftButton, {}, QPoint(300 - 19, 100));
        EXPECT_EQ(p.modes, std::vector<int>{2});
        EXPECT_TRUE(p.panel->m_F_b_EdgeDrag());
        ASSERT_FALSE(seen.events.empty());
        EXPECT_EQ(seen.events.back(), std::make_pair(QEvent::MouseButtonPress, QPoint(281, 155)));
        QTest::mouseRelease(p.panel, Qt::LeftButton, {}, QPoint(300 - 19, 100));
        EXPECT_FALSE(p.panel->m_F_b_ButtonDown());

        p.modes.clear();
        QTest::mousePress(p.panel, Qt::LeftButton, {}, QPoint(300 - 20, 100));
        EXPECT_EQ(p.modes, std::vector<int>{1}) << "set at the press: the main window takes the moves";
        QMouseEvent move(QEvent::MouseMove, QPointF(150, 120), p.panel->mapToGlobal(QPointF(150, 120)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(p.panel, &move);
        EXPECT_EQ(p.modes, (std::vector<int>{1, 1}));
        EXPECT_EQ(seen.events.back(), std::make_pair(QEvent::MouseMove, QPoint(150, 175)));
        QTest::mouseRelease(p.panel, Qt::LeftButton, {}, QPoint(150, 120));

        // Show and hide reach the frame and the three tab buttons.
        p.panel->m_S_HideToolBox();
        EXPECT_FALSE(p.Tab()->m_F_p_Container()->isVisible());
        for (int b = 0; b < 3; ++b)
            EXPECT_FALSE(p.Tab()->m_F_p_Btn(b)->isVisible()) << b;
        p.panel->m_S_ShowToolBox();
        EXPECT_TRUE(p.Tab()->m_F_p_Container()->isVisible());
        for (int b = 0; b < 3; ++b)
            EXPECT_TRUE(p.Tab()->m_F_p_Btn(b)->isVisible()) << b;
        p.panel->resize(400, 600);
        EXPECT_EQ(p.Tab()->width(), 395);
    }

    // A press on the tool box's empty part reaches the main window through the pages and the
    // panel; the main window then holds the mouse (as the console's does), so the moves go to it
    // directly. They still find drag mode 1.
    TEST(ToolBoxPanel, DragModeOneReachesAMainWindowThatTakesTheMouse)
    {
        struct Main : QWidget
        {
            int mode = -1;
            std::vector<int> movesInMode;
            void mousePressEvent(QMouseEvent *e) override
            {
                if (e->button() == Qt::LeftButton)
                    grabMouse();
            }
            void mouseMoveEvent(QMouseEvent *e) override
            {
                if (e->buttons() & Qt::LeftButton)
                    movesInMode.push_back(mode);
            }
            void mouseReleaseEvent(QMouseEvent *) override
            {
                releaseMouse();
                mode = -1;
            }
        } main;
        ConfigInstance m(SystemXml(ToolListXml("21", "20", "22", "23"))); // the primary page empty
        main.resize(900, 700);
        main.show();
        auto *panel = new CWndMiddleLeft(&m.env, &main, [&main](int mode) { main.mode = mode; });
        panel->m_S_Create(QRect(0, 55, 300, 600));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
        CTabWnd *page = panel->m_F_p_TabCtrl()->m_F_p_Page(0);
        const QPoint at(100, 100);
        QWidget *target = page->childAt(at) ? page->childAt(at) : page;
        const QPoint local = target->mapFrom(page, at);
        QTest::mousePress(target, Qt::LeftButton, {}, local);
        EXPECT_EQ(main.mode, 1);
        QMouseEvent move(QEvent::MouseMove, QPointF(local + QPoint(30, 10)), target->mapToGlobal(QPointF(local + QPoint(30, 10))),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QWidget *receiver = QWidget::mouseGrabber() ? QWidget::mouseGrabber() : target;
        EXPECT_EQ(receiver, &main) << "the main window holds the mouse";
        QApplication::sendEvent(receiver, &move);
        EXPECT_EQ(main.movesInMode, std::vector<int>{1});
        QTest::mouseRelease(&main, Qt::LeftButton, {}, QPoint(200, 200));
        EXPECT_EQ(main.mode, -1);
    }
}
