#include "lib/host/gtk/first_paint.h"

#include "lib/host/log.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <webkit2/webkit2.h>

namespace tavrin::gtk {
namespace {

// Should the page never say it has drawn (a page that failed to load, say), the view shows
// after this long all the same.
constexpr guint kLongestPictureMs = 15000;
// a window that does not draw (hidden at once, or a desktop that never maps it) waits no longer
constexpr guint kLongestFirstDrawMs = 250;

void setColour(cairo_t* cr, unsigned rgb, double alpha = 1) {
  cairo_set_source_rgba(cr, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0,
                        (rgb & 0xff) / 255.0, alpha);
}

void addStop(cairo_pattern_t* pattern, double offset, unsigned rgb, double alpha) {
  cairo_pattern_add_color_stop_rgba(pattern, offset, ((rgb >> 16) & 0xff) / 255.0,
                                    ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, alpha);
}

void roundedBox(cairo_t* cr, double x, double y, double side, double radius) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + side - radius, y + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, x + side - radius, y + side - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, x + radius, y + side - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// A box shadow's blur as the engine draws it: a Gaussian of half the blur radius as its
// deviation, here on an alpha mask, in two passes.
void blurMask(cairo_surface_t* mask, double deviation) {
  cairo_surface_flush(mask);
  const int width = cairo_image_surface_get_width(mask);
  const int height = cairo_image_surface_get_height(mask);
  const int stride = cairo_image_surface_get_stride(mask);
  unsigned char* data = cairo_image_surface_get_data(mask);
  const int reach = static_cast<int>(std::ceil(deviation * 3));
  std::vector<double> kernel(2 * reach + 1);
  double sum = 0;
  for (int i = -reach; i <= reach; ++i) {
    sum += kernel[i + reach] = std::exp(-(i * i) / (2 * deviation * deviation));
  }
  for (auto& weight : kernel) weight /= sum;
  std::vector<double> line(std::max(width, height));
  for (int pass = 0; pass < 2; ++pass) {
    const bool across = pass == 0;
    const int lines = across ? height : width;
    const int length = across ? width : height;
    for (int l = 0; l < lines; ++l) {
      auto at = [&](int i) -> unsigned char& {
        return across ? data[l * stride + i] : data[i * stride + l];
      };
      for (int i = 0; i < length; ++i) {
        double value = 0;
        for (int k = -reach; k <= reach; ++k) {
          const int j = i + k;
          if (j >= 0 && j < length) value += kernel[k + reach] * at(j);
        }
        line[i] = value;
      }
      for (int i = 0; i < length; ++i) at(i) = static_cast<unsigned char>(std::lround(line[i]));
    }
  }
  cairo_surface_mark_dirty(mask);
}

void drawBackdrop(cairo_t* cr, int width, int height, const FirstPaintLook& look) {
  setColour(cr, look.page);
  cairo_paint(cr);
  // the grid: a line at the start of each step, across and down
  setColour(cr, look.line, look.gridAlpha);
  for (int x = 0; x < width; x += look.gridStep) cairo_rectangle(cr, x, 0, 1, height);
  for (int y = 0; y < height; y += look.gridStep) cairo_rectangle(cr, 0, y, width, 1);
  cairo_fill(cr);
  // the vignette over it, an ellipse in the window's proportions
  cairo_pattern_t* vignette = cairo_pattern_create_radial(0, 0, 0, 0, 0, 1);
  addStop(vignette, look.vignetteClear, look.page, 0);
  addStop(vignette, 1, look.page, 1);
  cairo_pattern_set_extend(vignette, CAIRO_EXTEND_PAD);
  cairo_matrix_t toUnit;
  cairo_matrix_init_scale(&toUnit, 1 / (look.vignetteRadiusX * width),
                          1 / (look.vignetteRadiusY * height));
  cairo_matrix_translate(&toUnit, -look.vignetteCentreX * width, -look.vignetteCentreY * height);
  cairo_pattern_set_matrix(vignette, &toUnit);
  cairo_set_source(cr, vignette);
  cairo_paint(cr);
  cairo_pattern_destroy(vignette);
  // the accent line along the top
  cairo_pattern_t* accent = cairo_pattern_create_linear(0, 0, width, 0);
  addStop(accent, 0, look.accent, look.accentLineEnds);
  addStop(accent, 0.5, look.accent, 1);
  addStop(accent, 1, look.accent, look.accentLineEnds);
  cairo_set_source(cr, accent);
  cairo_rectangle(cr, 0, 0, width, look.accentLineHeight);
  cairo_fill(cr);
  cairo_pattern_destroy(accent);
}

void drawMark(cairo_t* cr, MarkPlace place, const FirstPaintLook& look) {
  const double side = look.markSide;
  // the glow: the box's shape blurred, in the accent
  const int margin = look.markGlow * 2;
  cairo_surface_t* glow = cairo_image_surface_create(CAIRO_FORMAT_A8, look.markSide + 2 * margin,
                                                     look.markSide + 2 * margin);
  cairo_t* glowCr = cairo_create(glow);
  roundedBox(glowCr, margin, margin, side, look.markRadius);
  cairo_set_source_rgba(glowCr, 0, 0, 0, 1);
  cairo_fill(glowCr);
  cairo_destroy(glowCr);
  blurMask(glow, look.markGlow / 2.0);
  setColour(cr, look.accent, look.markGlowAlpha);
  cairo_mask_surface(cr, glow, place.x - margin, place.y - margin);
  cairo_surface_destroy(glow);
  // the box, its border inside it
  roundedBox(cr, place.x, place.y, side, look.markRadius);
  setColour(cr, look.panel);
  cairo_fill(cr);
  roundedBox(cr, place.x + 0.5, place.y + 0.5, side - 1, look.markRadius - 0.5);
  setColour(cr, look.accent, look.markBorderAlpha);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  // Lucide's lock, in its 24 units: a body of 18 by 11 rounded by 2 at (3, 11), and the
  // shackle from (7, 11) up to a half circle of radius 5 about (12, 7) and down to (17, 11)
  cairo_save(cr);
  const double inset = (side - look.lockSize) / 2;
  cairo_translate(cr, place.x + inset, place.y + inset);
  cairo_scale(cr, look.lockSize / 24.0, look.lockSize / 24.0);
  cairo_new_sub_path(cr);
  cairo_arc(cr, 19, 13, 2, -M_PI / 2, 0);
  cairo_arc(cr, 19, 20, 2, 0, M_PI / 2);
  cairo_arc(cr, 5, 20, 2, M_PI / 2, M_PI);
  cairo_arc(cr, 5, 13, 2, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  cairo_move_to(cr, 7, 11);
  cairo_line_to(cr, 7, 7);
  cairo_arc(cr, 12, 7, 5, M_PI, 2 * M_PI);
  cairo_line_to(cr, 17, 11);
  cairo_restore(cr);
  setColour(cr, look.accent);
  cairo_set_line_width(cr, 2 * look.lockSize / 24.0);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
}

void drawScrollbar(cairo_t* cr, int width, int height, const FirstPaintLayout& layout,
                   const FirstPaintLook& look) {
  const double left = layout.viewportWidth;
  const double bar = width - left;
  setColour(cr, look.page);
  cairo_rectangle(cr, left, 0, bar, height);
  cairo_fill(cr);
  const double radius = std::min<double>(look.scrollbarRadius, bar / 2);
  const double bottom = layout.thumbLength;
  cairo_new_sub_path(cr);
  cairo_arc(cr, width - radius, radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, width - radius, bottom - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, left + radius, bottom - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, left + radius, radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  setColour(cr, look.line);
  cairo_fill(cr);
}

}  // namespace

FirstPaint::FirstPaint(const FirstPaintLook& look) : look_(look) {}

FirstPaint::~FirstPaint() {
  if (giveUpTimer_) g_source_remove(giveUpTimer_);
  if (afterDrawSource_) g_source_remove(afterDrawSource_);
  if (picture_) g_signal_handlers_disconnect_by_data(picture_.get(), this);
}

GtkWidget* FirstPaint::cover(GtkWidget* view) {
  view_ = retain(view);
  GtkWidget* overlay = gtk_overlay_new();
  GtkWidget* picture = gtk_drawing_area_new();
  picture_ = retain(picture);
  gtk_widget_set_hexpand(picture, TRUE);
  gtk_widget_set_vexpand(picture, TRUE);
  g_signal_connect(picture, "draw", G_CALLBACK(&FirstPaint::onDraw), this);
  gtk_container_add(GTK_CONTAINER(overlay), picture);
  // The view lies over the picture, clear until the page draws: its first frame shows the moment
  // it reaches the window, not once the page has said so and the picture has gone.
  webkit_web_view_get_background_color(WEBKIT_WEB_VIEW(view), &viewBackground_);
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), view);
  giveUpTimer_ = g_timeout_add(kLongestPictureMs, &FirstPaint::onGiveUp, this);
  return overlay;
}

void FirstPaint::pageDrawn(std::optional<double> pageMarkTop) {
  if (giveUpTimer_) {
    g_source_remove(giveUpTimer_);
    giveUpTimer_ = 0;
  }
  if (!picture_) return;
  if (pageMarkTop) {
    // the page's first frame is the launchpad before its vaults are read: the empty one
    const int width = gtk_widget_get_allocated_width(picture_.get());
    const int height = gtk_widget_get_allocated_height(picture_.get());
    const MarkPlace drawn =
        layOutFirstPaint(width, height, emptyLaunchpadHeight(width), look_).mark;
    logDebug("The first picture's mark was at %.1f, %.1f; the page's top at %.1f (%d x %d)",
             drawn.x, drawn.y, *pageMarkTop, width, height);
    if (std::abs(drawn.y - *pageMarkTop) > 0.5) {
      logWarning("The first picture's mark was %.1f px off the page's (%d x %d): the window jumped",
                 drawn.y - *pageMarkTop, width, height);
    }
  }
  // the picture stays beneath, drawing nothing: the overlay takes its size from it
  g_signal_handlers_disconnect_by_data(picture_.get(), this);
  gtk_widget_hide(picture_.get());
  picture_.reset();
  drawn_.reset();
  if (view_) {
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view_.get()), &viewBackground_);
    gtk_widget_grab_focus(view_.get());
  }
}

