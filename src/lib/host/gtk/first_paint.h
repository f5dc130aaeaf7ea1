// The host's picture of the launchpad (first_paint.h in host/ says what it holds), beneath the web
// view from the moment the window maps until the page says it has drawn its first frame. The view
// lies over it, clear until the page draws, so the page's first frame shows the moment it reaches
// the window, with the same backdrop and the mark at the same place; the view is mapped and sized
// the whole time, so the engine draws it as it would any visible one, and the pointer and the keys
// reach it as ever. Once the page has said so the picture draws nothing more and the view takes
// back its own background.
#pragma once

#include "lib/host/first_paint.h"
#include "lib/host/gtk/callback_target.h"
#include "lib/host/gtk/gobject_ptr.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>

namespace tavrin::gtk {

class FirstPaint final : public CallbackTarget<FirstPaint> {
 public:
  explicit FirstPaint(const FirstPaintLook& look);
  ~FirstPaint();

  // Puts `view` under the picture; the widget returned goes into the window in its place.
  GtkWidget* cover(GtkWidget* view);
  // The page has drawn its first frame, its mark's top at `pageMarkTop`: the picture goes, and
  // the view shows from now on. Also when the page cannot say so (its process ended, or it takes
  // far too long), so that the window never stays a picture.
  void pageDrawn(std::optional<double> pageMarkTop = std::nullopt);
  // Runs `then` once the picture is on the screen (or once it cannot be: no picture, or none
  // drawn within kLongestFirstDrawMs). Starting the page's process holds the main loop for 100 to
  // 350 ms while it spawns; started first, the window stayed blank that long.
  void afterFirstDraw(std::function<void()> then);

 private:
  static gboolean onAfterDraw(gpointer self);
  void afterDraw();
  static gboolean onDraw(GtkWidget* area, cairo_t* cr, gpointer self);
  gboolean draw(GtkWidget* area, cairo_t* cr);
  static gboolean onGiveUp(gpointer self);
  gboolean giveUp();

  struct SurfaceUnref {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
  };

  FirstPaintLook look_;
  // the picture as last drawn, at its size: the overlay draws it again whenever the view beneath
  // changes, and those redraws come while the page loads, on the thread that answers its requests
  std::unique_ptr<cairo_surface_t, SurfaceUnref> drawn_;
  GObjectPtr<GtkWidget> picture_;
  GObjectPtr<GtkWidget> view_;
  GdkRGBA viewBackground_{};  // the view's own, given back once the page has drawn
  guint giveUpTimer_ = 0;
  bool drawnOnce_ = false;
  std::function<void()> afterFirstDraw_;
  guint afterDrawSource_ = 0;
};

}  // namespace tavrin::gtk
