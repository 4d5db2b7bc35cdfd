#include "base/CSFunc.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace
{
    // Parameter sets are small; anything beyond this is not needed to reach the size.
    constexpr int kMaxRbsp = 8192;
    // Sizes beyond this are not pictures any decoder of the suite takes.
    constexpr uint32_t kMaxSide = 16384;

    // MSB-first reader over a bounded buffer. Bits past the end read as 0 and mark the
    // read as overrun, so a truncated header can be told from a complete one.
    class BitReader
    {
    public:
        BitReader(const uint8_t *data, int bytes) : m_data(data), m_bits(int64_t(bytes) * 8) {}

        uint32_t U(int n)
        {
            uint32_t v = 0;
            for (int i = 0; i < n; ++i)
                v = (v << 1) | Bit();
            return v;
        }

        void Skip(int64_t n)
        {
            m_pos += n;
            if (m_pos > m_bits)
            {
                m_pos = m_bits;
                m_overrun = true;
            }
        }

        // ue(v); more than 31 leading zeros does not fit 32 bits and marks the read bad.
        uint32_t UE()
        {
            int zeros = 0;
            while (Bit() == 0)
            {
                if (m_overrun || ++zeros > 31)
                {
                    m_bad = true;
                    return 0;
                }
            }
            if (zeros == 0)
                return 0;
            return ((1u << zeros) - 1) + U(zeros);
        }

        int32_t SE()
        {
            uint32_t k = UE();
            return (k & 1) ? int32_t((k + 1) / 2) : -int32_t(k / 2);
        }

        bool Ok() const { return !m_overrun && !m_bad; }
        void Fail() { m_bad = true; }

    private:
        uint32_t Bit()
        {
            if (m_pos >= m_bits)
            {
                m_overrun = true;
                return 0;
            }
            uint32_t b = (m_data[m_pos >> 3] >> (7 - (m_pos & 7))) & 1;
            ++m_pos;
            return b;
        }

        const uint8_t *m_data;
        int64_t m_bits;
        int64_t m_pos = 0;
        bool m_overrun = false;
        bool m_bad = false;
    };

    // Copies NAL payload bytes with emulation prevention removed (00 00 03 -> 00 00).
    // Stops at a three-byte start code when stopAtStartCode is set. Returns the bytes written.
    int UnescapeNal(const uint8_t *src, int len, uint8_t *dst, int cap, bool stopAtStartCode)
    {
        int out = 0;
        int zeros = 0;
        for (int i = 0; i < len && out < cap; ++i)
        {
            uint8_t b = src[i];
            if (stopAtStartCode && zeros >= 2 && b == 1)
            {
                out -= 2; // the two zeros belong to the next start code
                break;
            }
            if (zeros >= 2 && b == 3)
            {
                zeros = 0;
                continue;
            }
            zeros = (b == 0) ? zeros + 1 : 0;
            dst[out++] = b;
        }
        return std::max(out, 0);
    }

    bool HasStartCode4(const uint8_t *data, int length)
    {
        return data && length > 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1;
    }

    // Profiles whose sequence parameter set carries the chroma, bit-depth and scaling fields.
    bool H264HighProfile(uint32_t profile)
    {
        switch (profile)
        {
        case 100: case 110: case 122: case 244: case 44: case 83: case 86:
        case 118: case 128: case 138: case 139: case 134: case 135: case 144:
            return true;
        default:
            return false;
        }
    }

    void SkipH264ScalingList(BitReader &br, int size)
    {
        int64_t last = 8, next = 8;
        for (int j = 0; j < size && br.Ok(); ++j)
        {
            if (next != 0)
            {
                // delta_scale lies in -128..127; anything else is not a parameter set.
                const int64_t delta = br.SE();
                if (delta < -128 || delta > 127)
                {
                    br.Fail();
                    return;
                }
                next = (last + delta + 256) % 256;
            }
            last = (next == 0) ? last : next;
        }
    }
}

