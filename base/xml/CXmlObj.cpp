/*
 * Keeps one parsed pugixml tree in memory and gives access to it through text paths. A path is
 * taken relative to the root element, walked directly where its steps are plain names and handed
 * to XPath otherwise; writing calls can create the steps that are missing. Calls that parse,
 * search or change the tree hold vm_csLock and do that work inside Guarded, which turns an
 * exception into a failure value, while the lookup helpers they share take no lock themselves.
 * Saving serialises the tree to memory before CXmlFileWrite puts it on disk.
 */
#include "base/xml/CXmlObj.h"

#include "base/xml/CXmlFileWrite.h"

#include <QFile>

#include <pugixml.hpp>

#include <climits>
#include <string>
#include <vector>

namespace
{
// Comments and processing instructions are kept so that a load and save of a
// hand-edited file loses nothing; the declaration is written fresh on save.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_comments | pugi::parse_pi;

std::string ToUtf8(const QString &s)
{
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

QString FromUtf8(const char *s)
{
    return QString::fromUtf8(s);
}

// The characters XML 1.0 lets a name begin with, except the colon. A step such as "ns:a" is
// therefore no plain name here: LookupRelative passes it to XPath, and s_F_b_IsValidName refuses
// it for new elements and attributes.
bool IsNameStart(char32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
           (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
           (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

// Digits, '-', '.' and combining marks count after the first position, so "C000" is a name and
// "0C" is not.
bool IsNameChar(char32_t c)
{
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// Walks the code points of a UTF-16 text; false on a lone surrogate.
template <typename Fn>
bool ForEachCodePoint(const QString &s, Fn fn)
{
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i)
    {
        const char16_t u = s.at(i).unicode();
        char32_t c = u;
        // A surrogate pair is one code point in two units, so the index moves on once more: D83D
        // DE00 becomes 0x1F600. A false from fn ends the walk as well, which makes the result
        // "every code point was accepted".
        if (QChar::isHighSurrogate(u))
        {
            if (i + 1 >= n || !QChar::isLowSurrogate(s.at(i + 1).unicode()))
                return false;
            c = QChar::surrogateToUcs4(u, s.at(i + 1).unicode());
            ++i;
        }
        else if (QChar::isLowSurrogate(u))
            return false;
        if (!fn(c))
            return false;
    }
    return true;
}

// Text that XML 1.0 can carry: a control character or a lone surrogate would make
// the saved file unreadable, so such a value is refused rather than written.
bool IsXmlText(const QString &s)
{
    return ForEachCodePoint(s, [](char32_t c) {
        return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
               (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
    });
}

// _wtol: leading blanks, an optional sign and decimal digits; saturates on overflow.
LONG ParseLong(const QString &s)
{
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n && (s.at(i) == u' ' || (s.at(i).unicode() >= 0x9 && s.at(i).unicode() <= 0xD)))
        ++i;
    bool neg = false;
    if (i < n && (s.at(i) == u'+' || s.at(i) == u'-'))
        neg = s.at(i++) == u'-';
    long long v = 0;
    for (; i < n && s.at(i) >= u'0' && s.at(i) <= u'9'; ++i)
    {
        v = v * 10 + (s.at(i).unicode() - u'0');
        // Stopping just above 2147483648 keeps v far from overflowing however many digits follow.
        // The limit is one above INT32_MAX so that "-2147483648" is still read in full;
        // "2147483648" is then cut to INT32_MAX below. Text without leading digits, such as "abc",
        // gives 0.
        if (v > static_cast<long long>(INT32_MAX) + 1)
            break;
    }
    if (neg)
        v = -v;
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<LONG>(v);
}

// Text, CDATA, comment and document nodes carry no name in pugixml, so they get the DOM's fixed
// names; elements and processing instructions keep their own.
QString NodeName(const pugi::xml_node &n)
{
    switch (n.type())
    {
    case pugi::node_pcdata:
        return QStringLiteral("#text");
    case pugi::node_cdata:
        return QStringLiteral("#cdata-section");
    case pugi::node_comment:
        return QStringLiteral("#comment");
    case pugi::node_document:
        return QStringLiteral("#document");
    default:
        return FromUtf8(n.name());
    }
}

// Copies name and attributes out of the tree, so the result stays valid after the node is changed
// or the document is closed.
CXmlObj::stDef_Node Snapshot(const pugi::xml_node &n)
{
    CXmlObj::stDef_Node out;
    out.name = NodeName(n);
    for (const pugi::xml_attribute &a : n.attributes())
        out.attrs.append({FromUtf8(a.name()), FromUtf8(a.value())});
    return out;
}

// Text of every text node below n in document order. Walks the tree without recursion:
// a document may nest deeper than any stack.
void AppendText(const pugi::xml_node &n, std::string &out)
{
    pugi::xml_node c = n.first_child();
    while (c)
    {
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
            out += c.value();
        else if (c.type() == pugi::node_element && c.first_child())
        {
            // Only an element with children is entered; an empty one falls through to the step
            // sideways.
            c = c.first_child();
            continue;
        }
        // At the end of a sibling list, climb until a node has a next sibling or sits directly
        // below n. In the latter case next_sibling is null and the outer loop ends, so the walk
        // does not leave n's subtree.
        while (!c.next_sibling() && c.parent() != n)
            c = c.parent();
        c = c.next_sibling();
    }
}

// First child element of that name (a processing instruction may carry the same name).
pugi::xml_node ChildElement(const pugi::xml_node &parent, const char *name)
{
    pugi::xml_node c = parent.child(name);
    while (c && c.type() != pugi::node_element)
        c = c.next_sibling(name);
    return c;
}

// Companion of ChildElement for walking on through siblings; it likewise passes over a processing
// instruction of the same name.
pugi::xml_node NextElement(const pugi::xml_node &node, const char *name)
{
    pugi::xml_node c = node.next_sibling(name);
    while (c && c.type() != pugi::node_element)
        c = c.next_sibling(name);
    return c;
}

// A UTF-8 step of a path that is a plain element name.
bool IsNameUtf8(const char *p, size_t n)
{
    if (n == 0)
        return false;
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    size_t i = 0;
    bool first = true;
    while (i < n)
    {
        char32_t c = u[i];
        size_t len = 1;
        if (c >= 0x80)
        {
            // The lead byte gives the sequence length; 0 marks a continuation byte standing where
            // a character should begin. The check against n keeps the inner loop within the step,
            // which is not yet zero-terminated at this point.
            len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
            if (len == 0 || i + len > n)
                return false;
            // Strips the length bits from the lead byte: for C3 A9, len is 2, the mask is 0x1F and
            // 3 remains; adding the six low bits of A9 gives 0xE9.
            c &= 0x3F >> (len - 1);
            for (size_t k = 1; k < len; ++k)
            {
                if ((u[i + k] & 0xC0) != 0x80)
                    return false;
                c = (c << 6) | (u[i + k] & 0x3F);
            }
        }
        if (!(first ? IsNameStart(c) : IsNameChar(c)))
            return false;
        first = false;
        i += len;
    }
    return true;
}

// First element in document order reached by a chain of plain child names; the same
// answer as the XPath "A/B/C" evaluated from `cur`.
pugi::xml_node FirstByNames(const pugi::xml_node &cur, const char *const *names, size_t count)
{
    if (count == 0)
        return cur;
    // A dead end backs up to the next sibling of the same name: for A/B, a first A without a B is
    // passed over and a second A that has one supplies the result. The recursion goes as deep as
    // the number of steps, which LookupRelative caps at 32.
    for (pugi::xml_node c = ChildElement(cur, names[0]); c; c = NextElement(c, names[0]))
    {
        const pugi::xml_node r = FirstByNames(c, names + 1, count - 1);
        if (r)
            return r;
    }
    return {};
}

// First element an XPath expression selects from `context`; none when the expression
// is malformed or selects no element.
pugi::xml_node SelectElement(const pugi::xml_node &context, const QString &expr)
{
    const std::string q = ToUtf8(expr);
    try
    {
        // One node is enough in the usual case. If the first hit is something else, such as a text
        // node or an attribute, the whole set is fetched and sorted into document order to find
        // the first element in it.
        const pugi::xpath_node first = context.select_node(q.c_str());
        if (first.node() && !first.attribute() && first.node().type() == pugi::node_element)
            return first.node();
        if (!first)
            return {};
        pugi::xpath_node_set all = context.select_nodes(q.c_str());
        all.sort();
        for (const pugi::xpath_node &x : all)
            if (x.node() && !x.attribute() && x.node().type() == pugi::node_element)
                return x.node();
    }
    catch (...)
    {
    }
    return {};
}

// True when the text compiles as an XPath expression.
bool IsXPath(const QString &expr)
{
    try
    {
        const pugi::xpath_query q(ToUtf8(expr).c_str());
        return static_cast<bool>(q);
    }
    catch (...)
    {
        return false;
    }
}

// A relative path: plain names are walked directly, anything else goes to XPath.
pugi::xml_node LookupRelative(const pugi::xml_node &context, const QString &rest)
{
    if (rest.isEmpty())
        return context;
    // The steps are cut in place into zero-terminated names.
    QByteArray utf8 = rest.toUtf8();
    char *const data = utf8.data();
    const size_t size = static_cast<size_t>(utf8.size());
    constexpr size_t kMaxSteps = 32;
    const char *names[kMaxSteps];
    size_t count = 0;
    size_t start = 0;
    // The loop runs up to and including size so that the last step, which has no slash after it,
    // is closed too: "A/B" is cut at 1 and at 3.
    for (size_t i = 0; i <= size; ++i)
    {
        if (i < size && data[i] != '/')
            continue;
        // An empty step, as in "A//B", a step such as "..", a predicate or a 33rd step sends the
        // whole path to XPath. The cuts made so far do no harm, since they went into the UTF-8
        // copy and rest is still intact.
        if (count == kMaxSteps || !IsNameUtf8(data + start, i - start))
            return SelectElement(context, rest);
        data[i] = '\0';
        names[count++] = data + start;
        start = i + 1;
    }
    return FirstByNames(context, names, count);
}

// "/root/A/B" -> "A/B" (relative); "/root" stays whole and absolute; "A/B" is relative.
bool SplitPath(const QString &path, QString &rest)
{
    if (!path.startsWith(u'/'))
    {
        rest = path;
        return false;
    }
    const qsizetype second = path.indexOf(u'/', 1);
    if (second < 0)
    {
        rest = path;
        return true;
    }
    // The first step is dropped without being compared with the root's name, as the remainder is
    // looked up from the root element anyway. "/root/" leaves an empty rest, which LookupRelative
    // answers with the root itself.
    rest = path.mid(second + 1);
    return false;
}

// pugixml hands its output over in pieces, so write appends to what is already there.
struct StringWriter : pugi::xml_writer
{
    std::string data;
    void write(const void *p, size_t size) override { data.append(static_cast<const char *>(p), size); }
};

// Runs fn and returns failure if it throws, whether from pugixml or from a failed allocation.
// Being noexcept, it lets callers report errors by return value alone. Changes fn made to the tree
// before the throw are not rolled back.
template <typename T, typename Fn>
T Guarded(T failure, Fn fn) noexcept
{
    try
    {
        return fn();
    }
    catch (...)
    {
        return failure;
    }
}
} // namespace

CXmlObj::CXmlObj() = default;

CXmlObj::~CXmlObj() = default;

// The caller must hold vm_csLock. A tree handed out by m_F_p_GetDOC lives on, because only this
// object's share of it is released.
void CXmlObj::m_S_Discard()
{
    vm_pDoc.reset();
    vm_bLoaded = false;
    vm_sSourcePath.clear();
}

bool CXmlObj::m_F_b_LoadXML(const QString &vl_sXml)
{
    std::lock_guard lock(vm_csLock);
    // The old document goes before the new text is parsed, so a failed load leaves the object
    // closed rather than on its former content.
    m_S_Discard();
    return Guarded(false, [&] {
        auto doc = std::make_shared<pugi::xml_document>();
        const QByteArray utf8 = vl_sXml.toUtf8();
        const pugi::xml_parse_result r =
            doc->load_buffer(utf8.constData(), static_cast<size_t>(utf8.size()), kParseOptions, pugi::encoding_utf8);
        if (!r)
            return false;
        vm_pDoc = std::move(doc);
        vm_bLoaded = true;
        return true;
    });
}

bool CXmlObj::m_F_b_LoadXMLFile(const QString &vl_sPath)
{
    std::lock_guard lock(vm_csLock);
    m_S_Discard();
    return Guarded(false, [&] {
        auto doc = std::make_shared<pugi::xml_document>();
        const QByteArray name = QFile::encodeName(vl_sPath);
        if (name.isEmpty())
            return false;
        const pugi::xml_parse_result r = doc->load_file(name.constData(), kParseOptions, pugi::encoding_auto);
        if (!r)
            return false;
        vm_pDoc = std::move(doc);
        vm_bLoaded = true;
        // Remembered so that m_F_b_Save can be called with an empty path; a document loaded from a
        // string has no such default and needs a path.
        vm_sSourcePath = vl_sPath;
        return true;
    });
}

bool CXmlObj::m_F_b_IsOpen() const
{
    std::lock_guard lock(vm_csLock);
    return vm_bLoaded;
}

bool CXmlObj::m_F_b_Close()
{
    std::lock_guard lock(vm_csLock);
    m_S_Discard();
    return true;
}

bool CXmlObj::m_F_b_Save(const QString &vl_sPath)
{
    std::lock_guard lock(vm_csLock);
    if (!vm_bLoaded)
        return false;
    const QString target = vl_sPath.isEmpty() ? vm_sSourcePath : vl_sPath;
    if (target.isEmpty())
        return false;
    return Guarded(false, [&] {
        StringWriter w;
        // The tree is written out in full before the file is touched, so an exception while
        // serialising leaves the file alone.
        vm_pDoc->save(w, "\t", pugi::format_default, pugi::encoding_utf8);
        return CXmlFileWrite::s_F_b_ReplaceFile(QFile::encodeName(target).toStdString(), w.data);
    });
}

QString CXmlObj::m_F_s_GetXML() const
{
    std::lock_guard lock(vm_csLock);
    if (!vm_bLoaded)
        return QString();
    return Guarded(QString(), [&] {
        StringWriter w;
        // Raw format adds no indentation or line breaks, and the declaration is left out, so this
        // text differs from what m_F_b_Save writes.
        vm_pDoc->save(w, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
        return QString::fromUtf8(w.data.data(), static_cast<qsizetype>(w.data.size()));
    });
}

// Serialises the whole document for each call and counts UTF-16 units, not bytes; 0 when nothing
// is loaded.
int CXmlObj::m_F_n_GetXML_Length() const
{
    return static_cast<int>(m_F_s_GetXML().size());
}

// The shared pointer keeps the tree alive past a close or a new load. The lock is released on
// return, so it does not cover what the caller then does with the tree.
std::shared_ptr<pugi::xml_document> CXmlObj::m_F_p_GetDOC() const
{
    std::lock_guard lock(vm_csLock);
    return vm_bLoaded ? vm_pDoc : nullptr;
}

// Expects vm_csLock to be held. A document without a root element is given one named "root", so
// even a const lookup may add to the tree: const covers the pointer here, not the nodes behind it.
pugi::xml_node CXmlObj::m_F_p_DocElement() const
{
    if (!vm_bLoaded)
        return {};
    pugi::xml_node root = vm_pDoc->document_element();
    if (!root)
        root = vm_pDoc->append_child("root");
    return root;
}

bool CXmlObj::m_F_b_ForceCreateMissPath(const QString &vl_sRest) const
{
    pugi::xml_node cur = m_F_p_DocElement();
    if (!cur || vl_sRest.isEmpty())
        return false;
    for (const QString &step : vl_sRest.split(u'/', Qt::SkipEmptyParts))
    {
        // Each step is resolved from the element reached so far, so existing ones are reused: with
        // only A present, "A/B/C" adds B to the first A and then C to that B. A step with a
        // predicate is fine as long as it matches something.
        pugi::xml_node next = LookupRelative(cur, step);
        if (!next)
        {
            // Only a plain name can become an element: a step like "C000[@x]" is refused.
            if (!s_F_b_IsValidName(step))
                return false;
            next = cur.append_child(ToUtf8(step).c_str());
            if (!next)
                return false;
        }
        cur = next;
    }
    return true;
}

// The lookup behind the path-based calls; vm_csLock must be held. An empty path means the root
// element. With vl_bCreate the missing steps of a relative path are added after a failed search,
// and the path is then searched again so that the result is what the path really selects.
pugi::xml_node CXmlObj::m_F_p_FindNode(const QString &vl_sPath, bool vl_bCreate) const
{
    const pugi::xml_node root = m_F_p_DocElement();
    if (!root)
        return {};
    QString rest;
    if (SplitPath(vl_sPath, rest))
        return SelectElement(root, rest); // never created: it would land under the wrong parent
    pugi::xml_node found = LookupRelative(root, rest);
    if (found || !vl_bCreate)
        return found;
    // A malformed path creates nothing, not even the steps in front of the fault.
    if (!IsXPath(rest) || !m_F_b_ForceCreateMissPath(rest))
        return {};
    return LookupRelative(root, rest);
}

int CXmlObj::m_F_n_GetValue(const QString &vl_sPath, const QString &vl_sAttr, QString &vl_sResult,
                            const QString &vl_sDefault) const
{
    // The default is set first so that it stands on every early return. The return value is a
    // length, not a success flag: with default "ab", a missing node returns 0 and a missing
    // attribute 2, while an attribute that is present but empty returns 0 with an empty result.
    vl_sResult = vl_sDefault;
    if (vl_sPath.isEmpty() || vl_sAttr.isEmpty())
        return 0;
    std::lock_guard lock(vm_csLock);
    return Guarded(0, [&] {
        const pugi::xml_node node = m_F_p_FindNode(vl_sPath, false);
        if (!node)
            return 0;
        const pugi::xml_attribute a = node.attribute(vl_sAttr.toUtf8().constData());
        if (a)
            vl_sResult = FromUtf8(a.value());
        return static_cast<int>(vl_sResult.size());
    });
}

QString CXmlObj::m_F_s_GetValue(const QString &vl_sPath, const QString &vl_sAttr, const QString &vl_sDefault) const
{
    QString result;
    m_F_n_GetValue(vl_sPath, vl_sAttr, result, vl_sDefault);
    return result;
}

LONG CXmlObj::m_F_n_GetValueInt(const QString &vl_sPath, const QString &vl_sAttr, LONG vl_nDefault) const
{
    QString text;
    m_F_n_GetValue(vl_sPath, vl_sAttr, text, QString());
    // The empty default passed above makes a missing and an empty attribute look alike, and both
    // give vl_nDefault. Text that is no number, such as "abc", gives 0 instead.
    if (text.isEmpty())
        return vl_nDefault;
    return ParseLong(text);
}

bool CXmlObj::m_F_b_SetValue(const QString &vl_sPath, const QString &vl_sAttr, const QString &vl_sValue)
{
    // Checked before the tree is touched, so a refused name or value creates no path. An empty
    // vl_sPath is accepted, unlike in the getter, and addresses the root element.
    if (vl_sAttr.isEmpty() || !s_F_b_IsValidName(vl_sAttr) || !IsXmlText(vl_sValue))
        return false;
    std::lock_guard lock(vm_csLock);
    return Guarded(false, [&] {
        pugi::xml_node node = m_F_p_FindNode(vl_sPath, true);
        if (!node)
            return false;
        const std::string name = ToUtf8(vl_sAttr);
        pugi::xml_attribute a = node.attribute(name.c_str());
        if (!a)
            a = node.append_attribute(name.c_str());
        return a && a.set_value(ToUtf8(vl_sValue).c_str());
    });
}

bool CXmlObj::m_F_b_SetValue(const QString &vl_sPath, const QString &vl_sAttr, LONG vl_nValue)
{
    return m_F_b_SetValue(vl_sPath, vl_sAttr, QString::number(vl_nValue));
}

int CXmlObj::m_F_n_GetText(const QString &vl_sPath, QString &vl_sResult, const QString &vl_sDefault)
{
    vl_sResult = vl_sDefault;
    if (vl_sPath.isEmpty())
        return 0;
    std::lock_guard lock(vm_csLock);
    return Guarded(0, [&] {
        // Reading creates a missing path too. The new element has no text, so the result is then
        // empty and the default survives only where no node could be found or made.
        const pugi::xml_node node = m_F_p_FindNode(vl_sPath, true);
        if (!node)
            return 0;
        std::string text;
        AppendText(node, text);
        vl_sResult = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        return static_cast<int>(vl_sResult.size());
    });
}

int CXmlObj::m_F_n_SetText(const QString &vl_sPath, const QString &vl_sText)
{
    if (vl_sPath.isEmpty() || !IsXmlText(vl_sText))
        return 0;
    std::lock_guard lock(vm_csLock);
    return Guarded(0, [&] {
        pugi::xml_node node = m_F_p_FindNode(vl_sPath, true);
        if (!node)
            return 0;
        // Removes all content, child elements included, not just the old text; attributes stay. An
        // empty vl_sText leaves the element without a text node.
        while (node.first_child())
            node.remove_child(node.first_child());
        if (!vl_sText.isEmpty())
            node.append_child(pugi::node_pcdata).set_value(ToUtf8(vl_sText).c_str());
        return 1;
    });
}

bool CXmlObj::m_F_b_AddNods(const QString &vl_sParent, const QString &vl_sChild)
{
    if (!s_F_b_IsValidName(vl_sChild))
        return false;
    const QString path = vl_sParent.isEmpty() ? vl_sChild : vl_sParent + u'/' + vl_sChild;
    std::lock_guard lock(vm_csLock);
    // An element that already exists counts as success and is not added a second time.
    return Guarded(false, [&] { return static_cast<bool>(m_F_p_FindNode(path, true)); });
}

bool CXmlObj::m_F_b_RemoveNods(const QString &vl_sParent, const QString &vl_sChild)
{
    if (vl_sParent.isEmpty() || !s_F_b_IsValidName(vl_sChild))
        return false;
    std::lock_guard lock(vm_csLock);
    return Guarded(false, [&] {
        pugi::xml_node parent = m_F_p_FindNode(vl_sParent, false);
        if (!parent)
            return false;
        // Takes out the first child element of that name; further ones of the same name stay. An
        // empty parent path is refused above, so a child of the root needs a parent path such as
        // "/root".
        const pugi::xml_node child = ChildElement(parent, ToUtf8(vl_sChild).c_str());
        return child && parent.remove_child(child);
    });
}

bool CXmlObj::m_F_b_CopyNods(const QString &vl_sSrcParent, const QString &vl_sSrcChild, const QString &vl_sDstParent,
                             const QString &vl_sDstChild)
{
    if (vl_sSrcParent.isEmpty() || vl_sDstParent.isEmpty() || !s_F_b_IsValidName(vl_sSrcChild) ||
        !s_F_b_IsValidName(vl_sDstChild))
        return false;
    std::lock_guard lock(vm_csLock);
    return Guarded(false, [&] {
        const pugi::xml_node srcParent = m_F_p_FindNode(vl_sSrcParent, false);
        pugi::xml_node dstParent = m_F_p_FindNode(vl_sDstParent, false);
        if (!srcParent || !dstParent)
            return false;
        // Copy first: the source may lie inside the element about to be replaced.
        pugi::xml_document scratch;
        const pugi::xml_node src = ChildElement(srcParent, ToUtf8(vl_sSrcChild).c_str());
        // A missing source is no failure: the destination is still replaced, by an empty element.
        const pugi::xml_node copy = src ? scratch.append_copy(src) : pugi::xml_node();

        const std::string dstName = ToUtf8(vl_sDstChild);
        if (const pugi::xml_node old = ChildElement(dstParent, dstName.c_str()))
            dstParent.remove_child(old);
        pugi::xml_node dst = dstParent.append_child(dstName.c_str());
        if (!dst)
            return false;
        if (copy)
        {
            // Attributes and children are copied one by one because the new element has its own
            // name, which a copy of the whole node would not keep.
            for (const pugi::xml_attribute &a : copy.attributes())
                dst.append_copy(a);
            for (const pugi::xml_node &c : copy.children())
                dst.append_copy(c);
        }
        return true;
    });
}

bool CXmlObj::m_F_b_RenameNods(const QString &vl_sParent, const QString &vl_sOld, const QString &vl_sNew)
{
    if (vl_sParent.isEmpty() || !s_F_b_IsValidName(vl_sOld) || !s_F_b_IsValidName(vl_sNew))
        return false;
    std::lock_guard lock(vm_csLock);
    return Guarded(false, [&] {
        pugi::xml_node parent = m_F_p_FindNode(vl_sParent, false);
        if (!parent)
            return false;
        const std::string oldName = ToUtf8(vl_sOld);
        const std::string newName = ToUtf8(vl_sNew);
        pugi::xml_node child = ChildElement(parent, oldName.c_str());
        // An element already bearing the new name makes way first, so the rename does not produce
        // a duplicate. With equal names this is skipped, since it would delete the very element to
        // be kept.
        if (oldName != newName)
        {
            if (const pugi::xml_node existing = ChildElement(parent, newName.c_str()))
                parent.remove_child(existing);
        }
        // Without an old element an empty one with the new name is appended, and the call
        // succeeds.
        if (!child)
            return static_cast<bool>(parent.append_child(newName.c_str()));
        // Renaming in place keeps every child node, text and comments included.
        return child.set_name(newName.c_str()) && parent.append_move(child);
    });
}

int CXmlObj::m_F_n_GetChildKey(const QString &vl_sPath, QStringList &vl_listKeys) const
{
    if (vl_sPath.isEmpty())
        return 0;
    std::lock_guard lock(vm_csLock);
    return Guarded(0, [&] {
        const pugi::xml_node node = m_F_p_FindNode(vl_sPath, false);
        if (!node)
            return 0;
        // Covers all child nodes, so "#text" and "#comment" can appear among the keys. Names are
        // added to what the list already holds and the return value is its total: 2 entries before
        // and 3 children give 5.
        for (const pugi::xml_node &c : node.children())
            vl_listKeys.append(NodeName(c));
        return static_cast<int>(vl_listKeys.size());
    });
}

int CXmlObj::m_F_n_SelectChildNodes(const QString &vl_sPath)
{
    if (vl_sPath.isEmpty())
        return 0;
    std::lock_guard lock(vm_csLock);
    return Guarded(0, [&] {
        const pugi::xml_node node = m_F_p_FindNode(vl_sPath, true);
        if (!node)
            return 0;
        // Built aside and moved in at the end, so an exception halfway leaves the former selection
        // in place. The entries are snapshots, and later edits to the tree do not shift the
        // indexes used by m_F_n_GetSelectedChildItemAttr.
        QList<stDef_Node> selection;
        for (const pugi::xml_node &c : node.children())
            if (c.type() == pugi::node_element)
                selection.append(Snapshot(c));
        vm_listSelection = std::move(selection);
        vm_bHaveSelection = true;
        return static_cast<int>(vm_listSelection.size());
    });
}

int CXmlObj::m_F_n_GetSelectedChildItemAttr(int vl_nIndex, const QString &vl_sAttr, QString &vl_sValue,
                                            QString &vl_sName) const
{
    vl_sValue.clear();
    std::lock_guard lock(vm_csLock);
    if (!vm_bLoaded || vl_nIndex < 0 || !vm_bHaveSelection || vl_nIndex >= vm_listSelection.size())
        return 0;
    const stDef_Node &node = vm_listSelection.at(vl_nIndex);
    // The name is filled in for any valid index, even if the attribute is missing. With an invalid
    // index vl_sName keeps its old content while vl_sValue is already cleared.
    vl_sName = node.name;
    for (const auto &a : node.attrs)
        if (a.first == vl_sAttr)
        {
            vl_sValue = a.second;
            return static_cast<int>(vl_sValue.size());
        }
    return 0;
}

QList<CXmlObj::stDef_Node> CXmlObj::m_S_SelectNodesByKey(const QString &vl_sXPath) const
{
    std::lock_guard lock(vm_csLock);
    if (!vm_bLoaded || vl_sXPath.isEmpty())
        return {};
    return Guarded(QList<stDef_Node>(), [&] {
        QList<stDef_Node> out;
        // Evaluated from the document, not from the root element, so a relative expression has to
        // begin with the root's name. Attribute hits are skipped below, while text nodes are kept
        // under the name "#text".
        pugi::xpath_node_set set = vm_pDoc->select_nodes(ToUtf8(vl_sXPath).c_str());
        set.sort();
        for (const pugi::xpath_node &x : set)
            if (!x.attribute() && x.node())
                out.append(Snapshot(x.node()));
        return out;
    });
}

// Works on a snapshot and so needs neither lock nor document. The default applies when the
// attribute is absent; an empty attribute yields an empty value.
void CXmlObj::s_S_GetNodeVal(const stDef_Node &vl_node, const QString &vl_sAttr, QString &vl_sValue,
                             const QString &vl_sDefault)
{
    vl_sValue = vl_sDefault;
    for (const auto &a : vl_node.attrs)
        if (a.first == vl_sAttr)
        {
            vl_sValue = a.second;
            return;
        }
}

int CXmlObj::s_F_n_GetNodeValInt(const stDef_Node &vl_node, const QString &vl_sAttr, int vl_nDefault)
{
    for (const auto &a : vl_node.attrs)
        if (a.first == vl_sAttr)
            return ParseLong(a.second);
    return vl_nDefault;
}

// Gate for names about to enter the tree: "C1" passes, while "1C", "A/B" and "C000[@x]" are
// refused, as is a name with a lone surrogate.
bool CXmlObj::s_F_b_IsValidName(const QString &vl_sName)
{
    if (vl_sName.isEmpty())
        return false;
    bool first = true;
    return ForEachCodePoint(vl_sName, [&first](char32_t c) {
        const bool ok = first ? IsNameStart(c) : IsNameChar(c);
        first = false;
        return ok;
    });
}