gboolean FirstPaint::onDraw(GtkWidget* area, cairo_t* cr, gpointer self) {
  return instance(self).draw(area, cr);
}

gboolean FirstPaint::draw(GtkWidget* area, cairo_t* cr) {
  const int width = gtk_widget_get_allocated_width(area);
  const int height = gtk_widget_get_allocated_height(area);
  if (!drawn_ || cairo_image_surface_get_width(drawn_.get()) != width ||
      cairo_image_surface_get_height(drawn_.get()) != height) {
    // the backdrop's gradients take the main loop 5 to 45 ms each time; a copy takes about one
    drawn_.reset(cairo_surface_create_similar_image(cairo_get_target(cr), CAIRO_FORMAT_RGB24, width,
                                                    height));
    cairo_t* picture = cairo_create(drawn_.get());
    const auto layout = layOutFirstPaint(width, height, emptyLaunchpadHeight(width), look_);
    if (layout.thumbLength > 0) drawScrollbar(picture, width, height, layout, look_);
    cairo_rectangle(picture, 0, 0, layout.viewportWidth, height);
    cairo_clip(picture);
    drawBackdrop(picture, layout.viewportWidth, height, look_);
    drawMark(picture, layout.mark, look_);
    cairo_destroy(picture);
  }
  cairo_set_source_surface(cr, drawn_.get(), 0, 0);
  cairo_paint(cr);
  if (!drawnOnce_) {
    drawnOnce_ = true;
    // after this frame has gone to the screen: the toolkit's redraw outranks an idle call
    if (afterFirstDraw_) {
      if (afterDrawSource_) g_source_remove(afterDrawSource_);
      afterDrawSource_ = g_idle_add(&FirstPaint::onAfterDraw, this);
    }
  }
  return TRUE;
}

void FirstPaint::afterFirstDraw(std::function<void()> then) {
  afterFirstDraw_ = std::move(then);
  if (afterDrawSource_) g_source_remove(afterDrawSource_);
  afterDrawSource_ = drawnOnce_ || !picture_
                         ? g_idle_add(&FirstPaint::onAfterDraw, this)
                         : g_timeout_add(kLongestFirstDrawMs, &FirstPaint::onAfterDraw, this);
}

gboolean FirstPaint::onAfterDraw(gpointer self) {
  instance(self).afterDraw();
  return G_SOURCE_REMOVE;
}

void FirstPaint::afterDraw() {
  afterDrawSource_ = 0;
  auto then = std::move(afterFirstDraw_);
  afterFirstDraw_ = nullptr;
  if (then) then();
}

gboolean FirstPaint::onGiveUp(gpointer self) {
  return instance(self).giveUp();
}

gboolean FirstPaint::giveUp() {
  giveUpTimer_ = 0;
  pageDrawn();
  return G_SOURCE_REMOVE;
}

}  // namespace tavrin::gtk
