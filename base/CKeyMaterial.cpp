/*
 * Decides whether bytes or a file hold private keys or similar key material. Holds first tries the
 * direct tests for PEM text, known markers and DER structures; Base64Runs and Compressed then
 * unwrap a layer and pass the result back to Holds one level deeper. One Budget goes by reference
 * through the whole recursion and limits the inflated total. s_F_b_FileHolds gives small files
 * whole to s_F_b_Holds and streams larger ones through two Windows objects, and it answers true
 * when the file cannot be read. s_F_b_KeyName looks only at the path.
 */
#include "base/CKeyMaterial.h"

#include "base/CBase64.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
    using Bytes = std::basic_string_view<uint8_t>;

    // The outer bytes are depth 0 and Holds refuses depth 4, so a key under three layers is still
    // found and one under four is not.
    constexpr int kMaxDepth = 3; // compressed and Base64 layers looked into, in all
    constexpr size_t kMinBase64 = 60; // shortest run decoded: a 45-byte key (Ed25519 PKCS#8 is 48)

    // One DER element: tag, head length and content length; false when it does not fit.
    struct Tlv
    {
        uint8_t tag = 0;
        // head covers the tag and length bytes, len only the content, so the next element starts
        // head + len bytes further on.
        size_t head = 0, len = 0;
        const uint8_t *Content(const uint8_t *at) const { return at + head; }
    };

    bool ReadTlv(const uint8_t *p, size_t n, Tlv &t)
    {
        // Low tag bits all set announce a tag of several bytes, which the structures looked for
        // here do not use.
        if (n < 2 || (p[0] & 0x1F) == 0x1F)
            return false;
        t.tag = p[0];
        const uint8_t l = p[1];
        if (l < 0x80)
        {
            t.head = 2;
            t.len = l;
        }
        else
        {
            const size_t k = l & 0x7F;
            // k is the number of length bytes that follow. Zero would be the indefinite form,
            // which DER forbids. For 30 82 04 A4, k is 2, head is 4 and len is 0x04A4 = 1188.
            if (k == 0 || k > 4 || n < 2 + k)
                return false;
            size_t v = 0;
            for (size_t i = 0; i < k; ++i)
                v = (v << 8) | p[2 + i];
            t.head = 2 + k;
            t.len = v;
        }
        // Both branches have made sure that head is at most n, so the subtraction cannot wrap,
        // while a sum of head and len might on a 32-bit size_t.
        return t.len <= n - t.head;
    }

    // at points into the scanned bytes and owns nothing, so a Kid is valid only as long as they
    // are.
    struct Kid
    {
        Tlv t;
        const uint8_t *at = nullptr;
    };

    // The children of a constructed element; they must fill its content exactly.
    bool Children(const uint8_t *p, size_t n, std::vector<Kid> &out, size_t max)
    {
        out.clear();
        size_t at = 0;
        while (at < n)
        {
            Kid k;
            if (out.size() >= max || !ReadTlv(p + at, n - at, k.t))
                return false;
            k.at = p + at;
            out.push_back(k);
            // ReadTlv accepts no child that runs past n, so the loop can end only exactly at n or
            // with a refusal.
            at += k.t.head + k.t.len;
        }
        return true;
    }

    // In the short form the single content byte follows tag and length, at index 2: 02 01 00 is
    // the integer 0.
    bool SmallInt(const Kid &k, uint8_t v) { return k.t.tag == 0x02 && k.t.len == 1 && k.at[2] == v; }

    // A SEQUENCE whose first child is an OID starting with the given bytes (any OID for none).
    bool AlgorithmId(const Kid &k, std::string_view prefix = {})
    {
        if (k.t.tag != 0x30)
            return false;
        Tlv oid;
        const uint8_t *c = k.t.Content(k.at);
        if (!ReadTlv(c, k.t.len, oid) || oid.tag != 0x06 || oid.len == 0)
            return false;
        // The length is tested first so that memcmp stays inside the OID. Only the start is
        // compared, so longer OIDs under the prefix match too.
        return oid.len >= prefix.size() &&
               (prefix.empty() || std::memcmp(oid.Content(c), prefix.data(), prefix.size()) == 0);
    }

    // PKCS#5 and PKCS#12 password-based encryption, and PKCS#7 content types.
    constexpr std::string_view kPkcs5("\x2A\x86\x48\x86\xF7\x0D\x01\x05", 8);
    constexpr std::string_view kPkcs12Pbe("\x2A\x86\x48\x86\xF7\x0D\x01\x0C\x01", 9);
    constexpr std::string_view kPkcs7("\x2A\x86\x48\x86\xF7\x0D\x01\x07", 8);

    // Whether a private key (PKCS#1, DSA, PKCS#8 plain or encrypted, SEC1) or a PKCS#12
    // bundle starts here; at the start of a file a certificate counts too.
    bool DerKeyAt(const uint8_t *p, size_t n, bool fileStart, std::vector<Kid> &kids)
    {
        Tlv t;
        // The children must fill the sequence exactly, which rules out most chance 0x30 bytes
        // early. Bytes after the sequence do not matter, as the caller passes the whole rest of
        // the buffer.
        if (!ReadTlv(p, n, t) || t.tag != 0x30 || t.len < 8 || !Children(t.Content(p), t.len, kids, 12))
            return false;
        const size_t count = kids.size();
        // PKCS#1 has nine integers and the DSA form six, both starting with version 0. Asking for
        // one of at least 64 bytes (512 bits) keeps lists of small numbers out.
        if (count >= 6 && SmallInt(kids[0], 0) &&
            std::all_of(kids.begin(), kids.end(), [](const Kid &k) { return k.t.tag == 0x02; }) &&
            std::any_of(kids.begin(), kids.end(), [](const Kid &k) { return k.t.len >= 64; }))
            return true; // RSA or DSA
        // Version, algorithm and the key as an OCTET STRING. Optional attributes may follow, so
        // more than three children are accepted.
        if (count >= 3 && (SmallInt(kids[0], 0) || SmallInt(kids[0], 1)) && AlgorithmId(kids[1]) &&
            kids[2].t.tag == 0x04)
            return true; // PKCS#8
        // Version 1 and the bare key, 32 bytes on a 256-bit curve and 66 on a 521-bit one, then
        // optionally the curve (tag A0) and the public key (tag A1).
        if (count >= 3 && count <= 4 && SmallInt(kids[0], 1) && kids[1].t.tag == 0x04 && kids[1].t.len >= 16 &&
            kids[1].t.len <= 80 &&
            std::all_of(kids.begin() + 2, kids.end(), [](const Kid &k) { return k.t.tag == 0xA0 || k.t.tag == 0xA1; }))
            return true; // SEC1 EC key
        if (count == 2 && (AlgorithmId(kids[0], kPkcs5) || AlgorithmId(kids[0], kPkcs12Pbe)) && kids[1].t.tag == 0x04)
            return true; // encrypted PKCS#8
        // The second child is a PKCS#7 content element, not an algorithm, but it also is a
        // SEQUENCE that begins with an OID, so AlgorithmId can test it.
        if (count >= 2 && SmallInt(kids[0], 3) && AlgorithmId(kids[1], kPkcs7))
            return true; // PKCS#12
        // The last child is the signature, a BIT STRING. Deeper in the data this shape is ignored,
        // so a certificate embedded in a program is no hit by itself.
        if (fileStart && count == 3 && kids[0].t.tag == 0x30 && AlgorithmId(kids[1]) && kids[2].t.tag == 0x03)
            return true; // a certificate (or request) file
        return false;
    }

    bool DerAnywhere(Bytes b, bool fileStart)
    {
        std::vector<Kid> kids;
        // Matches the limit of 12 children in DerKeyAt, so one allocation serves the whole scan.
        kids.reserve(12);
        for (size_t i = 0; i + 2 <= b.size(); ++i)
        {
            // 0x30 is the SEQUENCE tag that each accepted structure starts with. After a miss the
            // scan moves on by one byte only, because a key may lie inside the sequence just
            // rejected.
            const void *hit = std::memchr(b.data() + i, 0x30, b.size() - i);
            if (!hit)
                break;
            i = size_t(static_cast<const uint8_t *>(hit) - b.data());
            if (DerKeyAt(b.data() + i, b.size() - i, fileStart && i == 0, kids))
                return true;
        }
        return false;
    }

    bool Contains(Bytes b, std::string_view what)
    {
        const std::string_view s(reinterpret_cast<const char *>(b.data()), b.size());
        return s.find(what) != std::string_view::npos;
    }

    // PEM armour: a private-key label anywhere; any label when the file starts with it.
    bool PemArmour(Bytes b, bool fileStart)
    {
        const std::string_view s(reinterpret_cast<const char *>(b.data()), b.size());
        constexpr std::string_view kBegin = "-----BEGIN ";
        // Offset of the first character after an optional UTF-8 byte order mark and white space,
        // so a file with blank lines before its armour still counts as starting with it.
        size_t lead = 0;
        if (s.compare(0, 3, "\xEF\xBB\xBF") == 0)
            lead = 3;
        while (lead < s.size() && std::isspace((unsigned char)s[lead]))
            ++lead;
        for (size_t at = s.find(kBegin); at != std::string_view::npos; at = s.find(kBegin, at + 1))
        {
            const size_t from = at + kBegin.size();
            const size_t end = s.find("-----", from);
            // No closing dashes, or a label too long to be one; a later BEGIN may still be real.
            if (end == std::string_view::npos || end - from > 80)
                continue;
            const std::string_view label = s.substr(from, end - from);
            // Searching inside the label also takes forms such as "RSA PRIVATE KEY" and "ENCRYPTED
            // PRIVATE KEY".
            if (label.find("PRIVATE KEY") != std::string_view::npos || label.find("PKCS12") != std::string_view::npos ||
                label.find("PKCS #12") != std::string_view::npos || (fileStart && at == lead))
                return true;
        }
        return false;
    }

    struct Budget
    {
        // Bytes inflated so far. Since the layers and members share the count, many small archives
        // cannot add up to more than one large one.
        size_t inflated = 0;
    };

    // Declared ahead because Base64Runs and Compressed call it, and it calls them.
    bool Holds(Bytes b, bool fileStart, int depth, Budget &budget);

    // Runs of Base64 (standard or URL alphabet) of some length, with line breaks and the
    // escapes "\n", "\r" and "\/" of script and JSON text inside them: each decoded at the
    // four character offsets and looked at.
    bool Base64Runs(Bytes b, int depth, Budget &budget)
    {
        // Built once on the first call; -1 marks bytes outside both alphabets.
        static const auto values = [] {
            std::array<int8_t, 256> t{};
            for (int c = 0; c < 256; ++c)
                t[size_t(c)] = int8_t(CBase64::s_F_n_SymbolValue((unsigned char)c, true));
            return t;
        }();
        // The values of the run between two offsets, escapes and line breaks left out.
        const auto decodeRun = [&](size_t from, size_t to) {
            std::vector<uint8_t> run;
            run.reserve(to - from);
            for (size_t i = from; i < to; ++i)
            {
                const int v = values[b[i]];
                if (v >= 0)
                    run.push_back(uint8_t(v));
                else if (b[i] == '\\' && i + 1 < to)
                {
                    if (b[i + 1] == '/')
                        run.push_back(63);
                    // Skips the letter after the backslash. Otherwise the "n" of an escaped line
                    // break would be decoded as a Base64 symbol and shift everything after it.
                    ++i;
                }
            }
            // Ordinary letters directly before the key join the run and spoil its grouping. Trying
            // four starts covers every alignment: with 5 stray characters, skip 1 fits, and the 3
            // wrong bytes that come first do no harm because the tests search at any position.
            for (size_t skip = 0; skip < 4; ++skip)
            {
                std::vector<uint8_t> out;
                out.reserve(run.size() * 3 / 4);
                uint32_t acc = 0;
                int bits = 0;
                for (size_t i = skip; i < run.size(); ++i)
                {
                    // Old bits fall off the top of acc. That is harmless, as at most 12 low bits
                    // are needed at a time.
                    acc = (acc << 6) | run[i];
                    bits += 6;
                    if (bits >= 8)
                    {
                        bits -= 8;
                        out.push_back(uint8_t(acc >> bits));
                    }
                }
                // fileStart is false, so a decoded certificate is no hit, only the forms accepted
                // anywhere.
                if (Holds(Bytes(out.data(), out.size()), false, depth + 1, budget))
                    return true;
            }
            return false;
        };
        // start is the offset where the run begins; count is its number of symbols, without the
        // line breaks and escapes between them.
        size_t start = 0, count = 0;
        for (size_t i = 0; i < b.size(); ++i)
        {
            const uint8_t c = b[i];
            if (values[c] >= 0)
            {
                ++count;
                continue;
            }
            if (c == '\r' || c == '\n')
                continue;
            if (c == '\\' && i + 1 < b.size() && (b[i + 1] == 'n' || b[i + 1] == 'r' || b[i + 1] == '/'))
            {
                // An escaped slash is one symbol, an escaped line break none.
                count += b[i + 1] == '/';
                ++i;
                continue;
            }
            // Some other character, such as "=", a quote or a space, ends the run. Short runs are
            // dropped undecoded, which spares the work for ordinary words.
            if (count >= kMinBase64 && decodeRun(start, i))
                return true;
            count = 0;
            start = i + 1;
        }
        // A run that reaches the end of the bytes has no closing character, so it is tested here.
        return count >= kMinBase64 && decodeRun(start, b.size());
    }

    // Inflates one deflate stream (gzip or raw) from the bytes, within the budget.
    std::vector<uint8_t> Inflate(Bytes b, int windowBits, Budget &budget)
    {
        std::vector<uint8_t> out;
        z_stream z{};
        if (inflateInit2(&z, windowBits) != Z_OK)
            return out;
        z.next_in = const_cast<Bytef *>(b.data());
        // avail_in is a 32-bit count, so larger input is cut to what it can express.
        z.avail_in = uInt(std::min<size_t>(b.size(), UINT32_MAX));
        uint8_t chunk[65536];
        for (;;)
        {
            if (budget.inflated >= CKeyMaterial::vs_nMaxInflated)
                break;
            z.next_out = chunk;
            z.avail_out = sizeof chunk;
            const int rc = inflate(&z, Z_NO_FLUSH);
            const size_t got = sizeof chunk - z.avail_out;
            // The last chunk is cut to what the budget still allows, so the total never exceeds
            // vs_nMaxInflated.
            const size_t keep = std::min(got, CKeyMaterial::vs_nMaxInflated - budget.inflated);
            out.insert(out.end(), chunk, chunk + keep);
            budget.inflated += keep;
            // Ends at the end of the stream, on an error or when nothing more comes out. What was
            // inflated before a defect is still returned and searched.
            if (rc != Z_OK || got == 0)
                break;
        }
        inflateEnd(&z);
        return out;
    }

    // Compressed members: a gzip stream at the start, deflated zip members anywhere. Only
    // private keys count inside them.
    bool Compressed(Bytes b, int depth, Budget &budget)
    {
        if (b.size() >= 3 && b[0] == 0x1F && b[1] == 0x8B && b[2] == 8)
        {
            // 15 is the largest window; adding 16 makes zlib expect a gzip header. The -15 used
            // for zip members means raw deflate without a header.
            const std::vector<uint8_t> out = Inflate(b, 15 + 16, budget);
            if (Holds(Bytes(out.data(), out.size()), false, depth + 1, budget))
                return true;
        }
        constexpr std::string_view kLocal("PK\x03\x04", 4);
        const std::string_view s(reinterpret_cast<const char *>(b.data()), b.size());
        for (size_t at = s.find(kLocal); at != std::string_view::npos; at = s.find(kLocal, at + 4))
        {
            // The fixed part of a local header is 30 bytes, which the field reads below rely on.
            if (at + 30 > b.size())
                break;
            const uint8_t *h = b.data() + at;
            const unsigned method = h[8] | (h[9] << 8);
            const size_t name = h[26] | (h[27] << 8), extra = h[28] | (h[29] << 8);
            // Name and extra field follow the fixed part: with an 8-byte name and no extra field,
            // the data starts 38 bytes after the signature.
            const size_t data = at + 30 + name + extra;
            // Stored members need no unpacking: their bytes lie open in b, and Holds has already
            // searched them there.
            if (method != 8 || data >= b.size())
                continue;
            // The member's size is not needed, as a deflate stream marks its own end.
            const std::vector<uint8_t> out = Inflate(b.substr(data), -15, budget);
            if (Holds(Bytes(out.data(), out.size()), false, depth + 1, budget))
                return true;
        }
        return false;
    }

    bool Holds(Bytes b, bool fileStart, int depth, Budget &budget)
    {
        if (b.empty() || depth > kMaxDepth)
            return false;
        // The length 15 makes the closing zero byte part of the marker; a view built from the
        // literal alone would stop before it. These direct tests run first because the later ones
        // decode and recurse.
        if (PemArmour(b, fileStart) || Contains(b, std::string_view("openssh-key-v1\0", 15)) ||
            Contains(b, "PuTTY-User-Key-File-") || DerAnywhere(b, fileStart))
            return true;
        if (Base64Runs(b, depth, budget))
            return true;
        return Compressed(b, depth, budget);
    }

    bool ReadAt(int fd, uint8_t *buf, size_t n, off_t at)
    {
        size_t have = 0;
        while (have < n)
        {
            const ssize_t r = pread(fd, buf + have, n - have, at + off_t(have));
            if (r < 0 && errno == EINTR)
                continue;
            // The end of the file before n bytes counts as a failure, so true means that the
            // buffer is full. pread leaves the descriptor's position alone.
            if (r <= 0)
                return false;
            have += size_t(r);
        }
        return true;
    }
}

