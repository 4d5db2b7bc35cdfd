#pragma once

// Driving the I/O-module dialogs as a person would: modal dialogs and message boxes are met
// from the event loop while the code under test waits in its own.

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <vector>

namespace IOBoxDlgDriver
{
    // Runs vl_fn once on the first modal widget of type T that shows.
    template <class T>
    void WhenModal(std::function<void(T *)> vl_fn)
    {
        auto *timer = new QTimer;
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [timer, vl_fn] {
            if (auto *w = qobject_cast<T *>(QApplication::activeModalWidget()))
            {
                timer->stop();
                timer->deleteLater();
                vl_fn(w);
            }
        });
        timer->start();
    }

    // Every message box that shows is read and closed with OK.
    struct Boxes
    {
        struct Box
        {
            QString text;
            QString caption;
            QMessageBox::Icon icon;
        };
        std::vector<Box> seen;
        QTimer timer;

        Boxes()
        {
            QObject::connect(&timer, &QTimer::timeout, [this] {
                if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                {
                    seen.push_back({box->text(), box->windowTitle(), box->icon()});
                    box->accept();
                }
            });
            timer.start(5);
        }
        // Waits (the event loop running) until n boxes were seen.
        bool Await(size_t vl_n, int vl_nMs = 20000)
        {
            return QTest::qWaitFor([&] { return seen.size() >= vl_n; }, vl_nMs);
        }
    };

    // Any modal widget still open after the bound is closed, so a broken script fails the
    // test instead of hanging it.
    struct Guard
    {
        QTimer timer;
        bool fired = false;
        explicit Guard(int vl_nMs = 120000)
        {
            timer.setSingleShot(true);
            QObject::connect(&timer, &QTimer::timeout, [this] {
                fired = true;
                while (QWidget *w = QApplication::activeModalWidget())
                    w->close();
            });
            timer.start(vl_nMs);
        }
    };

    // A click on the radio button's indicator.
    inline void Click(QRadioButton *pl_pRadio)
    {
        QTest::mouseClick(pl_pRadio, Qt::LeftButton, {}, QPoint(6, pl_pRadio->height() / 2));
    }

    inline void Click(QWidget *pl_pBtn) { QTest::mouseClick(pl_pBtn, Qt::LeftButton); }

    // Chooses the entry as a person does in an open drop list: the list opens, the arrow keys
    // go to the entry and Return takes it (one choice, whatever lay between).
    inline bool Choose(QComboBox *pl_pBox, const QString &vl_sText)
    {
        const int target = pl_pBox->findText(vl_sText, Qt::MatchExactly);
        if (target < 0)
            return false;
        pl_pBox->setFocus();
        pl_pBox->showPopup();
        QAbstractItemView *view = pl_pBox->view();
        if (!view->currentIndex().isValid())
            QTest::keyClick(view, Qt::Key_Down);
        for (int guard = 0; view->currentIndex().row() != target && guard < 200; ++guard)
            QTest::keyClick(view, view->currentIndex().row() < target ? Qt::Key_Down : Qt::Key_Up);
        QTest::keyClick(view, Qt::Key_Return);
        return pl_pBox->currentIndex() == target;
    }

    // Replaces an edit's text by typing.
    inline void Type(QWidget *pl_pEdit, const QString &vl_sText)
    {
        pl_pEdit->setFocus();
        QTest::keyClick(pl_pEdit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(pl_pEdit, Qt::Key_Delete);
        QTest::keyClicks(pl_pEdit, vl_sText);
    }

    // A click at the middle of a rectangle of a list's viewport (a row's, or one below the rows).
    inline void ClickAt(QAbstractItemView *pl_pView, const QRect &vl_rc)
    {
        QTest::mouseClick(pl_pView->viewport(), Qt::LeftButton, {}, vl_rc.center());
    }
}
