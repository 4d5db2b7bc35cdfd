/*
 * Removes references to cameras that no longer exist from three XML documents, and deletes unused
 * address-book pictures. The device list of the system document is read first into a map from
 * device number to channel, and the event rules are filtered against that map. Division and group
 * cells are instead checked directly against the system tree, where a camera must also be enabled.
 * Keys end in a three-digit number, so KeyNumber and Key translate between names and indexes
 * throughout. Since the groups live in the system document itself, that document is saved last.
 */
#include "console/shell/ConfigCleanup.h"

#include "base/CSFunc.h"
#include "base/xml/CXmlObj.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <pugixml.hpp>

#include <array>
#include <map>
#include <vector>

namespace ConfigCleanupImpl
{
    // Cells per layout, indexed both by the number in a Div key and by a group's DivType: index 3,
    // for instance, means 9 cells, Ch000 to Ch008.
    constexpr std::array<int, 9> vs_arrCells = {1, 4, 6, 9, 16, 25, 32, 49, 64};

    // The number in the last three characters of a key; -1 when they are no number.
    int KeyNumber(const char *pl_szName)
    {
        const std::string name(pl_szName);
        if (name.size() < 3)
            return -1;
        int n = 0;
        // Only the last three characters count, whatever the prefix: "D012" and "Set012" both give
        // 12, while "Group" gives -1 because of its letters.
        for (size_t i = name.size() - 3; i < name.size(); ++i)
        {
            if (name[i] < '0' || name[i] > '9')
                return -1;
            n = n * 10 + (name[i] - '0');
        }
        return n;
    }

    std::string Key(const char *pl_szPrefix, int vl_n)
    {
        char buf[32];
        // The inverse of KeyNumber for 0 to 999: prefix "D" with 7 gives "D007".
        std::snprintf(buf, sizeof buf, "%s%03d", pl_szPrefix, vl_n);
        return buf;
    }

    // The leading decimal number of an attribute (sign allowed); the default when it is
    // missing or empty, 0 when the text holds no number.
    long IntAttr(const pugi::xml_node &vl_node, const char *pl_szAttr, long vl_nDefault)
    {
        // A null node yields a null attribute and so the default, which lets callers pass the
        // result of a failed child lookup without testing it.
        const pugi::xml_attribute a = vl_node.attribute(pl_szAttr);
        if (!a || !*a.value())
            return vl_nDefault;
        return std::strtol(a.value(), nullptr, 10);
    }

    // Configured devices: number -> channel number (of the device's first child key; 0
    // when it has none).
    std::map<int, int> Devices(const pugi::xml_node &vl_root)
    {
        std::map<int, int> out;
        for (pugi::xml_node d = vl_root.child("Device").first_child(); d; d = d.next_sibling())
        {
            if (d.type() != pugi::node_element)
                continue;
            const int n = KeyNumber(d.name());
            if (n < 0)
                continue;
            int ch = 0;
            for (pugi::xml_node c = d.first_child(); c; c = c.next_sibling())
                if (c.type() == pugi::node_element)
                {
                    // Only the first child element decides. D003 with a first child C002 maps 3 to
                    // 2; a child key without a number counts as channel 0.
                    ch = std::max(KeyNumber(c.name()), 0);
                    break;
                }
            // With two keys of the same number the first one stays, as emplace does not overwrite.
            out.emplace(n, ch);
        }
        return out;
    }

    // A snapshot of the child elements, so that callers can remove children while looping; walking
    // next_sibling from a removed node would not work.
    std::vector<pugi::xml_node> Elements(const pugi::xml_node &vl_parent)
    {
        std::vector<pugi::xml_node> out;
        for (pugi::xml_node c = vl_parent.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_element)
                out.push_back(c);
        return out;
    }

