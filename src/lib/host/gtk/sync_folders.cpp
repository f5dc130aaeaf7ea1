/*
 * Serves the page's "/sync/…" requests and watches the folders the page follows. answer turns the
 * address's folder id into a path through the saved list, then lists the folder, streams a file
 * from an opened descriptor, or collects a PUT or POST body chunk by chunk into a PendingWrite.
 * That body is written on a GIO worker thread before the reply. choose, forget and the follow
 * calls each reply through tell, which runs a script in the view, and one Watch per followed
 * folder gathers monitor events into a single folderChanged. A committed load clears every watch
 * and any open chooser, so a new page starts with neither.
 */
#include "lib/host/gtk/sync_folders.h"

#include "lib/host/gtk/scheme_answer.h"
#include "lib/host/log.h"
#include "lib/host/sync_files.h"

#include <gio/gunixinputstream.h>

#include <utility>
#include <vector>

namespace tavrin::gtk {
namespace {

// Each read asks for up to 1 MiB; the chunks are gathered into one string, bounded by
// kLargestSyncFile.
constexpr gsize kBodyChunk = 1024 * 1024;

// Every outcome, success or refusal, reaches the page as uncached plain text with its status.
void answerOutcome(WebKitURISchemeRequest* request, const SyncOutcome& outcome) {
  answerText(request, outcome.status, outcome.reason);
}

// A file being written: its body read from the engine a chunk at a time, then written on a
// thread of GIO's, since flushing a large file to the disk would stop the window meanwhile.
struct PendingWrite {
  // Held so the request can still be finished after the asynchronous reads and the write.
  GObjectPtr<WebKitURISchemeRequest> request;
  std::filesystem::path folder;
  std::string relative;
  GObjectPtr<GInputStream> body;
  // Filled on the main loop by onBodyChunk; read only by the worker once reading has ended.
  std::string bytes;
  // Set on the worker thread and read back on the main loop in onWritten.
  SyncOutcome outcome;
};

// Runs on a GIO worker thread and touches only plain fields of the pending write.
void writeInThread(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* pending = static_cast<PendingWrite*>(data);
  pending->outcome = writeSyncFile(pending->folder, pending->relative, pending->bytes);
  g_task_return_boolean(task, TRUE);
}

// Back on the main loop; the pending write is still owned by the task and is deleted when the task
// goes.
void onWritten(GObject*, GAsyncResult* result, gpointer) {
  auto* pending = static_cast<PendingWrite*>(g_task_get_task_data(G_TASK(result)));
  if (!pending->outcome.ok()) {
    logWarning("A file of the sync folder was not written: %s", pending->outcome.reason.c_str());
  }
  answerOutcome(pending->request.get(), pending->outcome);
}

void startWrite(std::unique_ptr<PendingWrite> pending) {
  // Only the collected bytes go to the worker, so the body stream is let go here on the main loop.
  pending->body.reset();
  // No source object or cancellable; the local reference is dropped below, while
  // g_task_run_in_thread holds its own until onWritten has run.
  GTask* task = g_task_new(nullptr, nullptr, &onWritten, nullptr);
  // From here the task owns the pending write, and its destroy notify deletes it.
  g_task_set_task_data(task, pending.release(),
                       [](gpointer data) { delete static_cast<PendingWrite*>(data); });
  g_task_run_in_thread(task, &writeInThread);
  g_object_unref(task);
}

// Each read takes back ownership; any return that does not pass it on again deletes it, dropping
// the request's reference after it was answered.
void onBodyChunk(GObject* stream, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingWrite> pending(static_cast<PendingWrite*>(data));
  GError* rawError = nullptr;
  const GBytesPtr chunk(
      g_input_stream_read_bytes_finish(G_INPUT_STREAM(stream), result, &rawError));
  const GErrorPtr error(rawError);
  // A failed read answers 500 with GLib's message, and nothing is written.
  if (!chunk) {
    answerOutcome(pending->request.get(),
                  {500, std::string("the file's contents did not arrive: ") +
                            (error ? error->message : "unknown error")});
    return;
  }
  gsize size = 0;
  const auto* bytes = static_cast<const char*>(g_bytes_get_data(chunk.get(), &size));
  // An empty chunk means the stream has ended, so the collected bytes are written.
  if (size == 0) {
    startWrite(std::move(pending));
    return;
  }
  // Checked before appending, so the string never grows past the limit: with one byte to spare and
  // a 2-byte chunk, the answer is 413 and no file is written.
  if (pending->bytes.size() + size > kLargestSyncFile) {
    answerOutcome(pending->request.get(), {413, "the file is larger than 256 MiB"});
    return;
  }
  pending->bytes.append(bytes, size);
  // The stream pointer is read first because release empties `pending` in the same call.
  GInputStream* body = pending->body.get();
  g_input_stream_read_bytes_async(body, kBodyChunk, G_PRIORITY_DEFAULT, nullptr, &onBodyChunk,
                                  pending.release());
}

void readBodyAndWrite(std::unique_ptr<PendingWrite> pending) {
  // With no body stream the request writes an empty file.
  if (!pending->body) {
    startWrite(std::move(pending));  // an empty body
    return;
  }
  GInputStream* body = pending->body.get();
  g_input_stream_read_bytes_async(body, kBodyChunk, G_PRIORITY_DEFAULT, nullptr, &onBodyChunk,
                                  pending.release());
}

// GLib's display form of the path, valid UTF-8 even where the file name is not.
std::string displayName(const std::filesystem::path& folder) {
  const GCharPtr shown(g_filename_display_name(folder.c_str()));
  return shown.get();
}

// Attribute changes and unmount notices are ignored; every other event, moves included, counts as
// a change.
bool isMonitoredChange(GFileMonitorEvent event) {
  return event != G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED &&
         event != G_FILE_MONITOR_EVENT_PRE_UNMOUNT;
}

}  // namespace

// One followed folder: a monitor on it and one on each machine's folder in it, new ones too. A
// machine's folder that goes (removed, renamed) loses its monitor, so one made again under the
// same name is watched afresh.
class SyncFolders::Watch final : public CallbackTarget<Watch> {
 public:
  // The root is monitored first, then the entries already present are checked for machine folders;
  // an unreadable folder ends the scan quietly through `error`.
  Watch(SyncFolders& owner, std::string id, std::filesystem::path folder)
      : owner_(owner), id_(std::move(id)), folder_(std::move(folder)) {
    root_ = watch(folder_);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(
             folder_, std::filesystem::directory_options::skip_permission_denied, error)) {
      checkMachine(entry.path().filename().string());
    }
  }

