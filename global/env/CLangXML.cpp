/*
 * Looks up interface texts in the object's own language document, falling back to the caller's
 * default and then to one English document shared by the whole process. The buffer overload goes
 * through the string overload, so both follow the same fallback. The shared document is read on
 * the first lookup that comes out empty and is guarded by a mutex; naming another file makes the
 * next such lookup read again.
 */
#include "global/env/CLangXML.h"

#include <QFile>

#include <algorithm>
#include <memory>
#include <mutex>

#ifndef QX_BROWSER_BUILD
#include "platform/QxInstance.h"
#endif

namespace
{
    struct stDef_English
    {
        std::mutex cs;
        QString sPath;
        bool bRead = false;
        std::shared_ptr<const CXmlObj> pDoc;
    };

    stDef_English &English()
    {
        static stDef_English vs_english;
        return vs_english;
    }

    std::shared_ptr<const CXmlObj> ReadEnglish(const QString &vl_sPath)
    {
        auto doc = std::make_shared<CXmlObj>();
        QFile file(vl_sPath);
        if (!file.open(QIODevice::ReadOnly))
            return nullptr;
        QByteArray data = file.readAll();
        // Drops the UTF-8 byte order mark, so the parser gets text that starts with the markup.
        if (data.startsWith("\xEF\xBB\xBF"))
            data.remove(0, 3);
        if (!doc->m_F_b_LoadXML(QString::fromUtf8(data)))
            return nullptr;
        return doc;
    }

    // The English text of a key, empty when there is none.
    QString EnglishText(const QString &vl_sKey)
    {
        std::shared_ptr<const CXmlObj> doc;
        {
            stDef_English &e = English();
            std::lock_guard lock(e.cs);
            if (!e.bRead)
            {
                // Set before the read, so a missing or malformed file is tried once and not at
                // every empty lookup; pDoc then stays null until s_S_SetEnglishFile clears the
                // flag.
                e.bRead = true;
                QString path = e.sPath;
                if (path.isEmpty())
#ifdef QX_BROWSER_BUILD
                    path = QStringLiteral(":/XML/9008");
#else
                    path = QString::fromStdString(QxInstance::ProgramDir()) + QStringLiteral("/language/lang_english.xml");
#endif
                e.pDoc = ReadEnglish(path);
            }
            // The copied pointer keeps the document alive once the lock is gone, even if
            // s_S_SetEnglishFile resets pDoc during the search below.
            doc = e.pDoc;
        }
        QString text;
        if (doc)
            doc->m_F_n_GetValue(QStringLiteral("/root/") + vl_sKey, QStringLiteral("str"), text, QString());
        return text;
    }
} // namespace

void CLangXML::s_S_SetEnglishFile(const QString &vl_sPath)
{
    stDef_English &e = English();
    std::lock_guard lock(e.cs);
    e.sPath = vl_sPath;
    e.bRead = false;
    e.pDoc.reset();
}

int CLangXML::m_F_n_GetLangStr(const QString &vl_sKey, QString &vl_sText, const QString &vl_sDefault) const
{
    // A key that fails the name check leaves with this default, even an empty one; the English
    // fill is tried for valid names only.
    vl_sText = vl_sDefault;
    try
    {
        // A key becomes a path step, so only a plain element name may be looked up.
        // Blanks around a key are no part of it (as in a path step).
        const QString key = vl_sKey.trimmed();
        if (CXmlObj::s_F_b_IsValidName(key))
        {
            vm_objXml.m_F_n_GetValue(QStringLiteral("/root/") + key, QStringLiteral("str"), vl_sText, vl_sDefault);
            // An untranslated text shows English, never a blank.
            if (vl_sText.isEmpty())
                vl_sText = EnglishText(key);
        }
    }
    catch (...)
    {
    }
    return static_cast<int>(vl_sText.size());
}

QString CLangXML::m_F_s_GetLanguageName() const
{
    QString name;
    try
    {
        vm_objXml.m_F_n_GetValue(QStringLiteral("/root/LanguageName"), QStringLiteral("str"), name, QString());
    }
    catch (...)
    {
        name.clear();
    }
    return name;
}

int CLangXML::m_F_n_GetLangStr(const QString &vl_sKey, char16_t *pl_szBuf, int vl_nSize,
                               const char16_t *pl_szDefault) const
{
    if (!pl_szBuf || vl_nSize < 1)
        return 0;
    try
    {
        QString text;
        m_F_n_GetLangStr(vl_sKey, text, pl_szDefault ? QString::fromUtf16(pl_szDefault) : QString());
        if (text.isEmpty())
            return 0;
        // One place is kept for the zero: with a buffer of 5, a text of 8 yields 4 characters and
        // the zero at index 4. A buffer of 1 gets just the zero, and the result is 0.
        const int n = static_cast<int>(std::min<qsizetype>(text.size(), vl_nSize - 1));
        std::copy_n(reinterpret_cast<const char16_t *>(text.utf16()), n, pl_szBuf);
        pl_szBuf[n] = u'\0';
        return n;
    }
    catch (...)
    {
        return 0;
    }
}
