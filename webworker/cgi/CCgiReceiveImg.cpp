/*
 * Takes one uploaded picture from a multipart request and stores it in a folder of limited size.
 * s_F_s_Receive checks the declared length, gathers the whole body in memory and has
 * s_F_b_FindPart locate the picture as a byte range of it. Store then writes that range under a
 * new name, and Trim removes the oldest files. A failed step before the trimming ends the request
 * with an empty answer.
 */
#include "webworker/cgi/CCgiReceiveImg.h"

#include "base/CSFunc.h"
#include "base/net/CStdSocket.h"
#include "global/env/CAppEnv.h"
#include "webworker/CWebContext.h"
#include "webworker/cgi/CCgiShared.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
    std::string Lower(std::string s)
    {
        for (char &c : s)
            c = char(std::tolower((unsigned char)c));
        return s;
    }

    // The boundary parameter of the request's multipart Content-Type.
    std::string Boundary(const CHttpRequest::stDef_Head &head)
    {
        std::string type;
        if (!CHttpRequest::s_F_b_Header(head, "Content-Type", type))
            return {};
        // The search runs on a lower-case copy because parameter names ignore case, but the value
        // is cut from the original, since a boundary is case-sensitive. Lowering keeps the byte
        // count, so the position fits both texts.
        const size_t at = Lower(type).find("boundary=");
        if (at == std::string::npos)
            return {};
        std::string b = type.substr(at + 9);
        const size_t semi = b.find(';');
        if (semi != std::string::npos)
            b.resize(semi);
        if (b.size() >= 2 && b.front() == '"' && b.back() == '"')
            b = b.substr(1, b.size() - 2);
        while (!b.empty() && (b.back() == ' ' || b.back() == '\t'))
            b.pop_back();
        return b.size() <= 200 ? b : std::string();
    }

    // Keeps the folder's newest pictures only.
    void Trim(const std::string &dir, int keep)
    {
        std::vector<std::pair<fs::file_time_type, fs::path>> files;
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        {
            std::error_code e2;
            if (it->is_regular_file(e2))
                files.emplace_back(it->last_write_time(e2), it->path());
        }
        if (int(files.size()) <= keep)
            return;
        // Pairs sort by write time first and by path when times are equal, so the oldest come
        // first. With 203 files and 200 to keep, the loop removes indexes 0, 1 and 2.
        std::sort(files.begin(), files.end());
        for (size_t i = 0; i + size_t(keep) < files.size(); ++i)
            fs::remove(files[i].second, ec);
    }

    // Writes a new file of a unique time-made name; the name, or empty.
    std::string Store(const std::string &dir, const std::string &ext, const char *data, size_t n)
    {
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &tm);
        for (int i = 0; i < 1000; ++i)
        {
            const std::string name = std::string(stamp) + (i ? "_" + std::to_string(i) : "") + "." + ext;
            const std::string path = dir + "/" + name;
            // O_EXCL makes the test for an existing name and the creation one step, so two uploads
            // in the same second cannot share a file. The loser gets EEXIST and tries the next
            // name: the plain stamp, then "_1", "_2" and so on up to "_999".
            const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0)
            {
                if (errno == EEXIST)
                    continue;
                return {};
            }
            size_t done = 0;
            while (done < n)
            {
                const ssize_t w = write(fd, data + done, n - done);
                if (w <= 0)
                    break;
                done += size_t(w);
            }
            // close stands first so that it runs even after a short write; a file that is
            // incomplete or fails to close is removed again.
            const bool ok = close(fd) == 0 && done == n;
            if (!ok)
            {
                unlink(path.c_str());
                return {};
            }
            return name;
        }
        return {};
    }
}