  // The pending timer is removed so onSettled never runs on a freed Watch.
  ~Watch() {
    if (timer_) g_source_remove(timer_);
    stop(root_);
    for (auto& [name, monitor] : machines_) stop(monitor);
  }

  bool watching() const { return root_ != nullptr; }

 private:
  // WATCH_MOVES reports a rename as one event carrying both names, which changed checks one by
  // one.
  GObjectPtr<GFileMonitor> watch(const std::filesystem::path& folder) {
    auto file = adopt(g_file_new_for_path(folder.c_str()));
    GError* rawError = nullptr;
    auto monitor =
        adopt(g_file_monitor_directory(file.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, &rawError));
    const GErrorPtr error(rawError);
    if (!monitor) {
      logWarning("A sync folder is not watched: %s", error ? error->message : "unknown error");
      return nullptr;
    }
    g_signal_connect(monitor.get(), "changed", G_CALLBACK(&Watch::onChanged), this);
    return monitor;
  }

  // Disconnected before cancelling, so no change signal reaches this Watch afterwards.
  void stop(const GObjectPtr<GFileMonitor>& monitor) {
    if (!monitor) return;
    g_signal_handlers_disconnect_by_data(monitor.get(), this);
    g_file_monitor_cancel(monitor.get());
  }

  // A machine's folder is watched while it is there, once, and never through a link.
  void checkMachine(const std::string& name) {
    // Only names isHexId accepts can be machine folders.
    if (!isHexId(name)) return;
    std::error_code error;
    const auto path = folder_ / name;
    // symlink_status does not follow links, so a link to a folder counts as no folder; an error
    // also counts as none.
    const bool isFolder =
        std::filesystem::is_directory(std::filesystem::symlink_status(path, error));
    const auto watched = machines_.find(name);
    // A folder newly present gets a monitor and one already watched keeps its own; a name that is
    // no longer a folder loses its monitor.
    if (isFolder && watched == machines_.end()) {
      if (auto monitor = watch(path)) machines_.emplace(name, std::move(monitor));
    } else if (!isFolder && watched != machines_.end()) {
      stop(watched->second);
      machines_.erase(watched);
    }
  }

  static void onChanged(GFileMonitor* monitor, GFile* file, GFile* other, GFileMonitorEvent event,
                        gpointer self) {
    instance(self).changed(monitor, file, other, event);
  }

  void changed(GFileMonitor* monitor, GFile* file, GFile* other, GFileMonitorEvent event) {
    if (!isMonitoredChange(event)) return;
    // Only the root's events can add or remove machine folders; a machine monitor's events just
    // restart the timer.
    if (monitor == root_.get()) {
      // For a move both names are checked: the old one loses its monitor and the new one gains
      // one.
      for (GFile* named : {file, other}) {
        if (!named) continue;
        if (const GCharPtr name{g_file_get_basename(named)}) checkMachine(name.get());
      }
    }
    // told once the changes pause: a sync tool bringing many files is one event
    if (timer_) g_source_remove(timer_);
    timer_ = g_timeout_add(kSettleMs, &Watch::onSettled, this);
  }

