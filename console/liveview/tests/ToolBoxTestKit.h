#pragma once

// What the tool-box tests share: a temporary instance whose system.xml the test writes
// before the environment reads it, a window-thread wait and QTest helpers for the lists.

#include "global/env/CEnvObj.h"
#include "gui/list/CListCtrlEx.h"
#include "testkit/QxTestKit.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <chrono>
#include <functional>
#include <thread>

namespace ToolBoxTestKit
{
    // Waits for a condition while the window thread goes on.
    inline bool AwaitGui(const std::function<bool()> &cond, int ms)
    {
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

    inline void WriteText(const QString &path, const QString &text)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(text.toUtf8());
    }

    inline QString ReadText(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // The tool list element with the four values in entry order; a null value leaves the
    // attribute out.
    inline QString ToolListXml(const char *dg, const char *ptz, const char *di, const char *dout)
    {
        QString s = QStringLiteral("<ToolList");
        const char *names[4] = {"DivisionGroup", "PTZControl", "DigitalInput", "DigitalOutput"};
        const char *values[4] = {dg, ptz, di, dout};
        for (int i = 0; i < 4; ++i)
            if (values[i])
                s += QStringLiteral(" %1=\"%2\"").arg(QString::fromLatin1(names[i]), QString::fromLatin1(values[i]));
        return s + QStringLiteral("/>");
    }

    // Ticks (or unticks) the check box of column 1 in a row, as a person clicks it.
    inline void ClickCheck(CListCtrlEx *list, int row)
    {
        CRect rc;
        if (!list->GetSubItemRect(row, 1, 0, rc))
            return;
        const QPoint pt(rc.left + 10, rc.top + (rc.bottom - rc.top) / 2);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, pt);
    }

    inline QStringList Captions(CListCtrlEx *list)
    {
        QStringList out;
        for (int r = 0; r < list->GetItemCount(); ++r)
            out << list->GetItemText(r, 1);
        return out;
    }

    inline QStringList Numbers(CListCtrlEx *list)
    {
        QStringList out;
        for (int r = 0; r < list->GetItemCount(); ++r)
            out << list->GetItemText(r, 0);
        return out;
    }

    // A temporary instance with system.xml written before the environment reads it.
    struct ConfigInstance
    {
        explicit ConfigInstance(const QString &systemXml)
        {
            WriteText(SystemFile(), systemXml);
        }
        QString SystemFile() { return env.m_F_sz_GetConfigFolder() + QStringLiteral("system.xml"); }
        QString Value(const char *attr)
        {
            return env.m_F_p_GetSystemXML()->m_F_s_GetValue(QStringLiteral("/root/ToolBox/ToolList"),
                                                            QString::fromLatin1(attr));
        }
        // The value as the file holds it.
        QString FileValue(const char *attr)
        {
            CXmlObj doc;
            doc.m_F_b_LoadXMLFile(SystemFile());
            return doc.m_F_s_GetValue(QStringLiteral("/root/ToolBox/ToolList"), QString::fromLatin1(attr));
        }

        QxTest::TempInstance inst;
        CEnvObj env;
    };
}