    // The node is a handle, so passing it by value still changes the shared tree. A missing
    // attribute is created; on a null node nothing happens.
    void SetInt(pugi::xml_node vl_node, const char *pl_szAttr, long vl_n)
    {
        pugi::xml_attribute a = vl_node.attribute(pl_szAttr);
        if (!a)
            a = vl_node.append_attribute(pl_szAttr);
        a.set_value(std::to_string(vl_n).c_str());
    }

    // Keeps the children that name a configured device (DevCh set to its channel) or, with
    // vl_bOnlyType2, every child whose Type is not 2; renames the kept ones consecutively.
    int FilterChildren(pugi::xml_node vl_parent, const std::map<int, int> &vl_devs, bool vl_bOnlyType2,
                       const char *pl_szChildName)
    {
        int kept = 0;
        for (pugi::xml_node c : Elements(vl_parent))
        {
            bool keep = true;
            if (!vl_bOnlyType2 || IntAttr(c, "Type", -1) == 2)
            {
                // A missing Dev reads as -1, which is never a key of the map, so such a child is
                // dropped like one of a removed camera.
                auto it = vl_devs.find(int(IntAttr(c, "Dev", -1)));
                keep = it != vl_devs.end();
                if (keep)
                    SetInt(c, "DevCh", it->second);
            }
            if (!keep)
            {
                vl_parent.remove_child(c);
                continue;
            }
            // Closes the gaps left by removals: if Action001 of three is removed, Action002
            // becomes Action001 and the result is 2. Callers rely on this to reach the children by
            // index below the returned count.
            const std::string name = Key(pl_szChildName, kept);
            if (name != c.name())
                c.set_name(name.c_str());
            ++kept;
        }
        return kept;
    }

    // Works in two passes; the second lists the elements afresh, because handles to nodes removed
    // by the first must not be used again.
    void CleanEvent(pugi::xml_node vl_root, const std::map<int, int> &vl_devs)
    {
        // 1. Rules of devices that are gone.
        for (pugi::xml_node k : Elements(vl_root))
        {
            const int n = KeyNumber(k.name());
            // Elements without a number at the end of their key are not device rules and stay.
            if (n >= 0 && !vl_devs.count(n))
                vl_root.remove_child(Key("D", n).c_str());
        }
        // 2. Actions naming cameras in the remaining rules.
        for (pugi::xml_node k : Elements(vl_root))
        {
            const int x = KeyNumber(k.name());
            if (x < 0)
                continue;
            for (pugi::xml_node ch : Elements(vl_root.child(Key("D", x).c_str())))
            {
                const long sets = IntAttr(ch, "SetCount", 0);
                // The stored count bounds the loop, and the cap of 1000 keeps the index within the
                // three digits of the key.
                for (long s = 0; s < sets && s < 1000; ++s)
                {
                    pugi::xml_node set = ch.child(Key("Set", int(s)).c_str());
                    const long schs = IntAttr(set, "SchCount", 0);
                    for (long h = 0; set && h < schs && h < 1000; ++h)
                    {
                        pugi::xml_node sch = set.child(Key("Sch", int(h)).c_str());
                        if (!sch)
                            continue;
                        // Must run before the loop below: it drops type 2 actions of missing
                        // devices and renumbers the rest, so Action000 up to count - 1 exist and
                        // match the ActionCount written next.
                        const int count = FilterChildren(sch, vl_devs, true, "Action");
                        SetInt(sch, "ActionCount", count);
                        for (int a = 0; a < count; ++a)
                        {
                            pugi::xml_node act = sch.child(Key("Action", a).c_str());
                            const long type = IntAttr(act, "Type", -1);
                            // Types 0, 5 and 14 hold their cameras as child elements, each with
                            // its own count attribute and child name; for other types countKey
                            // stays null and their children are left alone.
                            const char *countKey = type == 0 ? "DisplayCount" : type == 5 ? "RecordCount" : type == 14 ? "Count" : nullptr;
                            const char *childName = type == 0 ? "Display" : type == 5 ? "Record" : "Notify";
                            // The inner call filters and renames first, then its result is stored
                            // as the count. An action that loses all its children stays, with a
                            // count of 0.
                            if (countKey)
                                SetInt(act, countKey, FilterChildren(act, vl_devs, false, childName));
                        }
                    }
                }
            }
        }
    }

