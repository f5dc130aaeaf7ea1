/*
 * Takes files dragged in from another program and hands them to the page. dragMotion records an
 * external drag that offers a URI list. dragDataReceived stores its URIs. dragDrop then does one
 * of three things: gives a drop naming no local file back to WebKit, delivers at once, or asks for
 * the data and delivers when it arrives. deliverDrop lends each regular file under a token and
 * calls the page's delivery script. Its completion forgets the tokens, and answer serves each
 * token's file once. drag_ is the one state these share, and it is reset after every drop.
 */
#include "lib/host/gtk/file_drops.h"

#include "lib/host/drop_delivery.h"
#include "lib/host/gtk/scheme_answer.h"
#include "lib/host/log.h"

#include <sys/stat.h>

#include <memory>
#include <utility>

namespace tavrin::gtk {
namespace {

constexpr char kUriList[] = "text/uri-list";

// A drag whose source widget is not in this process came from another program.
bool isExternal(GdkDragContext* context) {
  return gtk_drag_get_source_widget(context) == nullptr;
}

// Walks the targets the drag offers, looking for the interned text/uri-list atom.
bool offersUris(GdkDragContext* context) {
  const GdkAtom uriList = gdk_atom_intern_static_string(kUriList);
  for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == uriList) return true;
  }
  return false;
}

// What the page's File object reports as its type: empty when the system cannot tell, as in
// a browser, so the page's own inference by extension applies.
std::string mimeTypeFor(const char* path) {
  gboolean uncertain = FALSE;
  const GCharPtr contentType(g_content_type_guess(path, nullptr, 0, &uncertain));
  if (!contentType || uncertain) return {};
  const GCharPtr mime(g_content_type_get_mime_type(contentType.get()));
  // A generic binary type is reported as unknown, the same as an uncertain guess.
  if (!mime || g_strcmp0(mime.get(), "application/octet-stream") == 0) return {};
  return mime.get();
}

bool namesLocalFiles(const std::vector<std::string>& uris) {
  for (const auto& uri : uris) {
    if (const GCharPtr path{g_filename_from_uri(uri.c_str(), nullptr, nullptr)}) return true;
  }
  return false;
}

// Carries the FileDrops and its lent tokens through the asynchronous script call. It is allocated
// in deliverDrop and freed in onDropDelivered.
struct PendingDelivery {
  gpointer drops;
  std::vector<std::string> lent;
};

}  // namespace

FileDrops::FileDrops(PageOrigin origin) : origin_(std::move(origin)) {}

FileDrops::~FileDrops() {
  // Without this, the view's signals could still call into a destroyed object.
  if (view_) g_signal_handlers_disconnect_by_data(view_.get(), this);
}

void FileDrops::follow(WebKitWebView* view) {
  view_ = retain(view);
  g_signal_connect(view, "drag-motion", G_CALLBACK(&FileDrops::onDragMotion), this);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(&FileDrops::onDragDataReceived), this);
  g_signal_connect(view, "drag-drop", G_CALLBACK(&FileDrops::onDragDrop), this);
}

gboolean FileDrops::onDragMotion(GtkWidget*, GdkDragContext* context, gint, gint, guint,
                                 gpointer self) {
  return instance(self).dragMotion(context);
}

bool FileDrops::dragMotion(GdkDragContext* context) {
  // Motion events repeat for one drag, so state is replaced only when a new external context
  // appears. This keeps any data already received for the current drag.
  if (isExternal(context) && offersUris(context) && drag_.context.get() != context) {
    drag_ = ExternalDrag{retain(context), std::nullopt, std::nullopt};
  }
  return false;  // WebKit goes on to show the drag to the page
}

void FileDrops::onDragDataReceived(GtkWidget*, GdkDragContext* context, gint, gint,
                                   GtkSelectionData* data, guint, guint, gpointer self) {
  instance(self).dragDataReceived(context, data);
}

void FileDrops::dragDataReceived(GdkDragContext* context, GtkSelectionData* data) {
  // Data for another drag, or a second copy for this one, is ignored.
  if (drag_.context.get() != context || drag_.uris) return;
  if (gtk_selection_data_get_target(data) != gdk_atom_intern_static_string(kUriList)) return;
  std::vector<std::string> uris;
  if (const GStrvPtr list{gtk_selection_data_get_uris(data)}) {
    for (gchar** uri = list.get(); *uri; ++uri) uris.emplace_back(*uri);
  }
  drag_.uris = std::move(uris);
  // The drop came first and is waiting, so it finishes now at the point it recorded.
  if (const auto drop = drag_.pendingDrop) deliverDrop(context, drop->x, drop->y, drop->time);
}

gboolean FileDrops::onDragDrop(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                               guint time, gpointer self) {
  return instance(self).dragDrop(widget, context, x, y, time);
}