namespace
{
    // A stream looked at in windows that overlap by more than any key is long.
    class Windows
    {
    public:
        Windows(bool fileStart, Budget &budget) : m_bFileStart(fileStart), m_budget(budget) {}
        // True once key material is found.
        bool Feed(const uint8_t *p, size_t n)
        {
            while (n > 0)
            {
                // Never zero here: a full buffer goes straight to Look, which either reports a hit
                // or cuts it down to the overlap.
                const size_t take = std::min(n, kWindow - m_buf.size());
                m_buf.insert(m_buf.end(), p, p + take);
                m_bFresh = true;
                p += take;
                n -= take;
                if (m_buf.size() == kWindow && Look())
                    return true;
            }
            return false;
        }
        // Call once after the last Feed, for the bytes that did not fill a window. Without fresh
        // bytes the buffer holds only overlap that has already been searched.
        bool Finish() { return m_bFresh && Look(); }

    private:
        // Windows of 8 MB that share 1 MB, so after the first each full one brings 7 MB of new
        // data.
        static constexpr size_t kWindow = size_t(8) << 20, kOverlap = size_t(1) << 20;
        bool Look()
        {
            const Bytes b(m_buf.data(), m_buf.size());
            // Only the first window can contain the start of the file; later ones begin in the
            // middle.
            const bool start = m_bFileStart && m_bFirst;
            m_bFirst = false;
            m_bFresh = false;
            // The tests of Holds without Compressed, since s_F_b_FileHolds inflates a large gzip
            // file as a stream and feeds the result to a window of its own.
            if (PemArmour(b, start) || Contains(b, std::string_view("openssh-key-v1\0", 15)) ||
                Contains(b, "PuTTY-User-Key-File-") || DerAnywhere(b, start) || Base64Runs(b, 0, m_budget))
                return true;
            // Keeps the tail, so that a key cut by the end of this window is whole in the next.
            if (m_buf.size() > kOverlap)
                m_buf.erase(m_buf.begin(), m_buf.end() - long(kOverlap));
            return false;
        }
        bool m_bFileStart;
        Budget &m_budget;
        std::vector<uint8_t> m_buf;
        bool m_bFirst = true, m_bFresh = false;
    };
}

