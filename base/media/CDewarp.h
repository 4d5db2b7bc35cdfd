#pragma once

#include "base/media/stDef_FishEye.h"

#include <cstddef>
#include <memory>

// Fisheye view geometry: the layouts (modes) with their views and cells, the lens model
// that maps a viewing direction into the circular picture, and the pan / tilt / zoom and
// matrix <-> angle operations on the shared view record.
//
// An object is also the dewarping renderer of one display window: it turns a square planar
// picture into the record's views as a BGRA picture with the cell overlay. The statics are
// defined in Kvl_Standard; the object members (construction, rendering) are defined in
// Kvl_GUI (gui/render/CDewarp_Render.cpp), so a headless program cannot make one.
class CDewarp
{
public:
    using stDef_FishEye = ::stDef_FishEye;

    enum emDef_Mode_Type
    {
        emDef_Mode_None = 0,
        emDef_Mode_1 = 1,
        emDef_Mode_1R3P = 2,
        emDef_Mode_1R5P = 3,
        emDef_Mode_1R8P = 4,
        emDef_Mode_1P = 5,
        emDef_Mode_4P = 6,
        emDef_Mode_9P = 7,
        emDef_Mode_Cylinder = 8,
        emDef_Mode_Panorama = 9,
        emDef_Mode_Count = 10,
    };
    enum emDef_Wnd_Type
    {
        emDef_Wnd_None = 0,
        emDef_Wnd_1, emDef_Wnd_2, emDef_Wnd_3, emDef_Wnd_4, emDef_Wnd_5,
        emDef_Wnd_6, emDef_Wnd_7, emDef_Wnd_8, emDef_Wnd_9,
    };
    enum emDef_View_Kind
    {
        emDef_Kind_Raw = 0,
        emDef_Kind_Perspective = 1,
        emDef_Kind_Cylinder = 2,
        emDef_Kind_Panorama0 = 3,   // panorama strip facing azimuth 0
        emDef_Kind_Panorama180 = 4, // panorama strip facing azimuth 180 degrees
    };

    // One view of a layout: its cell number and position as fractions of the output side.
    struct stDef_View
    {
        int vm_nCell;
        float vm_fLeft, vm_fRight, vm_fTop, vm_fBottom;
        emDef_View_Kind vm_kind;
    };

    static constexpr float vs_fZoomDefault = 0.75f;
    static constexpr float vs_fZoomMin = 0.3f;
    static constexpr float vs_fZoomMax = 1.2f;
    static constexpr int vs_nTexSide = 2048; // the source texture holding the circular picture

    // Views of a mode (0 for modes without views or out of range); pl_pViews may be null.
    static int s_F_n_GetViews(int vl_nMode, const stDef_View **pl_pViews);
    // The default matrix of a view of a mode; false when there is no such view.
    static bool s_F_b_DefaultMatrix(int vl_nMode, int vl_nView, XMFLOAT4X4 *pl_pMatrix);

    // Lens coefficients (a, b, c, d) for an output side of s pixels.
    static void s_S_LensCoef(int vl_nSide, double pl_coef[4]);
    // Point of the source texture (0..1) that a camera-frame direction lands on.
    static void s_S_SourcePoint(const double pl_dir[3], int vl_nSide, double &vl_fU, double &vl_fV);
    // Direction of the view-plane point (u, v) (-1..1) of a perspective view.
    static void s_S_ViewDirection(const XMFLOAT4X4 &vl_matrix, float vl_fZoom, double vl_fU,
                                  double vl_fV, double pl_dir[3]);
    // How many of the view's four corners fall outside the circular picture of side s.
    static int s_F_n_CornersOutside(const XMFLOAT4X4 &vl_matrix, float vl_fZoom, int vl_nSide);

    // Reset (all steps 0), or pan / tilt (radians) and zoom the selected view or all views.
    static void s_S_CalculateMatrix(stDef_FishEye *pl_pInfo, int vl_nSide, float vl_fPan,
                                    float vl_fTilt, float vl_fZoom);
    // Matrix <-> (yaw, pitch, roll).
    static void s_S_CodecMatrix(XMFLOAT4X4 *pl_pMatrix, float *pl_pAngles, bool vl_bToAngles);

    // -- the renderer (Kvl_GUI) --
    // Largest side accepted: larger pictures are refused, not cut.
    static constexpr int vs_nMaxSide = 8190;

    CDewarp();
    ~CDewarp();
    CDewarp(CDewarp &&vl_other) noexcept;
    CDewarp &operator=(CDewarp &&vl_other) noexcept;
    CDewarp(const CDewarp &) = delete;
    CDewarp &operator=(const CDewarp &) = delete;

    // Makes the renderer for the record's mode (2 to 9) and an even side of 2 to
    // vs_nMaxSide pixels; false (and empty) otherwise.
    bool m_F_b_Create(const stDef_FishEye *pl_pInfo, int vl_nSide);
    // Releases everything; mode and side become 0.
    void m_S_Destroy();
    // Renders the square planar picture (Y, then the two chroma planes in YV12 order: V at
    // side x side, U at side x side x 5 / 4) of vl_nSrcLen readable bytes. 0 ok; 1 when the
    // record's mode or the side differ from those made for (make again); 2 on bad arguments
    // (also a buffer shorter than side x side x 3 / 2) or when nothing was made.
    int m_F_n_Dewarping(const stDef_FishEye *pl_pInfo, int vl_nSide, const unsigned char *pl_pSrc,
                        size_t vl_nSrcLen);
    // The BGRA picture (side x side x 4, top row first) when true; otherwise its planar
    // form in the order given to m_F_n_Dewarping. Null before a successful m_F_b_Create.
    unsigned char *m_F_p_GetData(bool vl_bBgra);
    int m_F_n_GetMode() const;
    int m_F_n_GetSide() const;

private:
    struct stDef_Renderer;
    std::unique_ptr<stDef_Renderer> vm_pRender;
};