bool FileDrops::dragDrop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time) {
  if (drag_.context.get() != context) return false;
  if (drag_.uris && !namesLocalFiles(*drag_.uris)) {
    // a link or text dragged from a browser: WebKit's own drop handles it (the navigation
    // lock keeps the page in place)
    drag_ = ExternalDrag{};
    return false;
  }
  if (drag_.uris) {
    deliverDrop(context, x, y, time);
  } else {
    // dropped before the data came: ask for it and finish when it arrives
    drag_.pendingDrop = ExternalDrag::Drop{static_cast<double>(x), static_cast<double>(y), time};
    // The answer arrives as drag-data-received, which calls deliverDrop with the stored point.
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriList), time);
  }
  return true;  // WebKit does not perform this drop: it would carry no files
}

void FileDrops::deliverDrop(GdkDragContext* context, double x, double y, guint time) {
  // The URIs are moved out and drag_ is cleared before any work, so the next drag starts empty.
  const auto uris = std::move(*drag_.uris);
  drag_ = ExternalDrag{};

  std::vector<DroppedFile> files;
  std::vector<std::string> lent;
  for (const auto& uri : uris) {
    const GCharPtr path(g_filename_from_uri(uri.c_str(), nullptr, nullptr));
    struct stat info {};
    // Leaves out URIs with no local path, paths that cannot be stat'ed, and anything that is not a
    // regular file, such as a folder.
    if (!path || stat(path.get(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    const auto token = tokens_.lend(path.get());
    if (!token) {
      logWarning("A dropped file was not passed on: the system's random source failed");
      continue;
    }
    const GCharPtr name(g_filename_display_basename(path.get()));
    const std::int64_t modified =
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    files.push_back(DroppedFile{origin_.url(std::string(DropTokens::kPathPrefix) + *token),
                                name.get(), mimeTypeFor(path.get()), modified,
                                static_cast<std::int64_t>(info.st_size)});
    lent.push_back(*token);
  }
  // The drop counts as a success only if at least one file was lent, and the source is never asked
  // to delete anything.
  gtk_drag_finish(context, files.empty() ? FALSE : TRUE, FALSE, time);
  if (files.empty()) return;

  // the drop point in CSS pixels
  const double zoom = webkit_web_view_get_zoom_level(view_.get());
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "entries", "s", dropEntriesJson(files).c_str());
  // Window pixels become CSS pixels. At zoom 1.5, x 300 becomes 200; a zoom of zero or less leaves
  // x as it is.
  g_variant_dict_insert(&arguments, "x", "d", zoom > 0 ? x / zoom : x);
  g_variant_dict_insert(&arguments, "y", "d", zoom > 0 ? y / zoom : y);
  webkit_web_view_call_async_javascript_function(
      view_.get(), kDeliverDropScript.data(), static_cast<gssize>(kDeliverDropScript.size()),
      g_variant_dict_end(&arguments), nullptr, nullptr, nullptr, &FileDrops::onDropDelivered,
      new PendingDelivery{this, std::move(lent)});
}

void FileDrops::onDropDelivered(GObject* view, GAsyncResult* result, gpointer pending) {
  g_assert(pending != nullptr);
  // Owning the PendingDelivery here frees it whatever the script's outcome.
  std::unique_ptr<PendingDelivery> delivery(static_cast<PendingDelivery*>(pending));
  instance(delivery->drops).dropDelivered(WEBKIT_WEB_VIEW(view), result, delivery->lent);
}

void FileDrops::dropDelivered(WebKitWebView* view, GAsyncResult* result,
                              const std::vector<std::string>& lent) {
  GError* rawError = nullptr;
  auto value =
      adopt(webkit_web_view_call_async_javascript_function_finish(view, result, &rawError));
  GErrorPtr error(rawError);
  if (error) logWarning("Passing dropped files to the page failed: %s", error->message);
  // whatever the page did not read by now it never gets
  tokens_.forget(lent);
}

void FileDrops::answer(WebKitURISchemeRequest* request, std::string_view path) {
  // take consumes the token, so a second request for the same address is not found.
  const auto file = tokens_.take(path);
  if (!file) {
    answerNotFound(request);
    return;
  }
  auto gfile = adopt(g_file_new_for_path(file->c_str()));
  // Lent files are read by their own errors-as-values: a file gone since the drop is a 404,
  // which the page's delivery script leaves out.
  GError* infoError = nullptr;
  auto info = adopt(g_file_query_info(gfile.get(), G_FILE_ATTRIBUTE_STANDARD_SIZE,
                                      G_FILE_QUERY_INFO_NONE, nullptr, &infoError));
  GErrorPtr infoErrorOwner(infoError);
  GError* readError = nullptr;
  // The file is opened only once its size is known. The owners below free whichever error was set.
  auto stream = info ? adopt(g_file_read(gfile.get(), nullptr, &readError)) : nullptr;
  GErrorPtr readErrorOwner(readError);
  if (!stream) {
    answerNotFound(request);
    return;
  }
  // The size comes from the query above. no-store keeps the engine from holding a copy of the lent
  // file.
  answerRequest(request, G_INPUT_STREAM(stream.get()), g_file_info_get_size(info.get()), 200,
                "application/octet-stream", {{"Cache-Control", "no-store"}});
}

}  // namespace tavrin::gtk