void CSFunc::s_S_GetH264WH(unsigned char *data, int length, int &width, int &height)
{
    if (!HasStartCode4(data, length))
        return;
    if ((data[4] & 0x1F) != 7) // not a sequence parameter set
        return;

    uint8_t rbsp[kMaxRbsp];
    int n = UnescapeNal(data + 5, length - 5, rbsp, kMaxRbsp, true);
    BitReader br(rbsp, n);

    uint32_t profile = br.U(8);
    br.Skip(8); // constraint flags and reserved bits
    br.Skip(8); // level_idc
    br.UE();    // seq_parameter_set_id
    uint32_t chromaFormat = 1;
    if (H264HighProfile(profile))
    {
        chromaFormat = br.UE();
        if (chromaFormat > 3)
            return;
        if (chromaFormat == 3)
            br.Skip(1); // separate_colour_plane_flag
        br.UE();        // bit_depth_luma_minus8
        br.UE();        // bit_depth_chroma_minus8
        br.Skip(1);     // qpprime_y_zero_transform_bypass_flag
        if (br.U(1))    // seq_scaling_matrix_present_flag
        {
            int lists = (chromaFormat != 3) ? 8 : 12;
            for (int i = 0; i < lists && br.Ok(); ++i)
                if (br.U(1))
                    SkipH264ScalingList(br, i < 6 ? 16 : 64);
        }
    }
    br.UE(); // log2_max_frame_num_minus4
    uint32_t pocType = br.UE();
    if (pocType == 0)
    {
        br.UE();
    }
    else if (pocType == 1)
    {
        br.Skip(1);
        br.SE();
        br.SE();
        uint32_t cycle = br.UE();
        if (cycle > 255)
            return;
        for (uint32_t i = 0; i < cycle && br.Ok(); ++i)
            br.SE();
    }
    br.UE();    // max_num_ref_frames
    br.Skip(1); // gaps_in_frame_num_value_allowed_flag
    const uint64_t widthMbs = uint64_t(br.UE()) + 1;
    const uint64_t heightMapUnits = uint64_t(br.UE()) + 1;
    uint32_t frameMbsOnly = br.U(1);
    if (!frameMbsOnly)
        br.Skip(1); // mb_adaptive_frame_field_flag
    br.Skip(1);     // direct_8x8_inference_flag
    uint32_t cropL = 0, cropR = 0, cropT = 0, cropB = 0;
    if (br.U(1))
    {
        cropL = br.UE();
        cropR = br.UE();
        cropT = br.UE();
        cropB = br.UE();
    }
    // 64-bit steps, each checked: a field height is doubled for the frame.
    const uint64_t w = uint64_t(widthMbs) * 16;
    const uint64_t h = uint64_t(2 - frameMbsOnly) * heightMapUnits * 16;
    if (!br.Ok() || w > kMaxSide || h > kMaxSide)
        return;
    // Crop units follow the chroma sampling; 4:4:4 and monochrome crop by single samples.
    uint32_t unitX = (chromaFormat == 1 || chromaFormat == 2) ? 2 : 1;
    uint32_t unitY = ((chromaFormat == 1) ? 2 : 1) * (2 - frameMbsOnly);
    uint64_t cropW = uint64_t(cropL + uint64_t(cropR)) * unitX;
    uint64_t cropH = uint64_t(cropT + uint64_t(cropB)) * unitY;
    if (cropW >= w || cropH >= h)
        return;
    width = int(w - cropW);
    height = int(h - cropH);
}