    // True when the cell shows a camera that is gone or switched off. Cells of enabled
    // cameras stay as the operator placed them (a fisheye view of a capable camera too).
    bool CellEmptied(const pugi::xml_node &vl_sysRoot, long vl_nDev)
    {
        const pugi::xml_node cam = vl_sysRoot.child("Device").child(Key("D", int(vl_nDev)).c_str()).child("C000");
        // A device that is gone gives a null node here, so Enable falls back to 0 and the cell is
        // treated just like one of a switched-off camera.
        return IntAttr(cam, "Enable", 0) <= 0;
    }

    // Replaces the cell by an empty one (Dev -1, and DevCh -1 when asked).
    void EmptyCell(pugi::xml_node vl_parent, const std::string &vl_sCell, bool vl_bDevCh)
    {
        // Removing the element drops every attribute it had, and node handles to it become
        // invalid. The new cell goes to the end of the parent, which does not matter here because
        // cells are looked up by name.
        vl_parent.remove_child(vl_sCell.c_str());
        pugi::xml_node c = vl_parent.append_child(vl_sCell.c_str());
        SetInt(c, "Dev", -1);
        if (vl_bDevCh)
            SetInt(c, "DevCh", -1);
    }

    // Stricter than IntAttr, which turns text without digits into 0 and so into a valid device
    // number. "3x" passes as 3; "x", empty and null are refused.
    bool IsNumber(const char *pl_sz, long &vl_n)
    {
        if (!pl_sz || !*pl_sz)
            return false;
        char *end = nullptr;
        vl_n = std::strtol(pl_sz, &end, 10);
        return end != pl_sz;
    }

    void CleanDivision(pugi::xml_node vl_divRoot, const pugi::xml_node &vl_sysRoot)
    {
        pugi::xml_node division = vl_divRoot.child("Division");
        for (int i = 0; i < int(vs_arrCells.size()); ++i)
        {
            pugi::xml_node div = division.child(Key("Div", i).c_str());
            for (int j = 0; div && j < vs_arrCells[size_t(i)]; ++j)
            {
                const std::string cell = Key("Ch", j);
                const pugi::xml_node c = div.child(cell.c_str());
                long dev = 0, devCh = 0;
                // A cell is examined only if both numbers are present and not negative; Dev -1
                // marks one that is already empty. A missing attribute arrives as nullptr and
                // fails IsNumber.
                if (!c || !IsNumber(c.attribute("Dev").as_string(nullptr), dev) ||
                    !IsNumber(c.attribute("DevCh").as_string(nullptr), devCh) || dev < 0 || devCh < 0)
                    continue;
                if (CellEmptied(vl_sysRoot, dev))
                    EmptyCell(div, cell, true);
            }
        }
    }

    // Applies the cell check to the groups inside the system document. Their cells need only a
    // Dev, so an emptied one gets no DevCh, unlike in CleanDivision.
    void CleanGroups(pugi::xml_node vl_sysRoot)
    {
        for (pugi::xml_node g : Elements(vl_sysRoot.child("Group")))
        {
            if (KeyNumber(g.name()) < 0)
                continue;
            const long type = IntAttr(g, "DivType", 0);
            // DivType comes from the file and indexes vs_arrCells below, so values outside 0 to 8
            // skip the group.
            if (type < 0 || type >= long(vs_arrCells.size()))
                continue;
            for (int j = 0; j < vs_arrCells[size_t(type)]; ++j)
            {
                const std::string cell = Key("Ch", j);
                const pugi::xml_node c = g.child(cell.c_str());
                const long dev = IntAttr(c, "Dev", -1);
                if (!c || dev < 0)
                    continue;
                if (CellEmptied(vl_sysRoot, dev))
                    EmptyCell(g, cell, false);
            }
        }
    }

