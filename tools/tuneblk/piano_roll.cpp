#include "tools/tuneblk/piano_roll.h"

#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "formats/file_signature.h"
#include "formats/replacing_file.h"
#include "tools/tuneblk/piano_roll_lanes.h"

namespace tuneblk {
namespace {

constexpr double kWidth = 1600;
constexpr double kLeft = 120;   // lane labels
constexpr double kRight = 30;
constexpr double kTop = 60;     // title
constexpr double kBottom = 60;  // time axis
constexpr double kLaneHeight = 56;

const char* const kDrumNames[5] = {"bass drum", "snare", "tom-tom", "cymbal", "hi-hat"};

struct Rgb {
    double r, g, b;
};
// One hue per lane, so neighbouring lanes are told apart at a glance.
constexpr std::array<Rgb, player::kFmVoices> kLaneColours = {{
    {0.12, 0.47, 0.71}, {1.00, 0.50, 0.05}, {0.17, 0.63, 0.17}, {0.84, 0.15, 0.16},
    {0.58, 0.40, 0.74}, {0.55, 0.34, 0.29}, {0.89, 0.47, 0.76}, {0.50, 0.50, 0.50},
    {0.74, 0.74, 0.13}, {0.09, 0.75, 0.81}, {0.30, 0.30, 0.60},
}};

// A step of 1, 2 or 5 times a power of ten that gives about eight ticks.
double tick_step(double span) {
    const double raw = span / 8;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * p >= raw) return m * p;
    return 10 * p;
}

std::string time_label(double t, double step) {
    char buf[32];
    if (step >= 1) std::snprintf(buf, sizeof buf, "%.0f", t);
    else if (step >= 0.1) std::snprintf(buf, sizeof buf, "%.1f", t);
    else std::snprintf(buf, sizeof buf, "%.2f", t);
    return buf;
}

// Text of an SVG picture, written as SVG <text> elements (searchable, selectable, scalable)
// instead of the glyph outlines cairo's SVG surface would draw.
struct SvgText {
    double x, y, angle_degrees, size, align;
    bool bold;
    double r, g, b;
    std::string text;
};
std::vector<SvgText>* g_svg_texts = nullptr;  // set while an SVG picture is drawn

void text(cairo_t* cr, double x, double y, const std::string& s, double align) {
    if (g_svg_texts) {
        cairo_matrix_t font;
        cairo_get_font_matrix(cr, &font);
        double r = 0, g = 0, b = 0, a = 1;
        cairo_pattern_get_rgba(cairo_get_source(cr), &r, &g, &b, &a);
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        double dx = x, dy = y;
        cairo_user_to_device(cr, &dx, &dy);
        const bool bold = cairo_toy_font_face_get_weight(cairo_get_font_face(cr)) == CAIRO_FONT_WEIGHT_BOLD;
        g_svg_texts->push_back(SvgText{dx, dy, std::atan2(m.yx, m.xx) * 180 / M_PI, font.xx, align, bold, r, g, b, s});
        return;
    }
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    cairo_move_to(cr, x - align * e.width - e.x_bearing, y);
    cairo_show_text(cr, s.c_str());
}

std::string xml_escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

std::string svg_text_elements(const std::vector<SvgText>& texts) {
    std::string out;
    char head[400];
    for (const SvgText& t : texts) {
        const char* anchor = t.align >= 0.75 ? "end" : t.align >= 0.25 ? "middle" : "start";
        std::snprintf(head, sizeof head,
                      "<text x=\"%.2f\" y=\"%.2f\" font-family=\"sans-serif\" font-size=\"%.1f\"%s "
                      "text-anchor=\"%s\" fill=\"rgb(%d,%d,%d)\"",
                      t.x, t.y, t.size, t.bold ? " font-weight=\"bold\"" : "", anchor, static_cast<int>(t.r * 255),
                      static_cast<int>(t.g * 255), static_cast<int>(t.b * 255));
        out += head;
        if (t.angle_degrees != 0) {
            std::snprintf(head, sizeof head, " transform=\"rotate(%.1f %.2f %.2f)\"", t.angle_degrees, t.x, t.y);
            out += head;
        }
        out += ">" + xml_escaped(t.text) + "</text>\n";
    }
    return out;
}

// Puts the text elements at the end of the SVG file cairo wrote, above everything drawn.
void add_svg_texts(const std::filesystem::path& path, const std::vector<SvgText>& texts) {
    std::string svg;
    {
        std::ifstream in(path, std::ios::binary);
        svg.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const auto end = svg.rfind("</svg>");
    if (end == std::string::npos) throw std::runtime_error(path.string() + ": cannot write: no SVG from cairo");
    svg.insert(end, svg_text_elements(texts));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << svg;
    out.flush();
    if (!out) throw std::runtime_error(path.string() + ": cannot write");
}

void draw(cairo_t* cr, const player::PlayedTune& tune, const std::string& title, double height) {
    const unsigned lanes = tune.percussive ? player::kFmVoices : 9;
    double span = tune.end;
    for (const auto& n : tune.notes) span = std::max(span, n.end);
    span = std::max(span, 1.0);
    const double plot_w = kWidth - kLeft - kRight;
    auto x_of = [&](double t) { return kLeft + t / span * plot_w; };

    // Each lane spans its own voice's pitches (at least an octave), so every melody keeps its shape.
    const auto ranges = lane_ranges(tune);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 20);
    cairo_set_source_rgb(cr, 0, 0, 0);
    text(cr, kWidth / 2, 34, title, 0.5);

    // Lanes with their labels; drum lanes carry the drum's name.
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 13);
    for (unsigned v = 0; v < lanes; ++v) {
        const double y = kTop + v * kLaneHeight;
        cairo_set_source_rgb(cr, v % 2 ? 0.97 : 0.93, v % 2 ? 0.97 : 0.93, v % 2 ? 0.97 : 0.94);
        cairo_rectangle(cr, kLeft, y, plot_w, kLaneHeight);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
        char label[48];
        std::snprintf(label, sizeof label, "voice %u", v);
        text(cr, kLeft - 8, y + kLaneHeight / 2, label, 1.0);
        // Below the number: the drum's name, or the pitch range the lane spans.
        // A lane without notes says nothing more.
        if (tune.percussive && v >= 6) std::snprintf(label, sizeof label, "%s", kDrumNames[v - 6]);
        else if (!ranges[v].used) label[0] = '\0';
        else std::snprintf(label, sizeof label, "notes %d-%d", ranges[v].low, ranges[v].high);
        cairo_set_source_rgb(cr, 0.45, 0.45, 0.45);
        cairo_set_font_size(cr, 10);
        if (label[0]) text(cr, kLeft - 8, y + kLaneHeight / 2 + 14, label, 1.0);
        cairo_set_font_size(cr, 13);
    }
    const double plot_bottom = kTop + lanes * kLaneHeight;

