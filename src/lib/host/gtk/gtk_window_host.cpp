#include "lib/host/gtk/gtk_window_host.h"

#include "lib/app_info.h"
#include "lib/host/gtk/backup_uploads.h"
#include "lib/host/gtk/clipboard_watch.h"
#include "lib/host/gtk/downloads.h"
#include "lib/host/gtk/file_drops.h"
#include "lib/host/gtk/first_paint.h"
#include "lib/host/gtk/lock_watch.h"
#include "lib/host/gtk/navigation_lock.h"
#include "lib/host/gtk/network_guard.h"
#include "lib/host/gtk/page_messages.h"
#include "lib/host/gtk/rendering_path_gtk.h"
#include "lib/host/gtk/single_instance.h"
#include "lib/host/gtk/sync_folders.h"
#include "lib/host/gtk/window_memory.h"
#include "lib/host/log.h"
#include "lib/host/private_files.h"
#include "lib/host/sync_folder_list.h"
#include "lib/resolve_asset.h"

#include <sys/stat.h>

#include <charconv>
#include <string>
#include <string_view>
#include <utility>

namespace tavrin {

std::unique_ptr<WindowHost> makePlatformWindowHost() {
  return std::make_unique<gtk::GtkWindowHost>();
}

namespace gtk {
namespace {

// "2.1.0" → {2, 1, 0}; missing or malformed parts are 0.
void parseVersion(std::string_view text, guint64 (&parts)[3]) {
  for (auto& part : parts) {
    part = 0;
    const auto dot = text.find('.');
    const auto piece = text.substr(0, dot);
    std::from_chars(piece.data(), piece.data() + piece.size(), part);
    text = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  }
}

std::string displayProblem() {
  const char* x11 = g_getenv("DISPLAY");
  const char* wayland = g_getenv("WAYLAND_DISPLAY");
  if ((!x11 || !*x11) && (!wayland || !*wayland)) {
    return "cannot open a display: neither DISPLAY nor WAYLAND_DISPLAY is set";
  }
  std::string text = "cannot open the display";
  if (x11 && *x11) text += std::string(" DISPLAY=") + x11;
  if (wayland && *wayland) text += std::string(" WAYLAND_DISPLAY=") + wayland;
  return text;
}

}  // namespace

GtkWindowHost::~GtkWindowHost() {
  if (window_ && windowOpen_) gtk_widget_destroy(window_.get());
  if (context_) g_signal_handlers_disconnect_by_data(context_.get(), this);
}

Status GtkWindowHost::openImpl(const HostOptions& options) {
  options_ = options;
  // Before anything writes a file or the engine starts a process: they all inherit it. The
  // program runs under 077 so that everything the engine writes into the profile is private;
  // exports get the user's own umask back.
  const mode_t userUmask = umask(077);
  // The hand-over below asks the session bus; its connection (the authentication, the greeting)
  // is made on GLib's bus thread meanwhile the toolkit starts, and the hand-over joins it.
  if (options_.singleInstance) g_bus_get(G_BUS_TYPE_SESSION, nullptr, nullptr, nullptr);
  if (auto status = initialiseToolkit(); !status) return status;
  // nothing of the window, the engine or the profile is made when another program takes over;
  // the hand-over is the desktop's, while no mode opens a profile that another program has open
  singleInstance_ =
      std::make_unique<SingleInstance>(options_.app.applicationId, options_.app.productName);
  if (options_.singleInstance && singleInstance_->handOverToRunningInstance()) {
    return Status::success();
  }
  if (!singleInstance_->holdProfile(options_.automation)) return Status::success();
  clipboard_ = std::make_unique<ClipboardWatch>(
      options_.clipboardClearDelay.value_or(ClipboardGuard::kDefaultDelay));
  clipboard_->start();
  // the chosen folders are the profile's: another profile has its own, and its own ids
  const GCharPtr syncFolderList(
      g_build_filename(g_get_user_data_dir(), options_.app.applicationId.c_str(),
                       std::string(kSyncFolderListFileName).c_str(), nullptr));
  syncFolders_ = std::make_unique<SyncFolders>(syncFolderList.get());
  locks_ = std::make_unique<LockWatch>(options_.app.applicationId, options_.app.origin, *clipboard_,
                                       options_.clipboardClearDelay);
  locks_->start();
  pageMessages_ =
      std::make_unique<PageMessages>(options_.app.origin, *clipboard_, *locks_, *syncFolders_);
  navigationLock_ = std::make_unique<NavigationLock>(options_.app.origin);
  fileDrops_ = std::make_unique<FileDrops>(options_.app.origin);
  // the links into Download folders the engine cannot name go with the session: the user's
  // runtime folder is emptied at logout (without one GLib gives the cache folder)
  const GCharPtr downloadLinks(g_build_filename(
      g_get_user_runtime_dir(), options_.app.applicationId.c_str(), "download-folders", nullptr));
  downloads_ = std::make_unique<Downloads>(options_.app.origin, userUmask, downloadLinks.get());
  backupUploads_ = std::make_unique<BackupUploads>(userUmask);
  if (auto status = createWebContext(); !status) return status;
  // The guard compiles on a thread of the engine's while the window and the view are made; its
  // answer, which loads the page into the view, comes from the main loop, once they exist.
  networkGuard_->install(contentManager_.get(),
                         [this](Status guarded) { networkGuardReady(std::move(guarded)); });
  createWindow();
  createWebView();
  gtk_widget_show_all(window_.get());
  gtk_window_present(GTK_WINDOW(window_.get()));
  return Status::success();
}

Status GtkWindowHost::runImpl() {
  if (windowOpen_) singleInstance_->run();
  if (failure_) return *failure_;
  return Status::success();
}

Status GtkWindowHost::initialiseToolkit() {
  // The program name becomes the window's class, which the desktop entry matches.
  g_set_prgname(options_.app.applicationId.c_str());
  g_set_application_name(options_.app.productName.c_str());
  if (!options_.automation) {
    // WebKit opens a remote inspector on any port named here; a vault never does that
    // unless a test asked for remote control.
    g_unsetenv("WEBKIT_INSPECTOR_SERVER");
    g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  }
  prepareRenderingPath();
  if (!gtk_init_check(nullptr, nullptr)) return Error{displayProblem()};
  return Status::success();
}

Status GtkWindowHost::createWebContext() {
  const GCharPtr dataDir(
      g_build_filename(g_get_user_data_dir(), options_.app.applicationId.c_str(), nullptr));
  const GCharPtr cacheDir(
      g_build_filename(g_get_user_cache_dir(), options_.app.applicationId.c_str(), nullptr));
  // The profile holds every vault's names, sizes, dates and sealed payloads: nobody else may
  // even list it, also when an earlier version made its folders open to all.
  for (const char* folder : {dataDir.get(), cacheDir.get()}) {
    if (auto status = makePrivateFolder(folder); !status) return status;
  }
  const GCharPtr filterStore(g_build_filename(cacheDir.get(), "content-filters", nullptr));
  networkGuard_ = std::make_unique<NetworkGuard>(filterStore.get());
  contentManager_ = adopt(webkit_user_content_manager_new());
  pageMessages_->install(contentManager_.get());

  auto dataManager = adopt(webkit_website_data_manager_new(
      "base-data-directory", dataDir.get(), "base-cache-directory", cacheDir.get(), nullptr));
  context_ = adopt(webkit_web_context_new_with_website_data_manager(dataManager.get()));
  WebKitWebContext* context = context_.get();

  chooseWebProcesses(context);
  // A document viewer's model keeps no memory cache, and the engine then fetches a font the page
  // preloads a second time when the launchpad's styles ask for it, after the launchpad's script
  // has run: its first frame waited 60 to 100 ms for the faces. A small cache keeps what is
  // preloaded for the page that asked.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);

  const auto& scheme = options_.app.origin.scheme();
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &GtkWindowHost::onPageRequest,
                                         this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(&GtkWindowHost::onAutomationStarted),
                     this);
  }
  return Status::success();
}