  static gboolean onSettled(gpointer self) {
    auto& watch = instance(self);
    // Cleared before the call, so neither the destructor nor a later change removes a source that
    // is already ending.
    watch.timer_ = 0;  // this source ends with this call
    watch.owner_.folderChanged(watch.id_);
    return G_SOURCE_REMOVE;
  }

  SyncFolders& owner_;
  std::string id_;
  std::filesystem::path folder_;
  GObjectPtr<GFileMonitor> root_;
  std::map<std::string, GObjectPtr<GFileMonitor>> machines_;
  guint timer_ = 0;
};

// The list is read once here; afterwards choose and forget save it back.
SyncFolders::SyncFolders(std::filesystem::path listFile)
    : listFile_(std::move(listFile)), list_(readSyncFolderList(listFile_)) {}

SyncFolders::~SyncFolders() {
  stopAll();
  if (view_) g_signal_handlers_disconnect_by_data(view_.get(), this);
}

void SyncFolders::follow(GtkWindow* window, WebKitWebView* view) {
  window_ = retain(window);
  view_ = retain(view);
  g_signal_connect(view, "load-changed", G_CALLBACK(&SyncFolders::onLoadChanged), this);
}

void SyncFolders::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  instance(self).loadChanged(event);
}

void SyncFolders::loadChanged(WebKitLoadEvent event) {
  // what a page asked for ends with it: a new load (a reload, or the page after its process
  // died) follows nothing until it asks, and hears no answer to a question it never asked
  if (event == WEBKIT_LOAD_COMMITTED) stopAll();
}

bool SyncFolders::isSyncPath(std::string_view path) {
  return path.starts_with(kSyncPathPrefix);
}

void SyncFolders::choose(const std::string& request) {
  // Only one chooser at a time; the second request is refused while the first stays open.
  if (chooser_) {
    tell({request, "refused", {}, {}, "a folder is being chosen already"});
    return;
  }
  chooser_ = gtk_file_chooser_dialog_new(
      "Choose a sync folder", window_.get(), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
      GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
  chooserRequest_ = request;
  gtk_window_set_modal(GTK_WINDOW(chooser_), TRUE);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser_), TRUE);
  gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(chooser_), TRUE);
  // the chooser would open on the recent files, where no folder can be picked
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser_), g_get_home_dir());
  g_signal_connect(chooser_, "response", G_CALLBACK(&SyncFolders::onChooserResponse), this);
  gtk_widget_show(chooser_);
}

void SyncFolders::onChooserResponse(GtkDialog*, gint response, gpointer self) {
  instance(self).chooserResponse(response);
}

void SyncFolders::chooserResponse(gint response) {
  // A filename is read only on Select; any other response, closing the dialog included, counts as
  // cancelled.
  const GCharPtr chosen(response == GTK_RESPONSE_ACCEPT
                            ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser_))
                            : nullptr);
  g_signal_handlers_disconnect_by_data(chooser_, this);
  gtk_widget_destroy(chooser_);
  chooser_ = nullptr;
  // The stored request id is taken and cleared, ready for the next chooser.
  const std::string request = std::exchange(chooserRequest_, {});
  if (!chosen) {
    tell({request, "cancelled", {}, {}, {}});
    return;
  }
  const std::filesystem::path folder(chosen.get());
  const auto id = list_.add(folder);
  if (!id) {
    tell({request, "refused", {}, {}, "the system's random source failed"});
    return;
  }
  // If saving fails, the new entry is dropped again so the list in memory matches the file.
  if (auto saved = saveSyncFolderList(listFile_, list_); !saved) {
    list_.forget(*id);
    tell({request, "refused", {}, {}, "the choice could not be kept: " + saved.error().message});
    return;
  }
  tell({request, "chosen", *id, displayName(folder), {}, g_get_host_name()});
}

void SyncFolders::forget(const std::string& request, const std::string& folder) {
  // The change is made on a copy and kept only once saved, so a failed save changes nothing.
  SyncFolderList kept = list_;
  if (!kept.forget(folder)) {
    tell({request, "refused", folder, {}, "unknown sync folder"});
    return;
  }
  if (auto saved = saveSyncFolderList(listFile_, kept); !saved) {
    tell({request, "refused", folder, {}, "the list could not be kept: " + saved.error().message});
    return;
  }
  list_ = std::move(kept);
  // Erasing the watch destroys it, which cancels its monitors and its timer.
  watches_.erase(folder);
  tell({request, "forgotten", folder, {}, {}});
}

