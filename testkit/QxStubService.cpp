// The stub service program: the service skeleton with no work of its own, as the program
// of the table slot its executable is named after.
#include "base/CSFunc.h"
#include "global/env/QxPreDef.h"
#include "platform/QxInstance.h"
#include "services/servicekit/CServiceApp.h"
#include "services/servicekit/CServiceTable.h"

#include <QFile>
#include <QString>

#include <unistd.h>

namespace
{
    // One line per start: name, pid, start time, then the arguments, tab-separated.
    void LogStart(const QString &name, int argc, char **argv)
    {
        const std::string path = QxInstance::RuntimePath("stubservice.log");
        if (path.empty())
            return;
        QByteArray line = name.toUtf8() + '\t' + QByteArray::number(qint64(getpid())) + '\t' +
                          QByteArray::number(qulonglong(CSFunc::s_F_n_GetCurTm()));
        for (int i = 1; i < argc; ++i)
            line += '\t' + QByteArray(argv[i]);
        line += '\n';
        QFile f(QString::fromStdString(path));
        // Append mode and one write, so lines of concurrent starts never mix.
        if (f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            f.write(line);
    }
}

int main(int argc, char **argv)
{
    QString name = QString::fromLocal8Bit(argc > 0 ? argv[0] : "");
    name = name.mid(name.lastIndexOf(u'/') + 1);
    LogStart(name, argc, argv);

    const int slot = CServiceTable::s_F_n_SlotOfName(name);
    if (slot < 0)
    {
        CSFunc::s_S_Debug("qx_stubservice: \"%s\" names no program of the table; ending", name.toUtf8().constData());
        return CServiceApp::vs_nExitStartFail;
    }
    // The nine skeleton programs as the table sets them; any other slot as a plain program
    // with one 100 ms one-shot timer that refreshes its tick.
    static const QString program = CServiceTable::s_F_s_ProgramName(slot);
    stDef_ServiceInfo info;
    if (const stDef_ServiceInfo *known = CServiceTable::s_F_p_FindBySlot(slot))
    {
        info = *known;
    }
    else
    {
        info.nSlot = slot;
        info.szCaption = reinterpret_cast<const char16_t *>(program.utf16());
        info.arrTimer[0] = {1000, 100, true, false};
        info.nTimers = 1;
    }
    CServiceApp app(info);
    return app.m_F_n_Run(argc, argv);
}
