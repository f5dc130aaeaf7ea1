// Files dragged in from another program. WebKitGTK hands the page a drop with no files in
// it, so the host learns the dropped paths from the drag data, takes the drop itself, lends
// each file to the page under a one-time address and lets a script deliver them as an
// ordinary drop event; the page then reads each file from its address. Drags that start
// inside the page stay WebKit's own.
#pragma once

#include "lib/host/drop_tokens.h"
#include "lib/host/gtk/callback_target.h"
#include "lib/host/gtk/gobject_ptr.h"
#include "lib/page_origin.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::gtk {

class FileDrops final : public CallbackTarget<FileDrops> {
 public:
  explicit FileDrops(PageOrigin origin);
  ~FileDrops();

  // Follows the drags over `view`, which shows the page, and delivers the files dropped on it.
  void follow(WebKitWebView* view);

  // Answers a request for a one-time drop address (DropTokens::isDropPath) with the file lent
  // under it, once; an unknown, used or expired address, or a file gone since the drop, is not
  // found, which the page's delivery leaves out.
  void answer(WebKitURISchemeRequest* request, std::string_view path);

 private:
  static gboolean onDragMotion(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                               guint time, gpointer self);
  bool dragMotion(GdkDragContext* context);
  static void onDragDataReceived(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                 GtkSelectionData* data, guint info, guint time, gpointer self);
  void dragDataReceived(GdkDragContext* context, GtkSelectionData* data);
  static gboolean onDragDrop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                             gpointer self);
  bool dragDrop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time);
  void deliverDrop(GdkDragContext* context, double x, double y, guint time);
  static void onDropDelivered(GObject* view, GAsyncResult* result, gpointer pending);
  void dropDelivered(WebKitWebView* view, GAsyncResult* result,
                     const std::vector<std::string>& lent);

  PageOrigin origin_;
  GObjectPtr<WebKitWebView> view_;
  DropTokens tokens_;

  // The drag from another program over the view, if one is there.
  struct ExternalDrag {
    GObjectPtr<GdkDragContext> context;
    std::optional<std::vector<std::string>> uris;  // known once the data has arrived
    struct Drop {
      double x, y;
      guint time;
    };
    std::optional<Drop> pendingDrop;  // dropped before the data arrived
  };
  ExternalDrag drag_;
};

}  // namespace tavrin::gtk