void GtkWindowHost::createWindow() {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  window_ = retain(window);
  windowOpen_ = true;
  const auto& config = options_.app.window;
  gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
  gtk_window_set_role(GTK_WINDOW(window), config.label.c_str());
  windowMemory_ = std::make_unique<WindowMemory>(options_.app.applicationId, config);
  windowMemory_->restore(GTK_WINDOW(window));
  gtk_window_set_resizable(GTK_WINDOW(window), config.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window), config.decorated);
  gtk_window_set_position(GTK_WINDOW(window),
                          config.centred ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);

  if (options_.icon) {
    const auto& icon = *options_.icon;
    const GBytesPtr bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
    auto pixbuf = adopt(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                  icon.width, icon.height, icon.width * 4));
    gtk_window_set_icon(GTK_WINDOW(window), pixbuf.get());
  }
  g_signal_connect(window, "destroy", G_CALLBACK(&GtkWindowHost::onWindowDestroy), this);
  singleInstance_->follow(GTK_WINDOW(window));
}

void GtkWindowHost::createWebView() {
  auto settings = adopt(webkit_settings_new());
  g_object_set(settings.get(), "enable-javascript", TRUE, "enable-developer-extras", FALSE,
               "javascript-can-open-windows-automatically", FALSE,
               "enable-back-forward-navigation-gestures", FALSE, nullptr);
  applyRenderingPath(settings.get());

  // The page's policy holds for every document the view shows as if each answer carried it,
  // also for the start page, which comes with the load rather than as an answer (loadStartPage).
  const std::string policy(kContentSecurityPolicy);
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "settings", settings.get(),
                   "user-content-manager", contentManager_.get(), "is-controlled-by-automation",
                   options_.automation ? TRUE : FALSE, "default-content-security-policy",
                   policy.c_str(), nullptr));
  view_ = retain(view);  // the window's container sinks the floating reference
  const unsigned rgb = options_.app.window.backgroundRgb;
  const GdkRGBA background{((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0,
                           (rgb & 0xff) / 255.0, 1.0};
  webkit_web_view_set_background_color(view, &background);
  // the launchpad's look at once, the page over it once it has drawn
  firstPaint_ = std::make_unique<FirstPaint>(FirstPaintLook{});
  gtk_container_add(GTK_CONTAINER(window_.get()), firstPaint_->cover(GTK_WIDGET(view)));
  gtk_widget_grab_focus(GTK_WIDGET(view));
  pageMessages_->whenPainted([this](std::optional<double> markTop) {
    if (firstPaint_) firstPaint_->pageDrawn(markTop);
  });

  navigationLock_->follow(view);
  pageMessages_->follow(view);
  locks_->follow(GTK_WINDOW(window_.get()), view);
  fileDrops_->follow(view);
  downloads_->follow(context_.get(), view);
  backupUploads_->follow(view);
  syncFolders_->follow(GTK_WINDOW(window_.get()), view);
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(&GtkWindowHost::onWebProcessTerminated), this);
  if (options_.automation) {
    g_signal_connect(view, "close", G_CALLBACK(&GtkWindowHost::onViewClose), this);
  }
}

