// Writes the pictures of the console's menu bar and of the system manager's tray menu into
// <program folder>/skin: plain signs (a tinted tile with a short mark) for the menus, the
// seven 32-pixel button faces, the logo and the login dialog's ground.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <cstdio>

namespace
{
    // One picture to draw: Sign paints it and main saves it under its file name.
    struct stDef_Sign
    {
        // Appended to the skin folder as Latin-1; the suffix also tells QImage::save which format
        // to write.
        const char *szFile;
        // UTF-8 text. An empty mark leaves a plain tile, and more than one character makes Sign
        // choose the smaller font.
        const char *szMark;
        // Written as 0xRRGGBB. QColor ignores the alpha byte of a QRgb, so the missing top byte
        // still gives an opaque tile: 0x3A7BD5 is 58, 123, 213.
        QRgb clr;
    };

    // 16-pixel menu pictures.
    const stDef_Sign vs_arrMenu[] = {
        {"one_division_menu_16.png", "1", 0x3A7BD5},        {"four_division_menu_16.png", "4", 0x3A7BD5},
        {"six_division_menu_16.png", "6", 0x3A7BD5},        {"nine_division_menu_16.png", "9", 0x3A7BD5},
        {"sixteen_division_menu_16.png", "16", 0x3A7BD5},   {"twentyfive_division_menu_16.png", "25", 0x3A7BD5},
        {"thirtytwo_division_menu_16.png", "32", 0x3A7BD5}, {"fourtynine_division_menu_16.png", "49", 0x3A7BD5},
        {"sixtyfour_division_menu_16.png", "64", 0x3A7BD5}, {"fullscreen_division_menu_16.png", "F", 0x2E8B57},
        {"autoswitch_division_menu_16.png", "A", 0x2E8B57}, {"system_settings_menu_16.png", "S", 0x707A88},
        {"alarm_settings_menu_16.png", "!", 0xD0482F},      {"server_setup_menu_16.png", "N", 0x707A88},
        {"log_viewer_menu_16.png", "L", 0x8A6D3B},          {"export_menu_16.png", "E", 0x5B8C2A},
        {"import_menu_16.png", "I", 0x5B8C2A},              {"emap_menu_16.png", "M", 0x2F8F9D},
        {"emp_show_menu_16.png", "M", 0x2F8F9D},            {"emp_setup_menu_16.png", "S", 0x2F8F9D},
        {"check_menu_16.png", "\u2713", 0x2E8B57},          {"uncheck_menu_16.png", "", 0xB0B0B0},
        {"schedule_moniror_menu_16.png", "R", 0xC28A00},    {"alarm_monitor_menu_16.png", "!", 0xC28A00},
        {"alarm_report_menu_16.png", "R", 0xD0482F},        {"mute_menu_16.png", "\u00D7", 0x707A88},
        {"unmute_menu_16.png", "\u266A", 0x3A7BD5},         {"two_way_audio_menu_16.png", "\u2194", 0x3A7BD5},
        {"mute_two_way_audio_menu_16.png", "\u00D7", 0xD0482F}, {"minimize_menu_16.png", "_", 0x707A88},
        {"restore_menu_16.png", "\u25A1", 0x707A88},        {"maximize_menu_16.png", "\u25A0", 0x707A88},
        {"login_menu_16.png", "\u2192", 0x2E8B57},          {"logout_menu_16.png", "\u2190", 0xC28A00},
        {"exit_menus_16.png", "\u00D7", 0xD0482F},          {"Logo_16.png", "V", 0xFF9600},
        {"power_start_menu_16.png", "\u25B6", 0x2E8B57},    {"player_menu_16.png", "P", 0x3A7BD5},
        // The live view's cell menu and the division group pane.
        {"camera_menu_16.png", "\u25C9", 0x3A7BD5},        {"division_menu_16.png", "\u25A6", 0x3A7BD5},
        {"snapshot_menu_16.png", "\u25CE", 0x2F8F9D},      {"remove_camera_display_menu_16.png", "\u00D7", 0xD0482F},
        {"reset_divition_default_menu_16.png", "\u21BA", 0x707A88}, {"uncheck1_menu_16.png", "", 0xB0B0B0},
        {"Ratio_menu_16.png", "\u25AD", 0x707A88},         {"FitWnd_menu_16.png", "\u2194", 0x707A88},
        {"KeepRario_menu_16.png", "\u25A3", 0x707A88},     {"Title_menu_16.png", "T", 0x8A6D3B},
        {"Name_menu_16.png", "N", 0x8A6D3B},               {"FPS_menu_16.png", "F", 0x8A6D3B},
        {"Bitrate_menu_16.png", "B", 0x8A6D3B},            {"Preset_menu_16.png", "P", 0xC28A00},
        {"AddGroup_menu_16.png", "+", 0x2E8B57},           {"GroupDivision_16.png", "\u25A6", 0x2E8B57},
        {"GroupManagement_16.png", "\u2261", 0x2E8B57},
        // Buttons of the set-up pages, the schedule and the log viewer.
        {"Add_16.png", "+", 0x2E8B57},                     {"Del_16.png", "\u00D7", 0xD0482F},
        {"Copy_16.png", "\u2750", 0x3A7BD5},               {"paste_16.png", "\u2193", 0x3A7BD5},
        {"arrow-up_16.png", "\u2191", 0x707A88},           {"arrow-down_16.png", "\u2193", 0x707A88},
        {"default_16.png", "\u21BA", 0x707A88},            {"start_16.png", "\u25B6", 0x2E8B57},
        {"search_data_16.png", "?", 0x2F8F9D},             {"export_16.png", "\u2197", 0x5B8C2A},
    };

