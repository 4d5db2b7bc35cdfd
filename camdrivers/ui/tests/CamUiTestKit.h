#pragma once

// Helpers of the driver-sheet tests: answering the boxes a sheet opens, choosing list
// entries and dragging sliders as a person would.

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

namespace CamUiTestKit
{
    // While it lives, answers every message box (the given button) and colour dialog (the
    // given colour) that opens on the GUI thread, and notes what it saw.
    class BoxAnswerer
    {
    public:
        explicit BoxAnswerer(QMessageBox::StandardButton vl_button = QMessageBox::Ok, QColor vl_color = QColor())
            : m_button(vl_button), m_color(vl_color)
        {
            m_timer.setInterval(20);
            QObject::connect(&m_timer, &QTimer::timeout, [this]() { Poll(); });
            m_timer.start();
        }
        std::vector<std::string> texts;
        std::vector<std::string> captions;
        std::vector<bool> onGuiThread;
        int colourDialogs = 0;

    private:
        void Poll()
        {
            for (QWidget *w : QApplication::topLevelWidgets())
            {
                if (!w->isVisible())
                    continue;
                if (auto *box = qobject_cast<QMessageBox *>(w))
                {
                    texts.push_back(box->text().toStdString());
                    captions.push_back(box->windowTitle().toStdString());
                    onGuiThread.push_back(box->thread() == qApp->thread() &&
                                          QThread::currentThread() == qApp->thread());
                    QAbstractButton *b = box->button(m_button);
                    if (!b)
                        b = box->buttons().value(0);
                    if (b)
                        b->click();
                    return;
                }
                if (auto *dlg = qobject_cast<QColorDialog *>(w))
                {
                    ++colourDialogs;
                    dlg->setCurrentColor(m_color);
                    dlg->accept();
                    return;
                }
            }
        }
        QMessageBox::StandardButton m_button;
        QColor m_color;
        QTimer m_timer;
    };

    // Chooses an entry as the user does (the list's "activated" notification).
    inline void Choose(QComboBox *pl_pList, int vl_nIndex)
    {
        pl_pList->setCurrentIndex(vl_nIndex);
        emit pl_pList->activated(vl_nIndex);
    }

    inline QPoint HandleCentre(QSlider *pl_pSlider)
    {
        QStyleOptionSlider opt;
        opt.initFrom(pl_pSlider);
        opt.orientation = pl_pSlider->orientation();
        opt.minimum = pl_pSlider->minimum();
        opt.maximum = pl_pSlider->maximum();
        opt.sliderPosition = pl_pSlider->sliderPosition();
        opt.sliderValue = pl_pSlider->value();
        opt.subControls = QStyle::SC_All;
        return pl_pSlider->style()
            ->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, pl_pSlider)
            .center();
    }

    // Presses the slider's handle and drags it by dx pixels, without releasing it.
    inline void PressAndDrag(QSlider *pl_pSlider, int vl_nDx)
    {
        const QPoint from = HandleCentre(pl_pSlider);
        QTest::mousePress(pl_pSlider, Qt::LeftButton, Qt::NoModifier, from);
        for (int step = 1; step <= 4; ++step)
        {
            const QPoint at = from + QPoint(vl_nDx * step / 4, 0);
            QMouseEvent move(QEvent::MouseMove, at, pl_pSlider->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(pl_pSlider, &move);
        }
    }

    inline void Release(QSlider *pl_pSlider)
    {
        QTest::mouseRelease(pl_pSlider, Qt::LeftButton, Qt::NoModifier, HandleCentre(pl_pSlider));
    }
}