    // Time axis with grid lines.
    const double step = tick_step(span);
    cairo_set_line_width(cr, 1);
    for (double t = 0; t <= span + 1e-9; t += step) {
        const double x = std::round(x_of(t)) + 0.5;
        cairo_set_source_rgba(cr, 0, 0, 0, 0.12);
        cairo_move_to(cr, x, kTop);
        cairo_line_to(cr, x, plot_bottom);
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
        cairo_move_to(cr, x, plot_bottom);
        cairo_line_to(cr, x, plot_bottom + 5);
        cairo_stroke(cr);
        text(cr, x, plot_bottom + 20, time_label(t, step), 0.5);
    }
    text(cr, kLeft + plot_w / 2, plot_bottom + 44, "time (seconds)", 0.5);
    cairo_save(cr);
    cairo_translate(cr, 18, kTop + (plot_bottom - kTop) / 2);
    cairo_rotate(cr, -M_PI / 2);
    text(cr, 0, 0, "FM voices", 0.5);
    cairo_restore(cr);

    // Notes: a bar at the pitch within the voice's lane, darker when louder.
    for (const auto& n : tune.notes) {
        if (n.voice >= lanes) continue;
        const NoteBar bar = note_bar(ranges[n.voice], n.pitch, kTop + n.voice * kLaneHeight, kLaneHeight);
        const Rgb c = kLaneColours[n.voice];
        const double shade = 0.25 + 0.75 * std::clamp(n.level, 0.0, 1.0);
        cairo_set_source_rgba(cr, c.r, c.g, c.b, shade);
        const double x0 = x_of(n.start);
        cairo_rectangle(cr, x0, bar.top, std::max(1.0, x_of(n.end) - x0), bar.height);
        cairo_fill(cr);
    }
    // Drum hits: a diamond in the drum's lane.
    for (const auto& h : tune.hits) {
        if (h.voice >= lanes) continue;
        const Rgb c = kLaneColours[h.voice];
        const double x = x_of(h.time);
        const double y = kTop + h.voice * kLaneHeight + kLaneHeight / 2;
        cairo_set_source_rgba(cr, c.r * 0.7, c.g * 0.7, c.b * 0.7, 0.3 + 0.7 * std::clamp(h.level, 0.0, 1.0));
        cairo_move_to(cr, x, y - 7);
        cairo_line_to(cr, x + 4, y);
        cairo_line_to(cr, x, y + 7);
        cairo_line_to(cr, x - 4, y);
        cairo_close_path(cr);
        cairo_fill(cr);
    }

