/*
 * Keeps registry values in an INI file: a key path becomes a lower-case group, a value name an
 * escaped entry, and the data a string of type and hex bytes. Write, Delete and Read normalise the
 * key the same way first, so different spellings of a path meet in one group. For the Run key the
 * autostart entry is dealt with before the settings file, and Read finds a value there only while
 * that entry exists.
 */
#include "platform/QxSettings.h"

#include "platform/QxDesktopEntry.h"
#include "platform/QxInstance.h"
#include "platform/QxPath.h"
#include "platform/QxProcess.h"

#include <QFile>
#include <QSettings>
#include <QStringList>

#include <cstring>

namespace
{
    constexpr int kErrNotFound = 2;
    constexpr int kErrAccess = 5;
    constexpr int kErrInvalidData = 13;
    constexpr int kErrParam = 87;
    constexpr int kErrMoreData = 234;

    const QString kRunKey = QStringLiteral("software/microsoft/windows/currentversion/run");

    QString RegFile() { return QString::fromStdString(QxInstance::ConfigDir()) + QStringLiteral("/QX_Registry.ini"); }

    QString RegGroup(const QString &key)
    {
        QString g = key.toLower();
        g.replace(QLatin1Char('\\'), QLatin1Char('/'));
        // Dropping empty parts makes "\Software\\Foo\" and "software/foo" the same group; a key of
        // separators alone becomes empty, which callers reject.
        QStringList parts = g.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        return parts.join(QLatin1Char('/'));
    }

    QString RegName(const QString &name)
    {
        // The unnamed value gets a fixed entry. A value really named "@default" is stored as
        // "%40default", so the two cannot collide.
        if (name.isEmpty())
            return QStringLiteral("@default");
        QString n = name.toLower();
        // The percent sign must be escaped first, or the escapes added below would be escaped
        // again: "a/b%" becomes "a%2Fb%25".
        n.replace(QLatin1Char('%'), QLatin1String("%25"));
        n.replace(QLatin1Char('/'), QLatin1String("%2F"));
        n.replace(QLatin1Char('\\'), QLatin1String("%5C"));
        n.replace(QLatin1Char('@'), QLatin1String("%40"));
        return n;
    }

    int SettingsError(const QSettings &s)
    {
        switch (s.status())
        {
        case QSettings::NoError: return 0;
        case QSettings::AccessError: return kErrAccess;
        default: return kErrInvalidData;
        }
    }

    QString RegText(const void *data, DWORD len)
    {
        const char16_t *p = static_cast<const char16_t *>(data);
        // The length is in bytes and the text is UTF-16, so an odd last byte is ignored. Text ends
        // at the first NUL or at the length, so no terminator is required.
        size_t n = len / 2;
        size_t end = 0;
        while (end < n && p[end] != 0)
            ++end;
        return QString::fromUtf16(p, qsizetype(end));
    }

    int WriteAutostart(const QString &name, DWORD type, const void *data, DWORD len)
    {
        if (type != QxSettings::kTypeText && type != QxSettings::kTypeExpandText)
            return 0;
        QStringList args = QxProcess::SplitCmdLine(RegText(data, len));
        if (args.isEmpty())
            return kErrParam;
        args[0] = QxPath::Norm(args[0]);
        return QxDesktopEntry::WriteAutostart(name, args) ? 0 : kErrAccess;
    }
}

namespace QxSettings
{
    int Write(const QString &key, DWORD type, const QString &name, const void *data, DWORD len)
    {
        const QString group = RegGroup(key);
        if (group.isEmpty() || (!data && len > 0))
            return kErrParam;
        const QByteArray bytes = len ? QByteArray(static_cast<const char *>(data), qsizetype(len)) : QByteArray();
        // Done first, so a failed autostart entry returns before the settings file is touched.
        if (group == kRunKey)
            if (int rc = WriteAutostart(name, type, data, len))
                return rc;
        QSettings s(RegFile(), QSettings::IniFormat);
        s.beginGroup(group);
        // Type 1 with bytes 41 00 is stored as "1:4100". Empty data still gives "1:", which Read
        // can tell from a missing value.
        s.setValue(RegName(name), QStringLiteral("%1:%2").arg(type).arg(QString::fromLatin1(bytes.toHex())));
        s.endGroup();
        // Writes the change out now, so that the status read next covers the file access too.
        s.sync();
        return SettingsError(s);
    }

    int Delete(const QString &key, const QString &name)
    {
        const QString group = RegGroup(key);
        if (group.isEmpty())
            return kErrParam;
        if (group == kRunKey)
            QFile::remove(QxDesktopEntry::AutostartFile(name));
        QSettings s(RegFile(), QSettings::IniFormat);
        s.beginGroup(group);
        // A key holding only sub-keys exists too.
        if (s.childKeys().isEmpty() && s.childGroups().isEmpty())
            return kErrNotFound;
        // Removing a name that is absent from an existing key changes nothing and still counts as
        // success.
        s.remove(RegName(name));
        s.endGroup();
        s.sync();
        return SettingsError(s);
    }

    int Read(const QString &key, const QString &name, void *buf, DWORD size)
    {
        const QString group = RegGroup(key);
        if (group.isEmpty() || (!buf && size > 0))
            return kErrParam;
        if (group == kRunKey && !QFile::exists(QxDesktopEntry::AutostartFile(name)))
            return kErrNotFound;
        QSettings s(RegFile(), QSettings::IniFormat);
        s.beginGroup(group);
        const QString value = s.value(RegName(name)).toString();
        if (value.isEmpty())
            return kErrNotFound;
        const int colon = int(value.indexOf(QLatin1Char(':')));
        // At least one character of type must stand before the colon.
        if (colon <= 0)
            return kErrInvalidData;
        const QByteArray bytes = QByteArray::fromHex(value.mid(colon + 1).toLatin1());
        // Nothing is copied when the buffer is too small, so the caller never gets a partial
        // value.
        if (DWORD(bytes.size()) > size)
            return kErrMoreData;
        // An empty value may be read with a null buffer of size 0, which must not reach memcpy.
        if (!bytes.isEmpty())
            memcpy(buf, bytes.constData(), size_t(bytes.size()));
        return 0;
    }
}