    // 32-pixel button faces.
    const stDef_Sign vs_arrButton[] = {
        {"division_32.png", "\u25A6", 0x3A7BD5},     {"playback_normal_32.png", "\u25B6", 0x3A7BD5},
        {"setup_normal_32.png", "S", 0x707A88},     {"schedule_32.png", "\u25F7", 0xC28A00},
        {"monitor_normal_32.png", "M", 0x2E8B57},   {"audio_32.png", "\u266A", 0x3A7BD5},
        {"option_normal_32.png", "\u2261", 0x707A88},
    };

    // Draws the tile and then the mark over it, with each measure taken from the size, so that one
    // routine serves both tables.
    QImage Sign(int vl_nSize, const stDef_Sign &vl_sign)
    {
        QImage img(vl_nSize, vl_nSize, QImage::Format_ARGB32);
        // A new QImage holds undefined pixels; without this fill the margin and the corners would
        // show them.
        img.fill(Qt::transparent);
        QPainter dc(&img);
        dc.setRenderHint(QPainter::Antialiasing);
        // Without this the default pen would draw a dark outline round the tile.
        dc.setPen(Qt::NoPen);
        dc.setBrush(QColor(vl_sign.clr));
        // One sixteenth of the side. At 16 pixels m is 1, giving a 14-pixel tile with corners of
        // radius 3; at 32 it is 2, giving 28 and 6.
        const qreal m = vl_nSize / 16.0;
        dc.drawRoundedRect(QRectF(m, m, vl_nSize - 2 * m, vl_nSize - 2 * m), 3 * m, 3 * m);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setBold(true);
        // Converted before its length is taken: the tick is three bytes in UTF-8 but one QString
        // character, and counting bytes would give it the small font.
        const QString mark = QString::fromUtf8(vl_sign.szMark);
        // At 16 pixels a single mark gets int(11.2) = 11 and "16" gets 8; at 32 pixels a single
        // mark gets 22.
        font.setPixelSize(int(vl_nSize * (mark.size() > 1 ? 0.5 : 0.7)));
        dc.setFont(font);
        // Text is drawn with the pen, so under the NoPen set for the tile the mark would not
        // appear.
        dc.setPen(Qt::white);
        dc.drawText(QRectF(0, 0, vl_nSize, vl_nSize), Qt::AlignCenter, mark);
        return img;
    }

    // The login dialog's ground: a band with the product name above a light panel.
    QImage LoginGround()
    {
        // Needs no transparent fill, because the panel gradient below covers the whole image.
        QImage img(272, 258, QImage::Format_ARGB32);
        QPainter dc(&img);
        dc.setRenderHint(QPainter::Antialiasing);
        // Both points have x 0, so the colour changes from top to bottom only.
        QLinearGradient panel(0, 0, 0, img.height());
        panel.setColorAt(0, QColor(236, 239, 244));
        panel.setColorAt(1, QColor(214, 220, 230));
        dc.fillRect(img.rect(), panel);
        // Both points have y 0, so this one runs from left to right. It is painted after the panel
        // and replaces its top 62 rows.
        QLinearGradient band(0, 0, img.width(), 0);
        band.setColorAt(0, QColor(32, 48, 72));
        band.setColorAt(1, QColor(58, 123, 213));
        dc.fillRect(QRect(0, 0, img.width(), 62), band);
        // A three-pixel line, rows 62 to 64, directly under the band.
        dc.fillRect(QRect(0, 62, img.width(), 3), QColor(0xFF, 0x96, 0x00));
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setBold(true);
        font.setPixelSize(22);
        dc.setFont(font);
        dc.setPen(Qt::white);
        // The rectangle is as high as the band, so centring in it centres the name there, 16
        // pixels in from the left.
        dc.drawText(QRectF(16, 0, img.width() - 32, 62), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Velmorant"));
        return img;
    }

    // Draws the name alone on a transparent ground, so that whatever lies behind the logo shows
    // through. The orange is the one used for the line in LoginGround.
    QImage Logo()
    {
        QImage img(156, 42, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        QPainter dc(&img);
        dc.setRenderHint(QPainter::Antialiasing);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setBold(true);
        font.setPixelSize(20);
        dc.setFont(font);
        dc.setPen(QColor(0xFF, 0x96, 0x00));
        dc.drawText(QRectF(0, 0, 156, 42), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Velmorant"));
        return img;
    }
}

// Writes all the pictures and reports through the exit code: 0 when each was saved, 1 when at
// least one failed, 2 when no folder was given.
int main(int argc, char **argv)
{
    // Drawing text needs the application object for its fonts. It also removes Qt's own options
    // from argc and argv, so the count is checked only afterwards: with "-platform offscreen out",
    // argv[1] is "out".
    QGuiApplication app(argc, argv);
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s <program folder>\n", argv[0]);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/skin/");
    // Makes missing parent folders as well. The result is not looked at here; if the folder cannot
    // be made, the saves fail and the exit code becomes 1.
    QDir().mkpath(dir);
    // In the lines below save stands to the left of &&, so it runs even after a failure. With ok
    // first, one failed picture would skip all that follow.
    bool ok = true;
    for (const stDef_Sign &s : vs_arrMenu)
        ok = Sign(16, s).save(dir + QString::fromLatin1(s.szFile)) && ok;
    for (const stDef_Sign &s : vs_arrButton)
        ok = Sign(32, s).save(dir + QString::fromLatin1(s.szFile)) && ok;
    ok = Logo().save(dir + QStringLiteral("Logo.png")) && ok;
    ok = LoginGround().save(dir + QStringLiteral("login.png")) && ok;
    return ok ? 0 : 1;
}