bool CKeyMaterial::s_F_b_KeyName(const std::string &vl_sPath)
{
    static const char *const kExt[] = {"key", "pem", "crt", "cer", "der", "p12", "pfx", "p7b", "p8", "pk8", "csr",
                                       "jks", "ppk"};
    const size_t slash = vl_sPath.find_last_of("/\\");
    std::string name = vl_sPath.substr(slash == std::string::npos ? 0 : slash + 1);
    for (char &c : name)
        c = char(std::tolower((unsigned char)c));
    // Tests each part after a dot, not just the last, so "server.KEY.bak" matches through "key". A
    // plain "key" without a dot does not.
    for (size_t dot = name.find('.'); dot != std::string::npos;)
    {
        const size_t next = name.find('.', dot + 1);
        const std::string part = name.substr(dot + 1, next == std::string::npos ? std::string::npos : next - dot - 1);
        for (const char *e : kExt)
            if (part == e)
                return true;
        dot = next;
    }
    return false;
}

bool CKeyMaterial::s_F_b_Holds(const void *pl_pData, size_t vl_nSize)
{
    Budget budget;
    // Null and empty input hold nothing. The data counts as a file start, so a leading certificate
    // or PEM label of any kind is a hit.
    return pl_pData && Holds(Bytes(static_cast<const uint8_t *>(pl_pData), vl_nSize), true, 0, budget);
}

