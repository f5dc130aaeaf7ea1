#include "lib/host/gtk/single_instance.h"

#include "lib/host/log.h"
#include "lib/host/private_files.h"

#include <utility>

namespace tavrin::gtk {

SingleInstance::SingleInstance(std::string applicationId, std::string productName)
    : applicationId_(std::move(applicationId)), productName_(std::move(productName)) {}

SingleInstance::~SingleInstance() {
  if (application_) g_signal_handlers_disconnect_by_data(application_.get(), this);
}

bool SingleInstance::handOverToRunningInstance() {
  application_ = adopt(g_application_new(applicationId_.c_str(), G_APPLICATION_DEFAULT_FLAGS));
  GApplication* application = application_.get();
  g_signal_connect(application, "activate", G_CALLBACK(&SingleInstance::onActivate), this);
  GError* rawError = nullptr;
  if (!g_application_register(application, nullptr, &rawError)) {
    const GErrorPtr error(rawError);
    logWarning("Cannot check for a running Tavrin Kelmire (%s); this start opens its own window",
               error ? error->message : "no reason given");
    application_.reset();
    return false;
  }
  // The first start (or one without a session bus) goes on to open the window.
  if (!g_application_get_is_remote(application)) return false;

  logMessage("Tavrin Kelmire is already running; its window was brought to the front");
  // for a program that is not the first, running is asking the first to activate and waiting
  // until the request has left; it returns at once
  g_application_run(application, 0, nullptr);
  return true;
}

void SingleInstance::onActivate(GApplication*, gpointer self) {
  instance(self).activate();
}

void SingleInstance::activate() {
  // a later start asked: the window comes to the front, also from another workspace or iconified
  if (window_) gtk_window_present(window_.get());
}

bool SingleInstance::holdProfile(bool automation) {
  const GCharPtr folder(g_build_filename(g_get_user_data_dir(), applicationId_.c_str(), nullptr));
  auto taken = makePrivateFolder(folder.get()) ? profileLock_.take(folder.get())
                                               : Result<bool>(Error{"no profile folder"});
  if (!taken) {
    // a file system without locks must not keep the program from starting
    logWarning("Cannot lock the profile (%s); another start could open it too",
               taken.error().message.c_str());
    return true;
  }
  if (taken.value()) return true;

  logMessage("Tavrin Kelmire is already open on this profile; this start ends");
  if (automation) return false;
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                             GTK_BUTTONS_OK, "Tavrin Kelmire is already open");
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(dialog),
      "Its window shows your vaults; switch to that window. A second one would show them out of "
      "step.");
  gtk_window_set_title(GTK_WINDOW(dialog), productName_.c_str());
  // the installed icon is named after the application identifier
  gtk_window_set_icon_name(GTK_WINDOW(dialog), applicationId_.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return false;
}

void SingleInstance::follow(GtkWindow* window) {
  window_ = retain(window);
  // the application's loop lasts while the window does (released in windowClosed)
  if (application_) g_application_hold(application_.get());
}

void SingleInstance::run() {
  // The application's loop lasts as long as its window and gives up the bus name when it ends,
  // so that a start after the window closed opens a window of its own.
  if (application_) {
    g_application_run(application_.get(), 0, nullptr);
  } else {
    gtk_main();
  }
}

void SingleInstance::windowClosed() {
  window_.reset();
  profileLock_ = ProfileLock();
  if (application_) {
    g_application_release(application_.get());
  } else {
    gtk_main_quit();
  }
}

}  // namespace tavrin::gtk
