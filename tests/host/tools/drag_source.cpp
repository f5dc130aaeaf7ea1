// A stand-in for a file manager in the end-to-end tests: a small window that offers the
// files named on its command line as a text/uri-list drag, as file managers do.
//
//   drag-source --at=X,Y FILE...
//
// It prints "ready" once its window is on screen and "drag-end" when a drag is over.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> uris;

void onDragDataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
  std::vector<const gchar*> list;
  for (const auto& uri : uris) list.push_back(uri.c_str());
  list.push_back(nullptr);
  gtk_selection_data_set_uris(data, const_cast<gchar**>(list.data()));
}

void onDragEnd(GtkWidget*, GdkDragContext*, gpointer) {
  std::puts("drag-end");
  std::fflush(stdout);
}

gboolean onMapped(GtkWidget*, GdkEvent*, gpointer) {
  std::puts("ready");
  std::fflush(stdout);
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  int x = 0, y = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--at=", 5) == 0) {
      std::sscanf(argv[i] + 5, "%d,%d", &x, &y);
      continue;
    }
    GFile* file = g_file_new_for_commandline_arg(argv[i]);
    gchar* uri = g_file_get_uri(file);
    uris.emplace_back(uri);
    g_free(uri);
    g_object_unref(file);
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "tavrin drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
  gtk_window_move(GTK_WINDOW(window), x, y);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(onMapped), nullptr);

  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), area);
  gtk_container_add(GTK_CONTAINER(area), gtk_label_new("drag me"));

  static const GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, targets, 1, GDK_ACTION_COPY);
  g_signal_connect(area, "drag-data-get", G_CALLBACK(onDragDataGet), nullptr);
  g_signal_connect(area, "drag-end", G_CALLBACK(onDragEnd), nullptr);

  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
