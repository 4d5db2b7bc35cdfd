#include "webworker/CWebSecrets.h"

#include "base/xml/CXmlObj.h"

#include <QRegularExpression>

#include <cstring>

#include <pugixml.hpp>

const std::vector<CWebSecrets::stDef_Field> &CWebSecrets::s_F_v_Secrets(emDef_Document vl_nDocument)
{
    // Every secret the suite stores in these documents.
    static const std::vector<stDef_Field> system = {
        {"/root/User/User*", "PWD"},
        {"/root/Device/D*", "PWD"},
        {"/root/System", "AutoPassword"},
        {"/root/Template", "Password"},
        {"/root/Notification/SMTP", "SMTPPWD"},
        {"/root/Notification/FTP", "FTPPWD"},
        {"/root/Notification/Push", "PrivateKey"},
        {"/root/BackupSetting", "OwnPWD"},
        {"/root/BackupSetting/Backup*", "PWD"},
        {"/root/BackupSetting/BackupServer*", "PWD"},
    };
    static const std::vector<stDef_Field> externalIO = {
        {"/root/IOBox/I*", "PWD"},
    };
    return vl_nDocument == emDef_ExternalIO ? externalIO : system;
}

bool CWebSecrets::s_F_b_SecretName(const QString &vl_sName)
{
    for (const char *part : {"PWD", "Password", "Passwd", "Secret", "PrivateKey", "ApiKey", "AccessKey",
                             "AccessToken", "RefreshToken", "AuthToken"})
        if (vl_sName.contains(QLatin1String(part), Qt::CaseInsensitive))
            return true;
    return false;
}

bool CWebSecrets::s_F_b_ElementMatches(const char *pl_szPattern, const QString &vl_sPath)
{
    const QByteArray path = vl_sPath.toUtf8();
    const char *p = pl_szPattern, *s = path.constData();
    while (*p)
    {
        if (*p == '*')
        {
            if (!(*s >= '0' && *s <= '9'))
                return false;
            while (*s >= '0' && *s <= '9')
                ++s;
            ++p;
            continue;
        }
        if (*p++ != *s++)
            return false;
    }
    return *s == '\0';
}

QString CWebSecrets::s_F_s_WithoutUrlPassword(const QString &vl_sValue)
{
    // scheme "://" user ":" password "@": the user stays, the password goes.
    static const QRegularExpression url(QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*://[^/?#@:\\s]*):[^/?#\\s]*@"));
    if (!vl_sValue.contains(QLatin1String("://")))
        return vl_sValue;
    QString out = vl_sValue;
    out.replace(url, QStringLiteral("\\1@"));
    return out;
}

QString CWebSecrets::s_F_s_Document(const CXmlObj *pl_pDoc, emDef_Document vl_nDocument)
{
    const std::vector<stDef_Field> &fields = s_F_v_Secrets(vl_nDocument);
    if (!pl_pDoc)
        return QString();
    // A copy from the document's own text, taken under its lock.
    const QByteArray text = pl_pDoc->m_F_s_GetXML().toUtf8();
    pugi::xml_document copy;
    if (text.isEmpty() || !copy.load_buffer(text.constData(), size_t(text.size())))
        return QString();
    struct Strip : pugi::xml_tree_walker
    {
        const std::vector<stDef_Field> &fields;
        explicit Strip(const std::vector<stDef_Field> &f) : fields(f) {}
        bool Listed(const pugi::xml_node &n, const char *attr) const
        {
            QString path;
            for (pugi::xml_node e = n; e && e.type() == pugi::node_element; e = e.parent())
                path.prepend(QLatin1Char('/') + QString::fromUtf8(e.name()));
            for (const stDef_Field &f : fields)
                if (std::strcmp(f.szAttribute, attr) == 0 && s_F_b_ElementMatches(f.szElement, path))
                    return true;
            return false;
        }
        bool for_each(pugi::xml_node &n) override
        {
            for (pugi::xml_attribute a = n.first_attribute(); a;)
            {
                const pugi::xml_attribute next = a.next_attribute();
                if (Listed(n, a.name()) || s_F_b_SecretName(QString::fromUtf8(a.name())))
                    n.remove_attribute(a);
                else
                {
                    const QString v = QString::fromUtf8(a.value());
                    const QString clean = s_F_s_WithoutUrlPassword(v);
                    if (clean != v)
                        a.set_value(clean.toUtf8().constData());
                }
                a = next;
            }
            return true;
        }
    } strip(fields);
    copy.traverse(strip);
    struct Writer : pugi::xml_writer
    {
        std::string s;
        void write(const void *data, size_t size) override { s.append(static_cast<const char *>(data), size); }
    } w;
    copy.save(w, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return QString::fromUtf8(w.s.data(), qsizetype(w.s.size()));
}
