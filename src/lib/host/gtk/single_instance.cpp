// One program per desktop session. The program is a GtkApplication named by the application
// identifier on the session bus: the first start owns the name until its window closes (its
// event loop is the application's, see runImpl); a later start finds the name taken, asks the
// running program to activate, which brings its window to the front (deiconified), and ends at
// once, before it starts a page process or touches the profile.
//
// Without a session bus (or with the first program on another one) nobody can be asked. The
// first program's lock on its profile folder then stops the later start, which says so in a
// small dialog and ends; nothing of the profile changes either way. A start under WebDriver
// asks nobody on the bus, so that a test opens the window it drives beside a user's program,
// but it takes the profile's lock like any other: two programs on one profile would write
// their vaults over each other's. It ends without the dialog, which nobody is there to answer,
// and says why on standard error.
#include "lib/host/gtk/gtk_window_host.h"
#include "lib/host/log.h"
#include "lib/host/private_files.h"

namespace tavrin::gtk {

bool GtkWindowHost::handOverToRunningInstance() {
  application_ =
      adopt(gtk_application_new(options_.app.applicationId.c_str(), G_APPLICATION_DEFAULT_FLAGS));
  GApplication* application = G_APPLICATION(application_.get());
  g_signal_connect(application, "activate", G_CALLBACK(&GtkWindowHost::onActivate), this);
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

void GtkWindowHost::onActivate(GApplication*, gpointer self) {
  instance(self).activate();
}

void GtkWindowHost::activate() {
  // a later start asked: the window comes to the front, also from another workspace or iconified
  if (windowOpen_) gtk_window_present(GTK_WINDOW(window_.get()));
}

bool GtkWindowHost::holdProfile() {
  const GCharPtr folder(
      g_build_filename(g_get_user_data_dir(), options_.app.applicationId.c_str(), nullptr));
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
  if (options_.automation) return false;
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                             GTK_BUTTONS_OK, "Tavrin Kelmire is already open");
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(dialog),
      "Its window shows your vaults; switch to that window. A second one would show them out of "
      "step.");
  gtk_window_set_title(GTK_WINDOW(dialog), options_.app.productName.c_str());
  // the installed icon is named after the application identifier
  gtk_window_set_icon_name(GTK_WINDOW(dialog), options_.app.applicationId.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return false;
}

}  // namespace tavrin::gtk
