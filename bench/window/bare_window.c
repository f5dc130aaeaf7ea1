/*
 * The reference the program is measured against: a bare WebKitGTK window as any program would
 * open it, drawing and sandboxed as the program is. The program's window size, a persistent
 * profile in the folder given, the program's own engine choices (src/lib/host/gtk/
 * engine_choices.h, linked in from the program's sources: the rendering path this machine gets,
 * the sandbox on) and otherwise the engine's default settings, and a small page with one
 * pulsing icon (opacity 1 -> 0.5 -> 1 over 2 s, like the launchpad's padlock). With a URL it
 * shows that page instead (the store benchmarks' page); with --automation a WebDriver session
 * drives this window, as it drives the program's.
 *
 *   bare-window [--automation] PROFILE_DIR [URL]
 */
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

#include "lib/host/gtk/engine_choices.h"

static const char PAGE[] =
    "<!doctype html><html><head><meta charset='utf-8'><title>bare</title><style>"
    "html,body{margin:0;height:100%;background:#1a1a2e}"
    "body{display:flex;align-items:center;justify-content:center}"
    "svg{animation:pulse 2s cubic-bezier(0.4,0,0.6,1) infinite}"
    "@keyframes pulse{50%{opacity:.5}}"
    "</style></head><body>"
    "<svg width='32' height='32' viewBox='0 0 24 24' fill='none' stroke='#efc07b' stroke-width='2'"
    " stroke-linecap='round' stroke-linejoin='round'><rect x='3' y='11' width='18' height='11'"
    " rx='2'/><path d='M7 11V7a5 5 0 0 1 10 0v4'/></svg></body></html>";

static GtkWidget* window;
static WebKitWebView* view;

static WebKitWebView* on_create_web_view(WebKitAutomationSession* session, gpointer data) {
  (void)session, (void)data;
  return view;
}

static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session,
                                  gpointer data) {
  (void)context, (void)data;
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), NULL);
}

static void on_close(WebKitWebView* v, gpointer data) {
  (void)v, (void)data;
  gtk_widget_destroy(window);
}

int main(int argc, char** argv) {
  tavrin_prepare_rendering_path();
  gtk_init(&argc, &argv);
  int arg = 1;
  gboolean automation = argc > arg && strcmp(argv[arg], "--automation") == 0;
  if (automation) arg++;
  if (argc <= arg) {
    g_printerr("usage: %s [--automation] PROFILE_DIR [URL]\n", argv[0]);
    return 2;
  }
  const char* profile = argv[arg];
  const char* url = argc > arg + 1 ? argv[arg + 1] : NULL;

  char* data = g_build_filename(profile, "data", NULL);
  char* cache = g_build_filename(profile, "cache", NULL);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data, "base-cache-directory", cache, NULL);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  tavrin_choose_web_processes(context);
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), NULL);
  }

  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  WebKitSettings* settings = webkit_settings_new();
  tavrin_apply_rendering_path(settings);
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                                      settings, "is-controlled-by-automation", automation, NULL));
  g_object_unref(settings);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(view, "close", G_CALLBACK(on_close), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  if (url)
    webkit_web_view_load_uri(view, url);
  else
    webkit_web_view_load_html(view, PAGE, NULL);
  gtk_widget_show_all(window);
  gtk_main();
  g_free(data);
  g_free(cache);
  return 0;
}