void CSFunc::s_S_GetH265WH(unsigned char *data, int length, int &width, int &height)
{
    if (!HasStartCode4(data, length))
        return;
    if (((data[4] >> 1) & 0x3F) != 33) // not a sequence parameter set
        return;

    uint8_t rbsp[kMaxRbsp];
    int n = UnescapeNal(data + 4, length - 4, rbsp, kMaxRbsp, false);
    BitReader br(rbsp, n);

    br.Skip(16); // NAL header
    br.Skip(4);  // sps_video_parameter_set_id
    int subLayers = int(br.U(3));
    br.Skip(1); // sps_temporal_id_nesting_flag

    br.Skip(96); // general profile, tier and level
    bool profilePresent[8] = {};
    bool levelPresent[8] = {};
    for (int i = 0; i < subLayers; ++i)
    {
        profilePresent[i] = br.U(1);
        levelPresent[i] = br.U(1);
    }
    if (subLayers > 0)
        br.Skip(2 * (8 - subLayers));
    for (int i = 0; i < subLayers; ++i)
    {
        if (profilePresent[i])
            br.Skip(88);
        if (levelPresent[i])
            br.Skip(8);
    }

    br.UE(); // sps_seq_parameter_set_id
    uint32_t chromaFormat = br.UE();
    if (chromaFormat == 3)
        br.Skip(1); // separate_colour_plane_flag
    uint32_t w = br.UE();
    uint32_t h = br.UE();
    // The coded size is what a decoder must hold; the conformance window is left out.
    if (!br.Ok() || chromaFormat > 3 || w == 0 || h == 0 || w > kMaxSide || h > kMaxSide)
        return;
    width = int(w);
    height = int(h);
}

void CSFunc::s_S_GetMpg4WH(unsigned char *data, int length, int &width, int &height)
{
    if (!data || length < 1)
        return;
    int start = -1;
    for (int i = 0; i + 4 <= length; ++i)
    {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0x20)
        {
            start = i + 4;
            break;
        }
    }
    if (start < 0)
        return;

    BitReader br(data + start, length - start);
    br.Skip(1); // random_accessible_vol
    br.Skip(8); // video_object_type_indication
    if (br.U(1))
        br.Skip(4 + 3); // verid and priority
    if (br.U(4) == 15)
        br.Skip(8 + 8); // extended PAR
    if (br.U(1))        // vol_control_parameters
    {
        br.Skip(3);  // chroma_format, low_delay
        if (br.U(1)) // vbv_parameters
            br.Skip(79);
    }
    uint32_t shape = br.U(2);
    br.Skip(1);
    uint32_t resolution = br.U(16);
    br.Skip(1);
    if (br.U(1)) // fixed_vop_rate
    {
        // vop_time_increment takes the bits that count 0 .. resolution-1, at least one.
        int bits = 1;
        while (bits < 16 && (1u << bits) < resolution)
            ++bits;
        br.Skip(bits);
    }
    if (shape != 0)
        return;
    br.Skip(1);
    uint32_t w = br.U(13);
    br.Skip(1);
    uint32_t h = br.U(13);
    if (!br.Ok() || w == 0 || h == 0)
        return;
    width = int(w);
    height = int(h);
}

void CSFunc::s_S_GetJpegWH(unsigned char *data, int length, int &width, int &height)
{
    static const uint8_t kJfif[5] = {0x4A, 0x46, 0x49, 0x46, 0x00};
    if (!data || length < 11)
        return;
    if (data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF || data[3] != 0xE0 ||
        std::memcmp(data + 6, kJfif, sizeof kJfif) != 0)
        return;

    int pos = 4; // at the length of the APP0 segment
    // Every step moves forward by at least four bytes, so the walk ends within the data.
    while (pos + 2 <= length)
    {
        int segLen = (data[pos] << 8) | data[pos + 1];
        if (segLen < 2)
            return;
        pos += segLen;
        if (pos + 2 > length || data[pos] != 0xFF)
            return;
        uint8_t marker = data[pos + 1];
        pos += 2;
        if (marker == 0xC0)
        {
            // length(2) precision(1) height(2) width(2)
            if (pos + 7 > length)
                return;
            int h = (data[pos + 3] << 8) | data[pos + 4];
            int w = (data[pos + 5] << 8) | data[pos + 6];
            if (w == 0 || h == 0)
                return;
            width = w;
            height = h;
            return;
        }
    }
}