void SyncFolders::startFollowing(const std::string& request, const std::string& folder) {
  const auto path = list_.find(folder);
  if (!path) {
    tell({request, "refused", folder, {}, "unknown sync folder"});
    return;
  }
  // A folder already followed keeps its watch and is answered "following" again.
  if (!watches_.contains(folder)) {
    auto watch = std::make_unique<Watch>(*this, folder, *path);
    // The failed watch is destroyed when this return leaves scope.
    if (!watch->watching()) {
      tell({request, "refused", folder, {}, "the folder cannot be watched"});
      return;
    }
    watches_.emplace(folder, std::move(watch));
  }
  tell({request, "following", folder, {}, {}});
}

void SyncFolders::stopFollowing(const std::string& request, const std::string& folder) {
  // Stopping a folder that was not followed is still answered "stopped".
  watches_.erase(folder);
  tell({request, "stopped", folder, {}, {}});
}

void SyncFolders::stopAll() {
  watches_.clear();
  if (chooser_) {
    g_signal_handlers_disconnect_by_data(chooser_, this);
    gtk_widget_destroy(chooser_);
    chooser_ = nullptr;
  }
}

void SyncFolders::tell(const SyncAnswer& answer) {
  // Before follow has given a view, answers are dropped.
  if (!view_) return;
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  // The answer goes in as a string argument, not as script text.
  g_variant_dict_insert(&arguments, "answer", "s", syncAnswerJson(answer).c_str());
  webkit_web_view_call_async_javascript_function(
      view_.get(), kSyncAnswerScript.data(), static_cast<gssize>(kSyncAnswerScript.size()),
      g_variant_dict_end(&arguments), nullptr, nullptr, nullptr, nullptr, nullptr);
}

void SyncFolders::folderChanged(const std::string& folder) {
  if (!view_) return;
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "folder", "s", folder.c_str());
  webkit_web_view_call_async_javascript_function(
      view_.get(), kSyncChangedScript.data(), static_cast<gssize>(kSyncChangedScript.size()),
      g_variant_dict_end(&arguments), nullptr, nullptr, nullptr, nullptr, nullptr);
}

void SyncFolders::answer(WebKitURISchemeRequest* request, std::string_view path) {
  // Anything parseSyncAddress rejects is answered 400 before any folder is looked up.
  const auto address = parseSyncAddress(path);
  if (!address) {
    answerOutcome(request, {400, "not a file of a sync folder"});
    return;
  }
  // Only ids in the list reach a path, so an id never given or already forgotten is answered 404.
  const auto folder = list_.find(address->folder);
  if (!folder) {
    answerOutcome(request, {404, "unknown sync folder"});
    return;
  }
  const char* given = webkit_uri_scheme_request_get_http_method(request);
  // A request without a method counts as GET.
  const std::string_view method = given ? given : "GET";
  // A GET with no file part lists the folder as JSON.
  if (method == "GET" && address->file.empty()) {
    const auto files = listSyncFolder(*folder);
    if (!files) {
      answerOutcome(request, {503, "the sync folder cannot be read: " + files.error().message});
      return;
    }
    const std::string json = syncListingJson(files.value());
    auto body = adopt(g_memory_input_stream_new_from_data(
        g_strdup(json.c_str()), static_cast<gssize>(json.size()), g_free));
    answerRequest(request, body.get(), static_cast<gint64>(json.size()), 200, "application/json",
                  {{"Cache-Control", "no-store"}});
    return;
  }
  if (method == "GET") {
    const auto opened = openSyncFile(*folder, address->file);
    if (!opened.outcome.ok()) {
      answerOutcome(request, opened.outcome);
      return;
    }
    // TRUE makes the stream close the descriptor; the size from openSyncFile becomes the response
    // length.
    auto body = adopt(g_unix_input_stream_new(opened.fd, TRUE));
    answerRequest(request, body.get(), static_cast<gint64>(opened.size), 200,
                  "application/octet-stream", {{"Cache-Control", "no-store"}});
    return;
  }
  if ((method == "PUT" || method == "POST") && !address->file.empty()) {
    if (!isWritableSyncName(address->file)) {
      answerOutcome(request, {400, "not a name a sync file may be written under"});
      return;
    }
    auto pending = std::make_unique<PendingWrite>();
    // Referenced so the request outlives this call until the write is answered.
    pending->request = retain(request);
    pending->folder = *folder;
    pending->relative = address->file;
    pending->body = adopt(webkit_uri_scheme_request_get_http_body(request));
    readBodyAndWrite(std::move(pending));
    return;
  }
  // Any other method, or a write with no file name, is answered 405.
  answerOutcome(request, {405, "not a request a sync folder answers"});
}

}  // namespace tavrin::gtk
