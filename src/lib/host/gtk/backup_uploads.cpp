/*
 * Serves the page's requests for a backup written in pieces. answer() checks the address and
 * method, then either begins a backup, drops one through tokens_, or, for a piece or an end, reads
 * the body in chunks with onBodyChunk into a PendingRequest. startWork hands that request to a
 * GTask, whose workInThread appends or finishes the backup off the main thread. onWorked then
 * answers the engine and calls done(). busy_ holds each token from answer() until done(), so a
 * second piece sent for that token meanwhile is refused and the token is forgotten; a committed
 * load forgets every token.
 */
#include "lib/host/gtk/backup_uploads.h"

#include "lib/host/gtk/downloads.h"
#include "lib/host/gtk/scheme_answer.h"
#include "lib/host/log.h"

#include <sys/statvfs.h>

#include <memory>
#include <utility>

namespace tavrin::gtk {
namespace {

// Each asynchronous read asks for at most 1 MiB, so a large piece arrives as several reads
// appended into PendingRequest::bytes until a read comes back empty.
constexpr gsize kBodyChunk = 1024 * 1024;

// One request being worked on: its body read from the engine a chunk at a time, then written on
// a thread of GIO's. The backup is shared, so a page that goes meanwhile cannot pull it from
// under the write; it is removed once the write is done.
struct PendingRequest {
  BackupUploads* owner = nullptr;
  GObjectPtr<WebKitURISchemeRequest> request;
  std::string token;
  std::shared_ptr<BackupFile> backup;
  BackupAddress address;
  mode_t userUmask = 0;
  GObjectPtr<GInputStream> body;
  // The whole body, gathered on the main thread; the worker then reads it and empties it.
  std::string bytes;
  // The most bytes this body may hold, checked before each append: kLargestBackupHeader for an
  // end, kLargestBackupPiece for a piece.
  std::uint64_t largest = 0;
  BackupOutcome outcome;
  std::filesystem::path written;
};

void answerOutcome(WebKitURISchemeRequest* request, const BackupOutcome& outcome) {
  answerText(request, outcome.status, outcome.reason);
}

// A full disk told as a download's is: the folder as the user reads it, and the room left there.
BackupOutcome withRoomNamed(BackupOutcome outcome, const std::filesystem::path& folder) {
  // Only a 507 is reworded; any other outcome passes through unchanged.
  if (outcome.status != 507) return outcome;
  const GCharPtr shown(g_filename_display_name(folder.c_str()));
  outcome.reason = std::string("there is not enough free space in ") + shown.get();
  if (struct statvfs info{}; statvfs(folder.c_str(), &info) == 0) {
    const auto freeBytes = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    // Free space rounds up to whole KB: 10 free blocks of 4096 bytes give 40960 bytes, and
    // (40960+1023)/1024 = 40 KB, while a single free byte shows as 1 KB. If statvfs fails, the
    // reason simply lacks the figure.
    outcome.reason += " (" + std::to_string((freeBytes + 1023) / 1024) + " KB free)";
  }
  return outcome;
}

// Runs on a GIO worker thread and touches only the PendingRequest. The boolean result carries
// nothing; the outcome reaches onWorked through pending->outcome.
void workInThread(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* pending = static_cast<PendingRequest*>(data);
  if (pending->address.kind == BackupAddress::Kind::Piece) {
    pending->outcome = pending->backup->append(pending->address.index, pending->bytes);
  } else {
    pending->outcome =
        pending->backup->finish(pending->bytes, pending->userUmask, pending->written);
  }
  // Swapping with a temporary frees the buffer now rather than when the task data is destroyed.
  std::string().swap(pending->bytes);
  g_task_return_boolean(task, TRUE);
}

// Runs on the main thread once the worker has returned; the PendingRequest is still owned by the
// task and is deleted with it afterwards.
void onWorked(GObject*, GAsyncResult* result, gpointer) {
  auto* pending = static_cast<PendingRequest*>(g_task_get_task_data(G_TASK(result)));
  const bool finished = pending->address.kind == BackupAddress::Kind::End;
  if (!pending->outcome.ok()) {
    pending->outcome = withRoomNamed(pending->outcome, pending->backup->folder());
    logWarning("A sealed backup was not written: %s", pending->outcome.reason.c_str());
    answerOutcome(pending->request.get(), pending->outcome);
  } else if (finished) {
    // A successful end may still carry a note in reason, which is logged without changing the 201.
    if (!pending->outcome.reason.empty()) logWarning("%s", pending->outcome.reason.c_str());
    // the name as the user reads it: a folder's bytes need not be UTF-8
    const GCharPtr shown(g_filename_display_basename(pending->written.c_str()));
    answerText(pending->request.get(), 201, shown.get());
  } else {
    answerText(pending->request.get(), 204, {});
  }
  // The token is forgotten after an end request, or once the backup reports it has ended, so any
  // later piece for it gets 404.
  if (pending->owner) pending->owner->done(pending->token, finished || pending->backup->ended());
}

void startWork(std::unique_ptr<PendingRequest> pending) {
  // The stream is dropped here because the worker needs only the gathered bytes.
  pending->body.reset();
  GTask* task = g_task_new(nullptr, nullptr, &onWorked, nullptr);
  // From here the task owns the request, and its destroy notify deletes it after onWorked has run.
  g_task_set_task_data(task, pending.release(),
                       [](gpointer data) { delete static_cast<PendingRequest*>(data); });
  g_task_run_in_thread(task, &workInThread);
  // Only this function's reference is dropped; the running task keeps itself alive until its
  // callback has run.
  g_object_unref(task);
}

void onBodyChunk(GObject* stream, GAsyncResult* result, gpointer data) {
  // Takes back the ownership released by the read that led here; if no further read or task takes
  // it, the request is freed on return.
  std::unique_ptr<PendingRequest> pending(static_cast<PendingRequest*>(data));
  GError* rawError = nullptr;
  const GBytesPtr chunk(
      g_input_stream_read_bytes_finish(G_INPUT_STREAM(stream), result, &rawError));
  const GErrorPtr error(rawError);
  auto refuse = [&](const BackupOutcome& outcome) {
    pending->backup->abandon();
    answerOutcome(pending->request.get(), outcome);
    if (pending->owner) pending->owner->done(pending->token, true);
  };
  // A null chunk means the read failed: the backup is abandoned, the engine gets 500 and the token
  // is forgotten.
  if (!chunk) {
    refuse({500, std::string("the piece did not arrive: ") +
                     (error ? error->message : "unknown error")});
    return;
  }
  gsize size = 0;
  const auto* bytes = static_cast<const char*>(g_bytes_get_data(chunk.get(), &size));
  // An empty chunk marks the end of the body, so the gathered bytes go to the worker.
  if (size == 0) {
    startWork(std::move(pending));
    return;
  }
  // Checked before appending: with largest 100 and 90 bytes held, a 20-byte chunk makes 110 and is
  // refused with 413.
  if (pending->bytes.size() + size > pending->largest) {
    refuse({413, "the piece is larger than the host takes"});
    return;
  }
  pending->bytes.append(bytes, size);
  GInputStream* body = pending->body.get();
  // Releasing hands the request to the next read's callback, which reclaims it.
  g_input_stream_read_bytes_async(body, kBodyChunk, G_PRIORITY_DEFAULT, nullptr, &onBodyChunk,
                                  pending.release());
}

// The body of a small request (the suggested name), read at once.
std::string smallBody(WebKitURISchemeRequest* request, gsize most) {
  auto body = adopt(webkit_uri_scheme_request_get_http_body(request));
  if (!body) return {};
  std::string text;
  for (;;) {
    char buffer[1024];
    const gssize read = g_input_stream_read(body.get(), buffer, sizeof buffer, nullptr, nullptr);
    // Stops at the end, on an error, or when the next block would pass `most`; the text read so
    // far is returned, so an over-long name is cut before that block.
    if (read <= 0 || text.size() + static_cast<gsize>(read) > most) break;
    text.append(buffer, static_cast<std::size_t>(read));
  }
  return text;
}

}  // namespace

BackupUploads::BackupUploads(mode_t userUmask) : userUmask_(userUmask) {}

BackupUploads::~BackupUploads() {
  // Disconnects every handler given this object, so a later load-changed cannot reach it.
  if (view_) g_signal_handlers_disconnect_by_data(view_.get(), this);
}

void BackupUploads::follow(WebKitWebView* view) {
  view_ = retain(view);
  g_signal_connect(view, "load-changed", G_CALLBACK(&BackupUploads::onLoadChanged), this);
}

void BackupUploads::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // a backup belongs to the page that began it: a new load will never finish it
  if (event == WEBKIT_LOAD_COMMITTED) instance(self).dropAll();
}

