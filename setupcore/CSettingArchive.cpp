/*
 * Packs the top-level .xml files of a folder into a zip, imports such a zip, and lists stored
 * secrets that the local key does not open. An import has two phases: entries are checked one by
 * one and written to a temporary folder inside the target, and the live files are touched only
 * after the last one has passed. XmlFiles picks the files for packing, for the removal after an
 * import and for the secret scan, so the three agree on what belongs to the configuration. The
 * scan reads the folder as it stands, so it describes an imported set only once s_F_n_Unpack has
 * returned 0.
 */
#include "setupcore/CSettingArchive.h"

#include "global/crypto/CWinAES_QX.h"

#include <pugixml.hpp>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include <stdlib.h>

namespace fs = std::filesystem;

namespace
{
    bool EndsWithXml(const std::string &name)
    {
        // At least one character must stand before the extension: "a.xml" passes, a bare ".xml"
        // does not.
        if (name.size() < 5)
            return false;
        std::string ext = name.substr(name.size() - 4);
        for (char &c : ext)
            c = char(std::tolower((unsigned char)c));
        return ext == ".xml";
    }

    std::vector<std::string> XmlFiles(const std::string &folder)
    {
        std::vector<std::string> out;
        std::error_code ec;
        // The error_code overloads keep this from throwing: an unreadable folder gives an empty
        // list, and an error midway ends the list early. The order is whatever the file system
        // delivers.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        {
            std::error_code e2;
            const std::string name = it->path().filename().string();
            if (it->is_regular_file(e2) && EndsWithXml(name))
                out.push_back(name);
        }
        return out;
    }

    // Removes the import's temporary folder on every way out of s_F_n_Unpack. The path stays empty
    // until mkdtemp has succeeded, so nothing is removed before that.
    struct TempDir
    {
        std::string path;
        ~TempDir()
        {
            std::error_code ec;
            if (!path.empty())
                fs::remove_all(path, ec);
        }
    };

    std::string Lower(std::string s)
    {
        for (char &c : s)
            c = char(std::tolower((unsigned char)c));
        return s;
    }

    // Attribute names under which the configuration keeps enciphered secrets.
    bool IsSecretName(const std::string &name)
    {
        const std::string n = Lower(name);
        // The password words match anywhere in the name, "privatekey" only as the whole name.
        return n.find("pwd") != std::string::npos || n.find("password") != std::string::npos ||
               n == "privatekey";
    }

    // Upper- or lower-case hexadecimal of whole cipher blocks, as the stored strings are.
    bool LooksEnciphered(const char *v)
    {
        const size_t len = std::strlen(v);
        // One 16-byte block is 32 hex digits, so lengths 32 and 64 pass while 40 fails. Empty and
        // plain-text values drop out here and are never reported as foreign.
        if (len < 32 || len % 32)
            return false;
        for (size_t i = 0; i < len; ++i)
            if (!std::isxdigit((unsigned char)v[i]))
                return false;
        return true;
    }

    std::string Label(const std::string &file, const pugi::xml_node &node, const std::string &attr)
    {
        const std::string name = node.name();
        const pugi::xml_node parent = node.parent();
        // True only for a node exactly two levels below the root element, such as
        // /root/Device/D001: its parent is Device, then comes root, then the document node that
        // node.root() returns.
        const bool top = parent && parent.parent() && parent.parent().parent() == node.root();
        if (Lower(file) == "system.xml" && top && std::string(parent.name()) == "Device")
        {
            std::string cam = node.attribute("Name").as_string();
            if (cam.empty())
                cam = node.child("C000").attribute("Name").as_string();
            return "camera \"" + cam + "\" (" + name + ")";
        }
        if (Lower(file) == "system.xml" && top && std::string(parent.name()) == "User")
            return "user \"" + std::string(node.attribute("UID").as_string()) + "\"";
        std::string path;
        // Climbs and prepends each name, giving a path such as /root/A/B; the document node is no
        // element and ends the walk.
        for (pugi::xml_node n = node; n && n.type() == pugi::node_element; n = n.parent())
            path = "/" + std::string(n.name()) + path;
        return file + " " + path + " " + attr;
    }

    void Scan(const std::string &file, const pugi::xml_node &node, std::vector<std::string> &out)
    {
        for (const pugi::xml_attribute &a : node.attributes())
        {
            if (!IsSecretName(a.name()) || !LooksEnciphered(a.value()))
                continue;
            // An empty result is taken as the sign that the key does not fit.
            if (CWinAES_QX::s_F_sz_Decrypt(QString::fromLatin1(a.value())).isEmpty())
                out.push_back(Label(file, node, a.name()));
        }
        for (const pugi::xml_node &c : node.children())
            if (c.type() == pugi::node_element)
                Scan(file, c, out);
    }
}

std::vector<std::string> CSettingArchive::s_F_v_ForeignPasswords(const std::string &folder)
{
    std::vector<std::string> names = XmlFiles(folder), out;
    // Sorted because directory order is unspecified; the labels then come out in the same order on
    // each run.
    std::sort(names.begin(), names.end());
    for (const std::string &name : names)
    {
        pugi::xml_document doc;
        if (doc.load_file((folder + "/" + name).c_str()))
            Scan(name, doc.document_element(), out);
    }
    return out;
}