bool CCgiReceiveImg::s_F_b_FindPart(const std::string &body, const std::string &boundary, stDef_Part &part)
{
    if (boundary.empty())
        return false;
    const std::string delim = "--" + boundary;
    size_t at = 0;
    while ((at = body.find(delim, at)) != std::string::npos)
    {
        // The 2 skips the CR LF after the delimiter. With boundary "XY" the delimiter "--XY" has 4
        // bytes, so a delimiter at 0 puts the part's header at 6. The closing "--XY--" has "--"
        // where the CR LF is required, which ends the search with false.
        const size_t headStart = at + delim.size() + 2;
        const size_t headEnd = body.find("\r\n\r\n", headStart);
        if (headEnd == std::string::npos || body.compare(at + delim.size(), 2, "\r\n") != 0)
            return false;
        const std::string head = body.substr(headStart, headEnd - headStart);
        const size_t dataAt = headEnd + 4;
        const size_t next = body.find("\r\n" + delim, dataAt);
        if (next == std::string::npos)
            return false;
        const std::string lower = Lower(head);
        const size_t disp = lower.find("content-disposition:");
        // Header names are matched in the lower-case copy and the field name in the original, at
        // offsets valid in both. Once this field is found, a missing or other picture type fails
        // the call without a look at later parts.
        if (disp != std::string::npos && head.find("name=\"fileToUpload\"", disp) != std::string::npos)
        {
            const size_t type = lower.find("content-type:", disp);
            if (type == std::string::npos)
                return false;
            const size_t img = lower.find("image/", type);
            const size_t eol = lower.find("\r\n", type);
            if (img == std::string::npos || (eol != std::string::npos && img > eol))
                return false;
            const std::string word = lower.substr(img + 6, (eol == std::string::npos ? lower.size() : eol) - img - 6);
            // Compares the start of the word only, so "jpeg; q=1" still counts as jpeg, while
            // "jpg" does not match.
            auto is = [&](const char *w) { return word.compare(0, std::strlen(w), w) == 0; };
            if (is("jpeg"))
                part.sExt = "jpg";
            else if (is("png"))
                part.sExt = "png";
            else if (is("bmp"))
                part.sExt = "bmp";
            else
                return false;
            part.nDataAt = dataAt;
            part.nDataEnd = next;
            return true;
        }
        // Steps over the CR LF, so the next round starts exactly on the delimiter that closed this
        // part.
        at = next + 2;
    }
    return false;
}

std::string CCgiReceiveImg::s_F_s_Receive(CWebContext &ctx)
{
    // strnlen bounds the text by the buffer in case it holds no zero byte. The field name must
    // already be in these first bytes, ahead of any zero byte, or the request is dropped before
    // more is read.
    const std::string text(ctx.vBuffer.data(), strnlen(ctx.vBuffer.data(), ctx.vBuffer.size()));
    if (text.find("fileToUpload") == std::string::npos)
        return {};
    std::string lengthText;
    if (!CHttpRequest::s_F_b_Header(ctx.stHead, "Content-Length", lengthText))
        return {};
    const long long length = CHttpRequest::s_F_n_ContentLength(ctx.stHead);
    if (length <= 0 || length > vs_nMaxBody)
        return {};
    // The body: what the request read took, then the rest from the connection.
    std::string body;
    const size_t headLen = ctx.stHead.nHeadLen;
    // nReceived counts the head too. With a head of 400 bytes, 2048 received and a length of 5000,
    // 1648 bytes are copied here and the loop below fetches the other 3352. The minimum cuts off
    // bytes beyond the declared length.
    if (size_t(ctx.nReceived) > headLen)
        body.assign(ctx.vBuffer.data() + headLen, std::min<size_t>(size_t(ctx.nReceived) - headLen, size_t(length)));
    char piece[2048];
    while ((long long)body.size() < length)
    {
        const long want = long(std::min<long long>(sizeof piece, length - (long long)body.size()));
        const long n = CCgiShared::s_F_n_ReceiveSome(ctx, piece, want, 10000);
        if (n <= 0)
            break;
        body.append(piece, size_t(n));
    }
    if ((long long)body.size() < length)
    {
        CSFunc::s_S_Debug("ReceiveImgFromWeb: body shorter than its length");
        return {};
    }
    stDef_Part part;
    if (!s_F_b_FindPart(body, Boundary(ctx.stHead), part))
        return {};
    std::string dir = CAppEnv::vs_objEnv.m_F_s_GetApFolder().toStdString() + "www/ImgTmp";
    std::error_code ec;
    // create_directories returns false for a folder that already exists, hence the test before it.
    if (!fs::is_directory(dir, ec) && !fs::create_directories(dir, ec))
        return {};
    const std::string name = Store(dir, part.sExt, body.data() + part.nDataAt, part.nDataEnd - part.nDataAt);
    if (name.empty())
        return {};
    Trim(dir, vs_nKeepFiles);
    return "Save Successful&" + name;
}