    // The returned node does not own its document, and the local shared pointer ends here; the
    // node is usable only while the CXmlObj or another holder keeps the document alive.
    pugi::xml_node Root(CXmlObj *pl_pXml)
    {
        std::shared_ptr<pugi::xml_document> doc = pl_pXml ? pl_pXml->m_F_p_GetDOC() : nullptr;
        return doc ? doc->document_element() : pugi::xml_node();
    }
}

using namespace ConfigCleanupImpl;

bool ConfigCleanup::s_F_b_CheckConfigByDevice(CXmlObj *pl_pSystem, CXmlObj *pl_pEvent, CXmlObj *pl_pDivision,
                                              const QString &vl_sConfigFolder)
{
    const QString folder = vl_sConfigFolder.endsWith(QLatin1Char('/')) ? vl_sConfigFolder : vl_sConfigFolder + u'/';
    {
        // The probe parses the file on disk separately, while the clean-up itself works on the
        // documents passed in.
        CXmlObj probe;
        if (!probe.m_F_b_LoadXMLFile(folder + QStringLiteral("system.xml")))
        {
            CSFunc::s_S_Debug("Velmorant Kiv: system.xml does not parse; the configuration clean-up is skipped");
            return false;
        }
    }
    pugi::xml_node sysRoot = Root(pl_pSystem);
    if (!sysRoot)
        return false;
    // Taken once, before any change; CleanEvent uses this map, whereas the cell checks read the
    // system tree again.
    const std::map<int, int> devs = Devices(sysRoot);

    // Keep the documents alive while their nodes are used.
    std::shared_ptr<pugi::xml_document> eventDoc = pl_pEvent ? pl_pEvent->m_F_p_GetDOC() : nullptr;
    if (eventDoc && eventDoc->document_element())
    {
        CleanEvent(eventDoc->document_element(), devs);
        pl_pEvent->m_F_b_Save(folder + QStringLiteral("event.xml"));
        pl_pEvent->m_F_b_Close();
    }
    std::shared_ptr<pugi::xml_document> divDoc = pl_pDivision ? pl_pDivision->m_F_p_GetDOC() : nullptr;
    if (divDoc && divDoc->document_element())
    {
        CleanDivision(divDoc->document_element(), sysRoot);
        pl_pDivision->m_F_b_Save(folder + QStringLiteral("division.xml"));
    }
    // Runs even when the event or division document was absent and skipped. The result true says
    // that the passes ran, not that each save succeeded.
    CleanGroups(sysRoot);
    pl_pSystem->m_F_b_Save(folder + QStringLiteral("system.xml"));
    return true;
}

int ConfigCleanup::s_F_n_CleanAddressBookPicture(CXmlObj *pl_pSystem, const QString &vl_sProgramFolder)
{
    // No separator is added, so the program folder must be passed with its trailing slash.
    const QString folder = vl_sProgramFolder + QStringLiteral("www/ImgTmp");
    if (!QFileInfo(folder).isDir())
        return 0;
    QStringList files;
    CSFunc::s_S_EnumerateFiles(folder, QStringLiteral("*.*"), files, false);
    for (const pugi::xml_node &e : Elements(Root(pl_pSystem).child("AddressBook")))
    {
        const QString pic = QString::fromUtf8(e.attribute("PicturePath").value());
        // An empty path would be found at position 1 of any file path and so spare every file;
        // such entries are skipped.
        if (pic.isEmpty())
            continue;
        // Files in use leave the delete list. The match is a case-sensitive substring search:
        // "a.jpg" also spares "aa.jpg". Whatever no entry matches is deleted below.
        files.erase(std::remove_if(files.begin(), files.end(), [&](const QString &p) { return p.indexOf(pic, 1) >= 1; }),
                    files.end());
    }
    int removed = 0;
    for (const QString &p : files)
        removed += QFile::remove(p) ? 1 : 0;
    return removed;
}
