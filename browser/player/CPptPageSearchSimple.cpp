/*
 * Lets the user pick a time range and cameras from a plain check list, and hands both to the sheet
 * for checking. The constructor places the controls and wires their signals; the content comes
 * later, at the first show, when the sheet already knows the permitted cameras. Clicks change
 * check marks and start a short timer that rebuilds the label. Saving reads the marks and fields
 * afresh, so the rows themselves are the record of what is selected.
 */
#include "browser/player/CPptPageSearchSimple.h"

#include "browser/player/CPptSheetSearch.h"
#include "gui/buttons/CPngBtn.h"
#include "gui/date/CDateTimeCtrlMouseWheel.h"

#include <QDateTime>
#include <QHeaderView>
#include <QTreeWidget>

namespace nsPlayerOcx
{
    namespace
    {
        // Copies the field's wall-clock time as it stands, without a zone conversion; the sheet
        // passes its time zone on separately when it checks the input. Milliseconds stay 0 from
        // the initialiser.
        SYSTEMTIME SimpleFieldToSystemTime(const QDateTime &vl_dt)
        {
            SYSTEMTIME st{};
            const QDate d = vl_dt.date();
            const QTime t = vl_dt.time();
            st.wYear = WORD(d.year());
            st.wMonth = WORD(d.month());
            st.wDay = WORD(d.day());
            // Qt counts Monday as 1 to Sunday as 7, while SYSTEMTIME wants Sunday as 0: the
            // remainder turns 7 into 0 and leaves the other days unchanged.
            st.wDayOfWeek = WORD(d.dayOfWeek() % 7);
            st.wHour = WORD(t.hour());
            st.wMinute = WORD(t.minute());
            st.wSecond = WORD(t.second());
            return st;
        }
    }

    CPptPageSearchSimple::CPptPageSearchSimple(CPptSheetSearch *pl_pSheet)
        : CPptPageSearchBase(pl_pSheet, 102, 271, 290)
    {
        auto rc = [this](int x, int y, int w, int h) { return m_F_rc_Dlg(x, y, w, h); };
        const auto place = &CPptPageSearchBase::s_S_Place;
        m_S_CreateControls();
        place(vm_pGrpTime, 1000, rc(7, 7, 256, 40));
        place(vm_pStart, 1001, rc(19, 21, 100, 15));
        auto *tilde = new QLabel(QStringLiteral("~"), this);
        tilde->setGeometry(rc(131, 23, 12, 10));
        tilde->setAlignment(Qt::AlignCenter);
        place(vm_pEnd, 1002, rc(155, 21, 100, 15));
        place(vm_pGrpCam, 1010, rc(19, 36, 120, 40));
        place(vm_pCamBox, 1011, rc(19, 48, 93, 14));
        place(vm_pGrpPath, 1004, rc(7, 59, 256, 51));
        place(vm_pLocal, 1038, rc(19, 71, 70, 10));
        place(vm_pDisks, 1039, rc(99, 68, 156, 14));
        place(vm_pPath, 1005, rc(19, 87, 214, 16));
        place(vm_pBrowse, 1006, rc(235, 87, 20, 16));
        vm_pList = new QTreeWidget(this);
        place(vm_pList, 1003, rc(7, 115, 256, 107));
        vm_pList->setColumnCount(2);
        vm_pList->setRootIsDecorated(false);
        vm_pList->setAllColumnsShowFocus(true);
        vm_pList->header()->setSectionResizeMode(QHeaderView::Fixed);
        vm_pList->header()->setStretchLastSection(false);
        vm_pList->setColumnWidth(0, 20);
        vm_pList->setColumnWidth(1, 330);
        // The list is created here, after the shared controls, so it is put into the tab order by
        // hand between the browse button and the option box.
        QWidget::setTabOrder(vm_pBrowse, vm_pList);
        QWidget::setTabOrder(vm_pList, vm_pOption);
        place(vm_pOption, 1030, rc(7, 227, 256, 10));
        place(vm_pLabel, 1007, rc(7, 243, 256, 40));

        vm_tmLabel.setSingleShot(true);
        connect(&vm_tmLabel, &QTimer::timeout, this, [this] { m_S_UpdateLabel(); });
        connect(vm_pList, &QTreeWidget::itemClicked, this, &CPptPageSearchSimple::m_S_OnClick);
        connect(vm_pLocal, &QCheckBox::toggled, this, [this] { m_S_OnLocalDisk(); });
        connect(vm_pBrowse, &QPushButton::clicked, this, [this] { m_S_OnBrowse(); });
    }

    CPptPageSearchSimple::~CPptPageSearchSimple() = default;

