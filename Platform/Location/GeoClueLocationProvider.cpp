/*
 * Finds out whether GeoClue can be reached and, from start to stop, keeps one worker thread that
 * waits for its positions. The thread makes the client, sends the first position and then runs a
 * GLib loop for later ones; reports reach listeners through the main queue. Provider and thread
 * share the Worker, which points back to the provider weakly. Stopping, also done by the
 * destructor, cancels client creation, quits the loop and joins the thread, in that order.
 */
#include "GeoClueLocationProvider.h"

#include <geoclue.h>

#include <functional>
#include <string>

#include "platform/DispatchQueue.h"

namespace platform {

namespace {

constexpr const char* kGeoClueName = "org.freedesktop.GeoClue2";
constexpr const char* kDesktopId = "kz";
constexpr int kBusCallTimeoutMs = 500;

// False also when the call fails or times out. A reply of a type other than (as) counts as an
// error, so the unpacking can rely on it.
bool nameListed(GDBusConnection* bus, const char* method) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", method, nullptr, G_VARIANT_TYPE("(as)"),
                                                G_DBUS_CALL_FLAGS_NONE, kBusCallTimeoutMs, nullptr, &error);
  if (!reply) {
    g_clear_error(&error);
    return false;
  }
  bool found = false;
  GVariantIter* names = nullptr;
  g_variant_get(reply, "(as)", &names);
  const char* name = nullptr;
  while (!found && g_variant_iter_next(names, "&s", &name)) found = g_strcmp0(name, kGeoClueName) == 0;
  g_variant_iter_free(names);
  g_variant_unref(reply);
  return found;
}

}  // namespace

struct GeoClueLocationProvider::Worker {
  // Made before the thread starts, so a stop can always queue its quit on the context.
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  GCancellable* cancellable = g_cancellable_new();
  std::weak_ptr<LocationProvider> provider;

  ~Worker() {
    g_object_unref(cancellable);
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }
};

bool GeoClueLocationProvider::serviceAvailable() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  bool available = nameListed(bus, "ListNames") || nameListed(bus, "ListActivatableNames");
  g_object_unref(bus);
  return available;
}

GeoClueLocationProvider::~GeoClueLocationProvider() { finishWorker(); }

void GeoClueLocationProvider::requestWhenInUseAuthorization() {
  // GeoClue's agent decides when the client starts; until then the app counts as allowed.
  if (status_ != AuthorizationStatus::NotDetermined) return;
  status_ = AuthorizationStatus::AuthorizedWhenInUse;
  std::weak_ptr<LocationProvider> weak = weak_from_this();
  // The status is read when this runs, so a refusal that came in between is what listeners are
  // told.
  DispatchQueue::main().async([weak] {
    if (auto self = std::static_pointer_cast<GeoClueLocationProvider>(weak.lock()))
      self->notifyAuthorization(self->status_);
  });
}

void GeoClueLocationProvider::startUpdating() {
  std::lock_guard lock(mutex_);
  // A worker stays here until finishWorker takes it, even when its thread ended early, so starting
  // again needs a stop first.
  if (worker_) return;
  auto worker = std::make_shared<Worker>();
  worker->provider = weak_from_this();
  worker_ = worker;
  thread_ = std::thread([worker] {
    // GLib delivers the client's signals to the context that is the thread's default when the
    // client is made; without this they would go to the global one, which this loop does not run.
    g_main_context_push_thread_default(worker->context);

    auto report = [worker](std::function<void(GeoClueLocationProvider&)> work) {
      std::weak_ptr<LocationProvider> weak = worker->provider;
      DispatchQueue::main().async([weak, work = std::move(work)] {
        if (auto self = std::static_pointer_cast<GeoClueLocationProvider>(weak.lock())) work(*self);
      });
    };

    GError* error = nullptr;
    GClueSimple* simple = gclue_simple_new_sync(kDesktopId, GCLUE_ACCURACY_LEVEL_CITY, worker->cancellable, &error);
    if (!simple) {
      bool denied = error && g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED);
      bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
      std::string message = error ? error->message : "GeoClue gave no client";
      g_clear_error(&error);
      if (!cancelled)
        report([denied, message](GeoClueLocationProvider& self) {
          // Set on the main queue before the failure is told, so a listener that asks for the
          // status sees Denied.
          if (denied) self.status_ = AuthorizationStatus::Denied;
          self.notifyFailure(Error(kLocationErrorDomain, denied ? kLocationErrorDenied : kLocationErrorLocationUnknown,
                                   {{"msg", message}}));
        });
    } else {
      auto deliver = [](GClueSimple* s, GParamSpec*, gpointer data) {
        auto* w = static_cast<Worker*>(data);
        GClueLocation* location = gclue_simple_get_location(s);
        if (!location) return;
        Location fix{gclue_location_get_latitude(location), gclue_location_get_longitude(location),
                     gclue_location_get_accuracy(location)};
        std::weak_ptr<LocationProvider> weak = w->provider;
        DispatchQueue::main().async([weak, fix] {
          if (auto self = std::static_pointer_cast<GeoClueLocationProvider>(weak.lock())) self->notifyLocations({fix});
        });
      };
      // The client can already have a position when creation returns, and the signal tells only of
      // changes, so this one is sent by hand.
      deliver(simple, nullptr, worker.get());
      g_signal_connect(simple, "notify::location", G_CALLBACK(+deliver), worker.get());
      g_main_loop_run(worker->loop);
      g_signal_handlers_disconnect_by_data(simple, worker.get());
      g_object_unref(simple);
    }
    g_main_context_pop_thread_default(worker->context);
  });
}

void GeoClueLocationProvider::stopUpdating() { finishWorker(); }

void GeoClueLocationProvider::finishWorker() {
  std::shared_ptr<Worker> worker;
  std::thread thread;
  {
    // Taken out under the lock but joined outside it, so mutex_ is not held during the wait; a
    // second caller finds no worker and returns.
    std::lock_guard lock(mutex_);
    worker = std::move(worker_);
    thread = std::move(thread_);
  }
  if (!worker) return;
  // Needed besides the quit: the thread may still be blocked in gclue_simple_new_sync, where
  // quitting the loop does not reach it.
  g_cancellable_cancel(worker->cancellable);
  // Queued on the worker's context: it quits the loop whether or not the loop runs yet.
  g_main_context_invoke(
      worker->context,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      worker->loop);
  if (thread.joinable()) thread.join();
}

}  // namespace platform