bool CKeyMaterial::s_F_b_FileHolds(int vl_fd)
{
    struct stat st{};
    // A file that cannot be examined is reported as holding keys, so true does not prove that one
    // was found.
    if (vl_fd < 0 || fstat(vl_fd, &st) != 0 || st.st_size < 0)
        return true;
    const size_t size = size_t(st.st_size);
    if (size <= vs_nWholeFile)
    {
        // A file that shrank after fstat makes ReadAt fail and so counts as a hit too.
        std::vector<uint8_t> all(size);
        return !ReadAt(vl_fd, all.data(), size, 0) || s_F_b_Holds(all.data(), size);
    }
    // Larger files in windows: the file's own bytes, and a gzip stream's inflated bytes.
    Budget budget;
    // The inflated window never counts as a file start, so a certificate in a gzip file is no hit.
    // Both windows draw on the same budget for nested layers.
    Windows raw(true, budget), inflated(false, budget);
    z_stream z{};
    bool gzip = false;
    std::vector<uint8_t> chunk(size_t(1) << 20), out(size_t(256) << 10);
    size_t inflatedTotal = 0;
    bool found = false;
    for (size_t at = 0; at < size && !found; at += chunk.size())
    {
        const size_t n = std::min(chunk.size(), size - at);
        if (!ReadAt(vl_fd, chunk.data(), n, off_t(at)))
        {
            found = true;
            break;
        }
        if (at == 0 && n >= 3 && chunk[0] == 0x1F && chunk[1] == 0x8B && chunk[2] == 8)
            gzip = inflateInit2(&z, 15 + 16) == Z_OK;
        found = raw.Feed(chunk.data(), n);
        if (gzip && !found)
        {
            // z keeps its state between chunks, so the stream continues where the previous chunk
            // ended.
            z.next_in = chunk.data();
            z.avail_in = uInt(n);
            int rc = Z_OK;
            // One input chunk can fill out many times. Once the total reaches
            // vs_nMaxStreamInflated this loop no longer runs, while the raw bytes are still
            // searched to the end.
            while (rc == Z_OK && inflatedTotal < vs_nMaxStreamInflated && !found)
            {
                z.next_out = out.data();
                z.avail_out = uInt(out.size());
                rc = inflate(&z, Z_NO_FLUSH);
                const size_t got = out.size() - z.avail_out;
                inflatedTotal += got;
                found = inflated.Feed(out.data(), got);
                if (got == 0)
                    break;
            }
            // Z_BUF_ERROR only says that this chunk is used up, so the stream stays open for the
            // next. The end of the stream or a real error closes it, and clearing gzip prevents a
            // second inflateEnd below.
            if (rc != Z_OK && rc != Z_BUF_ERROR)
            {
                inflateEnd(&z);
                gzip = false;
            }
        }
    }
    if (gzip)
        inflateEnd(&z);
    // Both windows may still hold bytes that never filled one, so they are searched before the
    // answer is false.
    return found || raw.Finish() || inflated.Finish();
}
