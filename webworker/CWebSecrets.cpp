#include "webworker/CWebSecrets.h"

#include "base/xml/CXmlObj.h"

#include <QRegularExpression>

#include <pugixml.hpp>

bool CWebSecrets::s_F_b_SecretName(const QString &vl_sName)
{
    return vl_sName.contains(QLatin1String("PWD"), Qt::CaseInsensitive) ||
           vl_sName.contains(QLatin1String("Password"), Qt::CaseInsensitive);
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

QString CWebSecrets::s_F_s_Document(const CXmlObj *pl_pDoc)
{
    if (!pl_pDoc)
        return QString();
    // A copy from the document's own text, taken under its lock.
    const QByteArray text = pl_pDoc->m_F_s_GetXML().toUtf8();
    pugi::xml_document copy;
    if (text.isEmpty() || !copy.load_buffer(text.constData(), size_t(text.size())))
        return QString();
    struct Strip : pugi::xml_tree_walker
    {
        bool for_each(pugi::xml_node &n) override
        {
            for (pugi::xml_attribute a = n.first_attribute(); a;)
            {
                const pugi::xml_attribute next = a.next_attribute();
                if (s_F_b_SecretName(QString::fromUtf8(a.name())))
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
    } strip;
    copy.traverse(strip);
    struct Writer : pugi::xml_writer
    {
        std::string s;
        void write(const void *data, size_t size) override { s.append(static_cast<const char *>(data), size); }
    } w;
    copy.save(w, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return QString::fromUtf8(w.s.data(), qsizetype(w.s.size()));
}