void GtkWindowHost::onWindowDestroy(GtkWidget*, gpointer self) {
  instance(self).windowDestroy();
}

void GtkWindowHost::windowDestroy() {
  if (!windowOpen_) return;
  windowOpen_ = false;
  windowMemory_->save();
  singleInstance_->windowClosed();
  syncFolders_->stopAll();
  // before the loop ends: GTK offers what this process owns to a clipboard manager then
  clipboard_->finish();
}

void GtkWindowHost::networkGuardReady(Status guarded) {
  if (!guarded) {
    // Without the guard the page is never shown: the run ends as a failed start.
    failure_ = guarded.error();
    if (windowOpen_) gtk_widget_destroy(window_.get());
    return;
  }
  firstPaint_->afterFirstDraw([this] { loadStartPage(); });
}

void GtkWindowHost::loadStartPage() {
  // The start page's document goes with the load, at the page's own address: the page's process
  // asks the host for nothing before the launchpad's script and styles, and its first frame comes
  // 30 to 70 ms sooner than when the document is one more answer from this thread. Its origin,
  // and so its storage, is the address's. Everything else it loads is answered by pageRequest.
  AssetResponse page = options_.servePage(kStartPath);
  if (page.status != 200) {
    // a broken build: the answer says what is wrong
    webkit_web_view_load_uri(view_.get(), options_.app.startUrl.c_str());
    return;
  }
  const GBytesPtr document(g_bytes_new(page.body.data(), page.body.size()));
  webkit_web_view_load_bytes(view_.get(), document.get(), "text/html", "UTF-8",
                             options_.app.startUrl.c_str());
}

void GtkWindowHost::onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                           gpointer self) {
  instance(self).webProcessTerminated(reason);
}

void GtkWindowHost::webProcessTerminated(WebKitWebProcessTerminationReason reason) {
  // the vault locked with its process, so what it copied goes as at a lock
  clipboard_->clearNow();
  firstPaint_->pageDrawn();
  locks_->vaultLocked();
  const char* what = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                     : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory"
                                                                          : "was ended";
  if (!crashRecovery_.shouldReload(CrashRecovery::Clock::now())) {
    logWarning("The page's process %s again; it is not loaded again this time", what);
    return;
  }
  // The start page, not a reload of whatever address the page was at: the launchpad.
  logMessage("The page's process %s; the page was loaded again", what);
  loadStartPage();
}

void GtkWindowHost::onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session,
                                        gpointer self) {
  instance(self).automationStarted(session);
}

void GtkWindowHost::automationStarted(WebKitAutomationSession* session) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, options_.app.productName.c_str());
  guint64 version[3];
  parseVersion(options_.app.version, version);
  webkit_application_info_set_version(info, version[0], version[1], version[2]);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The session drives the one window the program has rather than opening another.
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(&GtkWindowHost::onAutomationCreateWebView), this);
}

WebKitWebView* GtkWindowHost::onAutomationCreateWebView(WebKitAutomationSession*, gpointer self) {
  return instance(self).automationCreateWebView();
}

WebKitWebView* GtkWindowHost::automationCreateWebView() {
  return view_.get();
}

void GtkWindowHost::onViewClose(WebKitWebView*, gpointer self) {
  instance(self).viewClose();
}

void GtkWindowHost::viewClose() {
  if (windowOpen_) gtk_widget_destroy(window_.get());
}

}  // namespace gtk
}  // namespace tavrin