void BackupUploads::dropAll() {
  tokens_.forgetAll();
}

bool BackupUploads::isBackupPath(std::string_view path) {
  return path.starts_with(kBackupPathPrefix);
}

void BackupUploads::done(const std::string& token, bool ended) {
  // Clearing busy_ lets the next piece for this token in; when ended is true, the token itself
  // goes too.
  busy_.erase(token);
  if (ended) tokens_.forget(token);
}

void BackupUploads::answer(WebKitURISchemeRequest* request, std::string_view path) {
  const char* given = webkit_uri_scheme_request_get_http_method(request);
  // A request without a method is taken as GET, which no branch below accepts.
  const std::string_view method = given ? given : "GET";
  const auto address = parseBackupAddress(path);
  if (!address) {
    answerOutcome(request, {400, "not an address of a backup"});
    return;
  }
  if (address->kind == BackupAddress::Kind::Begin) {
    if (method != "POST") {
      answerOutcome(request, {405, "a backup is begun by POST"});
      return;
    }
    const auto name = smallBody(request, 4096);
    const auto folder = downloadFolder();
    const auto token = tokens_.begin(folder, name, address->headerBytes);
    if (!token) {
      // A failure to begin is told as a full disk (507) only when its message mentions free space;
      // any other failure is a 500.
      const bool full = token.error().message.find("free space") != std::string::npos;
      const auto outcome = withRoomNamed({full ? 507 : 500, token.error().message}, folder);
      logWarning("A sealed backup could not be begun: %s", outcome.reason.c_str());
      answerOutcome(request, outcome);
      return;
    }
    answerText(request, 201, token.value());
    return;
  }
  // Every request other than Begin needs a token the host holds; the shared backup found here is
  // what the worker writes into.
  const auto backup = tokens_.find(address->token);
  if (!backup) {
    answerOutcome(request, {404, "no backup under way has that token"});
    return;
  }
  if (address->kind == BackupAddress::Kind::Backup) {
    if (method != "DELETE") {
      answerOutcome(request, {405, "a backup is dropped by DELETE"});
      return;
    }
    // one being written goes once its write is done
    tokens_.forget(address->token);
    answerText(request, 204, {});
    return;
  }
  if (method != "PUT" && method != "POST") {
    answerOutcome(request, {405, "a piece is sent by PUT"});
    return;
  }
  if (busy_.contains(address->token)) {
    // pieces come one after another: another at once is out of order, and ends the backup
    tokens_.forget(address->token);
    answerOutcome(request, {409, "a piece came while another was being written"});
    return;
  }
  // Marked before the body is read, so a piece arriving while this one is still being read is also
  // refused with 409.
  busy_.insert(address->token);
  auto pending = std::make_unique<PendingRequest>();
  pending->owner = this;
  pending->request = retain(request);
  pending->token = address->token;
  pending->backup = backup;
  pending->address = *address;
  pending->userUmask = userUmask_;
  pending->largest =
      address->kind == BackupAddress::Kind::End ? kLargestBackupHeader : kLargestBackupPiece;
  pending->body = adopt(webkit_uri_scheme_request_get_http_body(request));
  if (!pending->body) {
    startWork(std::move(pending));  // an empty body
    return;
  }
  GInputStream* body = pending->body.get();
  g_input_stream_read_bytes_async(body, kBodyChunk, G_PRIORITY_DEFAULT, nullptr, &onBodyChunk,
                                  pending.release());
}

}  // namespace tavrin::gtk