bool CSettingArchive::s_F_b_IsPlainXmlName(const std::string &name)
{
    if (name.empty() || name.size() > 200 || name[0] == '.' || !EndsWithXml(name))
        return false;
    // The bytes are compared unsigned so that UTF-8 bytes from 0x80 up pass; as signed chars they
    // would be negative and fall below 0x20.
    for (unsigned char c : name)
        if (c < 0x20 || c == '/' || c == '\\' || c == ':' || c == 0x7f)
            return false;
    return true;
}

int CSettingArchive::s_F_n_Pack(const std::string &archive, const std::string &folder)
{
    int err = 0;
    zip_t *z = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z)
        return -1;
    for (const std::string &name : XmlFiles(folder))
    {
        const std::string path = folder + "/" + name;
        // The source only names the file: libzip reads it during zip_close, so the file must still
        // be there then, and a read error surfaces as -3.
        zip_source_t *src = zip_source_file(z, path.c_str(), 0, -1);
        if (!src || zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0)
        {
            // zip_file_add takes over the source only when it succeeds; after a failure it still
            // belongs to this function.
            if (src)
                zip_source_free(src);
            zip_discard(z);
            std::remove(archive.c_str());
            return -2;
        }
    }
    if (zip_close(z) != 0)
    {
        // A failed zip_close leaves the handle open, so it has to be discarded to be released.
        zip_discard(z);
        std::remove(archive.c_str());
        return -3;
    }
    return 0;
}

int CSettingArchive::s_F_n_Unpack(const std::string &archive, const std::string &folder)
{
    int err = 0;
    zip_t *z = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!z)
        return -1;
    const zip_int64_t count = zip_get_num_entries(z, 0);
    // An archive without entries is refused: with an empty name list the removal at the end would
    // delete the whole configuration.
    if (count <= 0 || count > vs_nMaxEntries)
    {
        zip_discard(z);
        return -2;
    }
    TempDir tmp;
    // Placed inside the target folder so that the later renames stay on one file system, where
    // each replaces its file in one step.
    std::string pattern = folder + "/.import-XXXXXX";
    std::vector<char> tpl(pattern.begin(), pattern.end());
    tpl.push_back(0);
    if (!mkdtemp(tpl.data()))
    {
        zip_discard(z);
        return -3;
    }
    tmp.path = tpl.data();
    std::vector<std::string> names;
    unsigned long long total = 0;
    for (zip_int64_t i = 0; i < count; ++i)
    {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(z, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE))
        {
            zip_discard(z);
            return -4;
        }
        const std::string name = st.name;
        total += st.size;
        // A second entry of the same name would overwrite the first here and then make its rename
        // fail halfway through the replacement. Four entries of 16 MiB just reach the total cap;
        // one more byte is refused. The sum cannot wrap unnoticed, since a size big enough for
        // that already exceeds the entry cap.
        if (!s_F_b_IsPlainXmlName(name) || st.size > vs_nMaxEntry || total > vs_nMaxTotal ||
            std::find(names.begin(), names.end(), name) != names.end())
        {
            zip_discard(z);
            return -5;
        }
        // Allocated only after the declared size has passed the caps.
        std::vector<char> data(size_t(st.size));
        zip_file_t *zf = zip_fopen_index(z, zip_uint64_t(i), 0);
        if (!zf)
        {
            zip_discard(z);
            return -6;
        }
        const zip_int64_t got = data.empty() ? 0 : zip_fread(zf, data.data(), data.size());
        char extra;
        // Tries one byte beyond the declared size, so an entry that unpacks to more than it states
        // is refused.
        const bool more = zip_fread(zf, &extra, 1) > 0;
        zip_fclose(zf);
        if (got != zip_int64_t(data.size()) || more)
        {
            zip_discard(z);
            return -7;
        }
        pugi::xml_document doc;
        if (!doc.load_buffer(data.data(), data.size()) || !doc.document_element())
        {
            zip_discard(z);
            return -8;
        }
        FILE *f = std::fopen((tmp.path + "/" + name).c_str(), "wb");
        const bool ok = f && std::fwrite(data.data(), 1, data.size(), f) == data.size();
        // fclose comes before the test of ok, so the file is closed after a short write too, and
        // its own result catches buffered data that could not be written.
        if (!f || std::fclose(f) != 0 || !ok)
        {
            zip_discard(z);
            return -9;
        }
        names.push_back(name);
    }
    zip_discard(z);
    // The checked files replace the old ones; the archive's set is the new configuration.
    std::error_code ec;
    for (const std::string &name : names)
    {
        // From here on the folder changes. A failure at the third file leaves the first two new
        // and the rest old, so -10 is the one code that can mean a mixed set.
        fs::rename(tmp.path + "/" + name, folder + "/" + name, ec);
        if (ec)
            return -10;
    }
    // Runs after the renames, so no old file is dropped before the new set is in place. Names are
    // compared with case: "System.xml" goes when the archive holds "system.xml".
    for (const std::string &old : XmlFiles(folder))
        if (std::find(names.begin(), names.end(), old) == names.end())
            fs::remove(folder + "/" + old, ec);
    return 0;
}
