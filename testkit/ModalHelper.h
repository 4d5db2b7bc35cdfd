#pragma once

// Answers the next modal dialog of a type while the code under test waits in its exec().
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace SnapshotModal
{
    // Watches for a modal dialog of type T and hands it to vl_fn once. A modal window of
    // another kind, or none within vl_nLimitMs, is closed so the test cannot hang; Seen()
    // says whether vl_fn ran.
    template <class T> class CAnswer
    {
    public:
        explicit CAnswer(std::function<void(T *)> vl_fn, int vl_nLimitMs = 20000) : m_fn(std::move(vl_fn))
        {
            m_timer.setInterval(10);
            QObject::connect(&m_timer, &QTimer::timeout, [this, vl_nLimitMs] {
                m_nElapsed += 10;
                QWidget *pModal = QApplication::activeModalWidget();
                if (T *pDlg = qobject_cast<T *>(pModal))
                {
                    m_timer.stop();
                    m_bSeen = true;
                    m_fn(pDlg);
                }
                else if (m_nElapsed > vl_nLimitMs && pModal)
                {
                    m_timer.stop();
                    pModal->close();
                }
            });
            m_timer.start();
        }
        bool Seen() const { return m_bSeen; }

    private:
        std::function<void(T *)> m_fn;
        QTimer m_timer;
        int m_nElapsed = 0;
        bool m_bSeen = false;
    };
}
