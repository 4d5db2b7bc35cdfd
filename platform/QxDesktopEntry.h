#pragma once

#include <QString>
#include <QStringList>

// Shell links and the auto-start list as XDG desktop entries.
namespace QxDesktopEntry
{
    // ${XDG_CONFIG_HOME:-$HOME/.config}/autostart/<name>.desktop ("/" in the name becomes "_").
    QString AutostartFile(const QString &name);
    // Writes the autostart entry that runs args[0] with the rest of args (each quoted as the
    // Exec key requires); the file is replaced in one step. False when it cannot be written.
    bool WriteAutostart(const QString &name, const QStringList &args);
    // A link path ending in ".desktop" (any case) becomes a desktop entry (an Application
    // entry for an executable target, else a Link to it), any other a symbolic link. An
    // existing file at the link path is replaced. Paths may use "\" for "/".
    bool CreateLink(const QString &target, const QString &link, const QString &desc);
}