    // The tune's end.
    const double xe = x_of(tune.end);
    cairo_set_source_rgb(cr, 0.8, 0, 0);
    cairo_set_line_width(cr, 2);
    const double dash[] = {6, 4};
    cairo_set_dash(cr, dash, 2, 0);
    cairo_move_to(cr, xe, kTop - 6);
    cairo_line_to(cr, xe, plot_bottom);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
    char end_label[48];
    std::snprintf(end_label, sizeof end_label, "end %.2f s", tune.end);
    text(cr, xe, kTop - 10, end_label, xe > kWidth - 100 ? 1.0 : 0.5);

    cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
    cairo_set_font_size(cr, 11);
    text(cr, kLeft, height - 10,
         "height within a lane: pitch over the lane's MIDI note range (60 = middle C); shade: level; diamonds: drum hits",
         0);
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, kLeft + 0.5, kTop + 0.5, plot_w, plot_bottom - kTop);
    cairo_stroke(cr);
}

}  // namespace

bool plot_kind_for(const std::filesystem::path& path, PlotKind& kind) {
    const std::string ext = formats::lowercase_extension(path);
    if (ext == ".png") kind = PlotKind::png;
    else if (ext == ".svg") kind = PlotKind::svg;
    else return false;
    return true;
}

void write_piano_roll(const player::PlayedTune& tune, const std::string& title, const std::filesystem::path& path,
                      PlotKind kind) {
    const unsigned lanes = tune.percussive ? player::kFmVoices : 9;
    const double height = kTop + lanes * kLaneHeight + kBottom + 10;
    const std::string name = path.string();
    // The picture replaces a file of its name only once cairo has written all of it.
    formats::ReplacingFile file(path);
    const cairo_write_func_t put = [](void* closure, const unsigned char* data, unsigned int length) {
        return static_cast<formats::ReplacingFile*>(closure)->try_write(data, length) ? CAIRO_STATUS_SUCCESS
                                                                                 : CAIRO_STATUS_WRITE_ERROR;
    };
    cairo_surface_t* surface =
        kind == PlotKind::svg
            ? cairo_svg_surface_create_for_stream(put, &file, kWidth, height)
            : cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(kWidth), static_cast<int>(height));
    // In pixels, so the picture opens at the PNG's size (cairo's default unit, the point, is 4/3 px).
    if (kind == PlotKind::svg) cairo_svg_surface_set_document_unit(surface, CAIRO_SVG_UNIT_PX);
    cairo_t* cr = cairo_create(surface);
    std::vector<SvgText> texts;
    if (kind == PlotKind::svg) g_svg_texts = &texts;
    draw(cr, tune, title, height);
    g_svg_texts = nullptr;
    cairo_destroy(cr);
    cairo_status_t status = cairo_surface_status(surface);
    if (kind == PlotKind::png && status == CAIRO_STATUS_SUCCESS)
        status = cairo_surface_write_to_png_stream(surface, put, &file);
    cairo_surface_finish(surface);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    // A failed write's own reason is the file's; cairo's words are for its other faults.
    if (status == CAIRO_STATUS_WRITE_ERROR) file.commit();
    if (status != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error(name + ": cannot write: " + cairo_status_to_string(status));
    file.commit();
    if (kind == PlotKind::svg) add_svg_texts(path, texts);
}

}  // namespace tuneblk
