// A GTK program that copies the text on its command line, lets GTK keep it for a clipboard
// manager as GTK programs (WebKit among them) do, and ends: the end-to-end tests' proof that
// their clipboard manager stand-in receives what an ending GTK program hands over.
//
//   clipboard-keeper TEXT
#include <gtk/gtk.h>

int main(int argc, char** argv) {
  if (argc != 2 || !gtk_init_check(nullptr, nullptr)) return 2;
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, argv[1], -1);
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  g_timeout_add(
      300,
      [](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  gtk_main();  // GTK offers the clipboard to the manager as this loop ends
  return 0;
}
