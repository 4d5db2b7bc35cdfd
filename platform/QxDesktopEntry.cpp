/*
 * Builds desktop entry files and symbolic links. Both public writers turn their values into
 * escaped text first, ExecArg for command arguments and DesktopText for plain values, and then
 * pass the finished entry to WriteFileAtomically. WriteAutostart creates its folder beforehand,
 * while CreateLink expects the link's folder to exist.
 */
#include "platform/QxDesktopEntry.h"

#include "platform/QxInstance.h"
#include "platform/QxPath.h"

#include <QDir>
#include <QFile>

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
    using QxPath::Local;

    QString AutostartDir()
    {
        QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
        QString base = xdg.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : QFile::decodeName(xdg);
        return base + QStringLiteral("/autostart");
    }

    // One argument of a desktop entry's Exec key, quoted as that format requires.
    QString ExecArg(const QString &arg)
    {
        static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
        bool quote = arg.isEmpty();
        for (QChar c : arg)
            quote = quote || reserved.contains(c);
        QString out = arg;
        // A single "%" would start a field code in an Exec value, so a literal one is doubled.
        out.replace(QLatin1Char('%'), QLatin1String("%%"));
        if (quote)
        {
            QString q;
            for (QChar c : out)
            {
                if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                    q += QLatin1Char('\\');
                q += c;
            }
            out = QLatin1Char('"') + q + QLatin1Char('"');
        }
        // string-value escaping comes on top of the quoting
        out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        // For example, a$b is quoted as "a\$b" above and stored as "a\\$b"; a reader undoes the
        // two layers in reverse order.
        return out;
    }

    QString DesktopText(const QString &s)
    {
        QString o = s;
        // Backslashes go first; otherwise those added for line breaks and tabs below would be
        // doubled too.
        o.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        o.replace(QLatin1Char('\n'), QLatin1String("\\n"));
        o.replace(QLatin1Char('\r'), QLatin1String("\\r"));
        o.replace(QLatin1Char('\t'), QLatin1String("\\t"));
        return o;
    }

    bool WriteFileAtomically(const QString &path, const QByteArray &text)
    {
        // The temporary file lies in the target's own folder, so rename stays within one file
        // system and readers find either the old file or the complete new one.
        QString tmp = path + QStringLiteral(".tmp");
        QFile f(tmp);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        // Flushing here brings a late write error to light while the old file is still in place.
        bool ok = f.write(text) == text.size() && f.flush();
        f.close();
        if (!ok || rename(Local(tmp).constData(), Local(path).constData()) != 0)
        {
            QFile::remove(tmp);
            return false;
        }
        return true;
    }
}

namespace QxDesktopEntry
{
    QString AutostartFile(const QString &name)
    {
        // Only the file name loses its slashes; the Name key written by WriteAutostart keeps the
        // original text.
        QString n = name;
        n.replace(QLatin1Char('/'), QLatin1Char('_'));
        return AutostartDir() + QLatin1Char('/') + n + QStringLiteral(".desktop");
    }

    bool WriteAutostart(const QString &name, const QStringList &args)
    {
        QStringList exec;
        for (const QString &a : args)
            exec << ExecArg(a);
        // Both values go in through one arg call, so a "%2" inside the name is not mistaken for a
        // place marker.
        QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\nX-GNOME-Autostart-enabled=true\n")
                           .arg(DesktopText(name), exec.join(QLatin1Char(' ')));
        if (!QxInstance::MakeDirs(Local(AutostartDir()).toStdString(), 0755))
            return false;
        return WriteFileAtomically(AutostartFile(name), text.toUtf8());
    }

    bool CreateLink(const QString &targetPath, const QString &linkPath, const QString &desc)
    {
        const QString target = QxPath::Norm(targetPath);
        const QString link = QxPath::Norm(linkPath);
        if (target.isEmpty() || link.isEmpty())
            return false;
        // symlink fails when the path exists, so an old entry goes first; having nothing to remove
        // is normal and the result is ignored.
        unlink(Local(link).constData());
        if (!link.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive))
            return symlink(Local(target).constData(), Local(link).constData()) == 0;

        struct stat st;
        // The regular-file test matters because folders usually carry execute permission as well.
        bool program = stat(Local(target).constData(), &st) == 0 && S_ISREG(st.st_mode) &&
                       access(Local(target).constData(), X_OK) == 0;
        QString name = link.mid(link.lastIndexOf(QLatin1Char('/')) + 1);
        // Cuts the 8 characters of ".desktop", whose presence in any case was checked above:
        // "Tool.DESKTOP" gives "Tool".
        name.chop(8);
        QString text = QStringLiteral("[Desktop Entry]\n");
        if (program)
            text += QStringLiteral("Type=Application\nExec=%1\n").arg(ExecArg(target));
        else
            text += QStringLiteral("Type=Link\nURL=file://%1\n").arg(DesktopText(target));
        text += QStringLiteral("Name=%1\n").arg(DesktopText(name));
        if (!desc.isEmpty())
            text += QStringLiteral("Comment=%1\n").arg(DesktopText(desc));
        return WriteFileAtomically(link, text.toUtf8());
    }
}
