/*
 * Turns a codec name and a size into frames in a video ring, with reference pictures to compare
 * the decoder's output against. Make encodes a clip, decodes it again for the reference and splits
 * it into units, while Load does only the splitting for a file that already exists. Start then
 * marks the ring with the codec, and Add hands over one unit per call. Unit k and reference
 * picture k belong together, which holds only while the clip has no reordered pictures.
 */
#pragma once

// Test clips made with the ffmpeg command line and fed into a video ring frame by frame.

#include "testkit/ClipKit.h"
#include "global/shm/CShmEncVideo_QX.h"
#include "global/shm/stDef_DecVideo.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace DecFeed
{
    // Units hold offsets into data rather than pointers, so a clip can be copied or moved without
    // breaking them.
    struct Clip
    {
        std::string codec; // the ring's codec text
        ClipKit::Kind kind = ClipKit::Kind::H264;
        int w = 0, h = 0;
        std::vector<uint8_t> data;
        std::vector<ClipKit::Unit> units;
        std::vector<uint8_t> ref; // I420 reference decode by the ffmpeg command line

        // False after a failed Make, which leaves no units. It also ensures that RefYV12 stays
        // inside ref for every k below Pictures().
        bool Ok() const { return !units.empty() && ref.size() >= Pictures() * PicBytes(); }
        // I420 has a full luma plane and two quarter-size chroma planes: 320 x 240 gives 76800 + 2
        // x 19200 = 115200.
        size_t PicBytes() const { return size_t(w) * h * 3 / 2; }
        size_t Pictures() const { return units.size(); }
        // Reference picture k in the decoder's layout (Y, V, U).
        std::vector<uint8_t> RefYV12(size_t k) const { return ClipKit::RefToYV12(ref.data() + k * PicBytes(), w, h, false); }

        // Looks at the bytes itself because Split never sets the key flag for MPEG-4. The loop
        // stops early enough for the byte after the type byte to be readable too.
        bool IsKey(size_t k) const
        {
            const ClipKit::Unit &u = units[k];
            const uint8_t *d = data.data() + u.offset;
            for (int i = 0; i + 4 < u.length; ++i)
            {
                if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1)
                    continue;
                const uint8_t b = d[i + 3];
                // The type is in the low five bits: 0x65 & 0x1F = 5, an IDR slice.
                if (kind == ClipKit::Kind::H264 && (b & 0x1F) == 5)
                    return true;
                // H.265 keeps the type one bit higher: 0x26 >> 1 = 19, inside the IRAP range
                // tested here.
                if (kind == ClipKit::Kind::H265 && ((b >> 1) & 0x3F) >= 16 && ((b >> 1) & 0x3F) <= 21)
                    return true;
                // The top two bits after the VOP start code give the coding type, 0 being intra:
                // 0x10 gives 0, 0x50 gives 1. The first VOP decides.
                if (kind == ClipKit::Kind::Mpeg4 && b == 0xB6)
                    return (d[i + 4] >> 6) == 0;
            }
            return false;
        }
    };

    // A clip of testsrc2 pictures, key frame every gop frames, no reordering.
    inline Clip Make(const std::string &dir, const std::string &codec, int w, int h, int frames, int gop)
    {
        Clip c;
        c.codec = codec;
        c.w = w;
        c.h = h;
        std::string enc, file;
        const std::string g = std::to_string(gop);
        if (codec == "H264")
        {
            c.kind = ClipKit::Kind::H264;
            // An equal minimum and maximum distance with scene cuts off puts key frames at exact
            // multiples of gop: with 10, pictures 0, 10, 20.
            enc = "-c:v libx264 -preset veryfast -bf 0 -g " + g + " -keyint_min " + g + " -sc_threshold 0 -f h264";
            file = "c.h264";
        }
        else if (codec == "H265")
        {
            c.kind = ClipKit::Kind::H265;
            enc = "-c:v libx265 -preset ultrafast -x265-params log-level=error:bframes=0:scenecut=0:keyint=" + g +
                  ":min-keyint=" + g + " -f hevc";
            file = "c.hevc";
        }
        else
        {
            // Any codec text other than the two above ends up here, and Load and FileOf choose the
            // same way.
            c.kind = ClipKit::Kind::Mpeg4;
            enc = "-c:v mpeg4 -bf 0 -g " + g + " -f m4v";
            file = "c.m4v";
        }
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        const std::string path = dir + "/" + size + file, ref = dir + "/" + size + file + ".yuv";
        // If encoding fails, decoding is not tried and the clip goes back without units.
        // Passthrough keeps ffmpeg from repeating or dropping pictures, which would shift the
        // reference against the units.
        if (!ClipKit::Ffmpeg("-f lavfi -i testsrc2=size=" + size + ":rate=25 -frames:v " + std::to_string(frames) +
                             " -pix_fmt yuv420p " + enc + " " + path) ||
            !ClipKit::Ffmpeg("-i " + path + " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p " + ref))
            return c;
        c.data = ClipKit::ReadFile(path);
        c.units = ClipKit::Split(c.data, c.kind);
        c.ref = ClipKit::ReadFile(ref);
        return c;
    }

    inline void SetCodec(CShmEncVideo &ring, const std::string &codec)
    {
        stDef_EncVideoInfo *info = ring.m_F_p_GetData();
        // At most 7 characters are taken, so the zeroed array keeps its terminator, and copying
        // all of it wipes a longer earlier text.
        char16_t text[8] = {};
        for (size_t i = 0; i < codec.size() && i < 7; ++i)
            text[i] = char16_t(codec[i]);
        std::memcpy(info->szCodec, text, sizeof text);
    }

    inline void Start(CShmEncVideo &ring, const std::string &codec)
    {
        SetCodec(ring, codec);
        ring.m_F_p_GetData()->nStatus = 2;
    }

    // Unit k of the clip at time tm; a key frame opens a GOP.
    inline bool Add(CShmEncVideo &ring, const Clip &c, size_t k, uint64_t tm)
    {
        const ClipKit::Unit &u = c.units[k];
        const bool key = c.IsKey(k);
        CShmEncVideo::stDef_AddFrame f;
        f.bNewGop = key;
        f.nFrameType = key ? 4 : 1;
        f.nWidth = c.w;
        f.nHeight = c.h;
        // Points into the clip's own data, which must stay alive during the call.
        f.pData = c.data.data() + u.offset;
        f.nLen = u.length;
        // These bytes are already part of nLen; this only says how many at the head are parameter
        // sets. For MPEG-4 it is 0, as Split counts none there.
        f.nKeyExtra = key ? u.paramLen : 0;
        f.nTm = tm;
        return ring.m_F_n_AddFrame(f);
    }

    // Raw bytes as a frame (bad input).
    inline bool AddBytes(CShmEncVideo &ring, const std::vector<uint8_t> &bytes, bool key, uint64_t tm)
    {
        // The bytes are not parsed: the caller decides whether they pass as a key frame, and the
        // size is fixed whatever they hold.
        CShmEncVideo::stDef_AddFrame f;
        f.bNewGop = key;
        f.nFrameType = key ? 4 : 1;
        f.nWidth = 320;
        f.nHeight = 240;
        f.pData = bytes.data();
        f.nLen = int(bytes.size());
        f.nTm = tm;
        return ring.m_F_n_AddFrame(f);
    }
}

namespace DecFeed
{
    // A clip file read back and cut into units (no reference).
    inline Clip Load(const std::string &path, const std::string &codec)
    {
        Clip c;
        c.codec = codec;
        c.kind = codec == "H264" ? ClipKit::Kind::H264 : codec == "H265" ? ClipKit::Kind::H265 : ClipKit::Kind::Mpeg4;
        c.data = ClipKit::ReadFile(path);
        c.units = ClipKit::Split(c.data, c.kind);
        // The size leads the file name (see FileOf).
        const size_t slash = path.find_last_of('/');
        // Reads the name only, so digits in the folder do not matter: 320x240c.h264 gives 320 and
        // 240. A name without a size leaves both at 0.
        std::sscanf(path.c_str() + (slash == std::string::npos ? 0 : slash + 1), "%dx%d", &c.w, &c.h);
        return c;
    }

    // Must build the same name as Make, so that a clip made earlier can be found and loaded.
    inline std::string FileOf(const std::string &dir, const std::string &codec, int w, int h)
    {
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        return dir + "/" + size + (codec == "H264" ? "c.h264" : codec == "H265" ? "c.hevc" : "c.m4v");
    }
}