    void CPptPageSearchSimple::showEvent(QShowEvent *pl_pEvent)
    {
        QWidget::showEvent(pl_pEvent);
        m_S_Start();
    }

    void CPptPageSearchSimple::m_S_Start()
    {
        if (vm_bStarted || !vm_pSheet)
            return;
        // Set before the filling starts, so a further show event, such as a return to this tab,
        // returns at once and neither adds the rows twice nor resets the user's times.
        vm_bStarted = true;
        CPptSheetSearch &sheet = *vm_pSheet;
        m_S_FillControls();
        for (auto *f : {vm_pStart, vm_pEnd})
            f->setDisplayFormat(QStringLiteral("yyyy/MM/dd HH:mm"));
        vm_pList->setHeaderLabels({QString(), sheet.m_F_s_Lang(QStringLiteral("Camera"), QStringLiteral("Camera"))});
        for (int k = 0; k < 64; ++k)
        {
            if (!sheet.m_F_b_Permitted(k))
                continue;
            // The row keeps its camera index as data because rows and cameras need not line up:
            // with cameras 0 and 5 permitted, the second row reads C006 and holds 5.
            auto *item = new QTreeWidgetItem(vm_pList);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(0, Qt::Unchecked);
            item->setData(0, Qt::UserRole, k);
            item->setText(1, QString::asprintf("C%03d", k + 1));
        }

        // Default range: the last hour up to a minute ago, whole minutes, PC local time.
        const qint64 now = QDateTime::currentSecsSinceEpoch() / 60 * 60;
        // Opened at 12:34:56, the time is cut to 12:34:00, which gives an end of 12:33 and a start
        // of 11:33.
        vm_pEnd->setDateTime(QDateTime::fromSecsSinceEpoch(now - 60));
        vm_pStart->setDateTime(QDateTime::fromSecsSinceEpoch(now - 3660));

        // In playback the list takes the save path's place.
        if (vm_nMode == 0)
            vm_pList->setGeometry(QRect(vm_pGrpPath->geometry().topLeft(), vm_pList->geometry().bottomRight()));
        m_S_LayoutForMode();
    }

    void CPptPageSearchSimple::m_S_OnClick(QTreeWidgetItem *pl_pItem, int vl_nColumn)
    {
        if (!pl_pItem)
            return;
        // The check box sits in column 0, where the tree toggles it itself; toggling here as well
        // would undo that click. Column 1 has no box, so the mark is changed by code.
        if (vl_nColumn == 0)
            vm_pList->setCurrentItem(pl_pItem);
        else
            pl_pItem->setCheckState(0, pl_pItem->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        // The label is rebuilt once control is back in the event loop; a click that comes before
        // the timer fires restarts it, so both share one update.
        vm_tmLabel.start(1);
    }

    void CPptPageSearchSimple::m_S_UpdateLabel()
    {
        QString list;
        int n = 0;
        for (int i = 0; i < vm_pList->topLevelItemCount(); ++i)
        {
            QTreeWidgetItem *item = vm_pList->topLevelItem(i);
            if (item->checkState(0) != Qt::Checked)
                continue;
            ++n;
            // Numbers are shown from 1 although the rows store them from 0: with cameras 0 and 5
            // checked, the untranslated label reads "SelectedCamera(2) : 1, 6,".
            list += QString::asprintf(" %d,", item->data(0, Qt::UserRole).toInt() + 1);
        }
        vm_pLabel->setText(QStringLiteral("%1(%2) :%3")
                               .arg(vm_pSheet->m_F_s_Lang(QStringLiteral("SelectedCamera"), QStringLiteral("SelectedCamera")))
                               .arg(n)
                               .arg(list));
    }

    bool CPptPageSearchSimple::m_F_b_SaveResult()
    {
        CPptSheetSearch &sheet = *vm_pSheet;
        PptSearchRules::stDef_PageInput in;
        m_S_FillInput(in);
        in.bNormalPage = false;
        // Marks in a list that was hidden do not count. The test is isHidden rather than
        // isVisible, so it asks about the list's own hiding and not about whether its parents are
        // on screen.
        if (!vm_pList->isHidden())
            for (int i = 0; i < vm_pList->topLevelItemCount(); ++i)
                if (vm_pList->topLevelItem(i)->checkState(0) == Qt::Checked)
                    in.vChecked.push_back(vm_pList->topLevelItem(i)->data(0, Qt::UserRole).toInt());
        in.stStart = SimpleFieldToSystemTime(vm_pStart->dateTime());
        in.stEnd = SimpleFieldToSystemTime(vm_pEnd->dateTime());
        return sheet.m_F_b_ApplyInput(in);
    }
}
