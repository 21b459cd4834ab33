#pragma once
// GStreamer glue that the call's and the meeting's webrtcbin share: references held by a handle,
// steps posted from GStreamer's threads to the Qt thread, error texts, an audio sink swapped in a
// running pipeline, and the roll-back of what a step-by-step build added when a step fails.
// Header only: the meeting's media library uses it without linking more of this one.
#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API
#endif
#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace tesmo::media::gst {

// ----- references -----

// One reference to a GObject (an element, a pad, a transceiver, an ICE agent), dropped when the
// handle goes.
template <class T>
class Ref {
 public:
  Ref() = default;
  // Takes over a reference the caller owns (what gst_bin_get_by_name and the like hand out).
  static Ref adopt(T* object) {
    Ref r;
    r.p_ = object;
    return r;
  }
  // Takes a reference of its own.
  static Ref share(T* object) {
    if (object) g_object_ref(object);
    return adopt(object);
  }
  ~Ref() { reset(); }
  Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) {
      reset();
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;

  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Hands the reference to the caller.
  T* release() { return std::exchange(p_, nullptr); }
  void reset() {
    if (T* p = std::exchange(p_, nullptr)) g_object_unref(p);
  }

 private:
  T* p_ = nullptr;
};

// A bin's element by name, a static pad of an element (empty handles when there is none).
inline Ref<GstElement> child(GstElement* bin, const char* name) {
  return Ref<GstElement>::adopt(bin ? gst_bin_get_by_name(GST_BIN(bin), name) : nullptr);
}
inline Ref<GstPad> staticPad(GstElement* element, const char* name) {
  return Ref<GstPad>::adopt(element ? gst_element_get_static_pad(element, name) : nullptr);
}

// A shared object as the user data of a GStreamer callback: the callback's registration holds it
// alive (a promise, a signal handler, a probe or a bus handler frees it with `drop`).
template <class T>
struct CallbackRef {
  static gpointer make(const std::shared_ptr<T>& object) { return new std::shared_ptr<T>(object); }
  static void drop(gpointer data) { delete static_cast<std::shared_ptr<T>*>(data); }
  static void dropClosure(gpointer data, GClosure*) { drop(data); }
  static T* of(gpointer data) { return static_cast<std::shared_ptr<T>*>(data)->get(); }
};

// ----- error texts -----

// The message of an error (freed here); `fallback` when there is no error.
inline QString takeError(GError* error, const char* fallback) {
  const QString text = QString::fromUtf8(error ? error->message : fallback);
  if (error) g_error_free(error);
  return text;
}

// The error a promise's reply carries; empty when it carries none, `unreadable` when it names an
// error that cannot be read.
inline QString replyError(const GstStructure* reply, const QString& unreadable = {}) {
  if (!reply || !gst_structure_has_field(reply, "error")) return {};
  GError* error = nullptr;
  gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
  return error ? takeError(error, "") : unreadable;
}

// The text of an error message on a bus (`fallback` when it carries none).
inline QString messageError(GstMessage* message, const char* fallback) {
  GError* error = nullptr;
  gst_message_parse_error(message, &error, nullptr);
  return takeError(error, fallback);
}

// A bin made from a gst-launch description (a floating reference; null when it cannot be made).
// `error` is why not (`fallback` when GStreamer says nothing), or what GStreamer recovered from.
struct Parsed {
  GstElement* bin = nullptr;
  QString error;
};
inline Parsed parseBin(const QString& description, bool ghostUnlinkedPads, const char* fallback) {
  GError* error = nullptr;
  Parsed out;
  out.bin = gst_parse_bin_from_description(description.toUtf8().constData(), ghostUnlinkedPads ? TRUE : FALSE, &error);
  if (!out.bin) out.error = takeError(error, fallback);
  else if (error) out.error = takeError(error, "");
  return out;
}

// ----- the Qt thread -----

// Steps posted from any thread (GStreamer's streaming threads) to a receiver's thread. A step runs
// only while the poster is open and the receiver lives: close() (which the receiver's owner calls
// before the receiver goes) drops whatever is still queued, and Qt drops what was queued for a
// receiver that is deleted.
class QtPoster {
 public:
  QtPoster() : state_(std::make_shared<State>()) {}
  explicit QtPoster(QObject* receiver) : QtPoster() { state_->receiver = receiver; }

  void post(std::function<void()> step) const {
    std::lock_guard lock(state_->mu);
    if (state_->closed || !state_->receiver) return;
    QMetaObject::invokeMethod(
        state_->receiver.data(),
        [state = state_, step = std::move(step)] {
          if (!state->isClosed()) step();
        },
        Qt::QueuedConnection);
  }
  void close() {
    std::lock_guard lock(state_->mu);
    state_->closed = true;
    state_->receiver = nullptr;
  }
  bool isClosed() const { return state_->isClosed(); }

 private:
  struct State {
    std::mutex mu;
    bool closed = false;
    QPointer<QObject> receiver;
    bool isClosed() {
      std::lock_guard lock(mu);
      return closed;
    }
  };
  std::shared_ptr<State> state_;
};

// Runs `step` later on the receiver's own thread (a signal not emitted from inside the call that
// causes it), unless the receiver is deleted by then.
template <class Receiver, class Step>
void later(Receiver* receiver, Step step) {
  QPointer<Receiver> guard(receiver);
  QMetaObject::invokeMethod(
      receiver,
      [guard, step = std::move(step)] {
        if (guard) step(guard.data());
      },
      Qt::QueuedConnection);
}

// ----- a sink swapped while playing -----

// Puts `fresh` in the place of the sink behind `upstream` (fed from its "src" pad) inside
// `container`, once nothing is on its way through that pad (at once when it is idle): a push into
// a sink pulled out from under it fails, and the failure travels back upstream. `exchange` runs
// then, on the streaming thread: it records `fresh` as the sink and answers the one to take out
// (null: none), or nothing to give the swap up (`fresh` is dropped). `linkFailed` is told when the
// new sink would not link.
inline void swapSinkWhenIdle(GstElement* container, GstElement* upstream, GstElement* fresh,
                             std::function<std::optional<GstElement*>(GstElement* fresh)> exchange,
                             std::function<void()> linkFailed = {}) {
  struct Swap {
    Ref<GstElement> container;
    Ref<GstElement> upstream;
    Ref<GstElement> fresh;
    std::function<std::optional<GstElement*>(GstElement*)> exchange;
    std::function<void()> linkFailed;
  };
  auto* swap = new Swap{Ref<GstElement>::share(container), Ref<GstElement>::share(upstream),
                        Ref<GstElement>::adopt(GST_ELEMENT(gst_object_ref_sink(fresh))), std::move(exchange),
                        std::move(linkFailed)};
  const Ref<GstPad> out = staticPad(upstream, "src");
  if (!out) {
    delete swap;
    return;
  }
  gst_pad_add_probe(
      out.get(), GST_PAD_PROBE_TYPE_IDLE,
      [](GstPad*, GstPadProbeInfo*, gpointer data) {
        auto* s = static_cast<Swap*>(data);
        const std::optional<GstElement*> old = s->exchange(s->fresh.get());
        if (!old) return GST_PAD_PROBE_REMOVE;
        if (*old) {
          const Ref<GstElement> held = Ref<GstElement>::share(*old);
          gst_element_unlink(s->upstream.get(), held.get());
          gst_element_set_state(held.get(), GST_STATE_NULL);
          gst_bin_remove(GST_BIN(s->container.get()), held.get());
        }
        gst_bin_add(GST_BIN(s->container.get()), s->fresh.get());
        if (!gst_element_link(s->upstream.get(), s->fresh.get()) && s->linkFailed) s->linkFailed();
        gst_element_sync_state_with_parent(s->fresh.get());
        return GST_PAD_PROBE_REMOVE;
      },
      swap, [](gpointer data) { delete static_cast<Swap*>(data); });
}

// ----- roll-back of a step-by-step build -----

// Remembers what the steps of a build added (elements put in a bin, request pads, links,
// webrtcbin pads with their transceivers, and records of the caller's own) and takes it out again
// in reverse order when it goes, unless the build was committed.
class Rollback {
 public:
  Rollback() = default;
  ~Rollback() {
    if (!committed_) {
      for (auto it = steps_.rbegin(); it != steps_.rend(); ++it)
        if (it->undo) it->undo();
    }
    for (Step& s : steps_)
      for (gpointer object : s.held) g_object_unref(object);
  }
  Rollback(const Rollback&) = delete;
  Rollback& operator=(const Rollback&) = delete;

  // `element` was added to `bin`: stopped and taken out again.
  void added(GstElement* bin, GstElement* element) {
    remember({bin, element}, [bin, element] {
      gst_element_set_state(element, GST_STATE_NULL);
      gst_bin_remove(GST_BIN(bin), element);
    });
  }
  // `pad` was requested from `element`: released.
  void requested(GstElement* element, GstPad* pad) {
    remember({element, pad}, [element, pad] { gst_element_release_request_pad(element, pad); });
  }
  // `src` was linked to `sink`: unlinked.
  void linked(GstPad* src, GstPad* sink) {
    remember({src, sink}, [src, sink] { gst_pad_unlink(src, sink); });
  }
  // `pad` was requested from webrtcbin: released, and its transceiver (which webrtcbin keeps once
  // made) is left without codecs and inactive, so that no offer carries a media section for it.
  void requestedFromWebrtc(GstElement* webrtc, GstPad* pad) {
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_object_get(pad, "transceiver", &transceiver, nullptr);
    std::vector<gpointer> held{g_object_ref(webrtc), g_object_ref(pad)};
    if (transceiver) held.push_back(transceiver);
    steps_.push_back({[webrtc, pad, transceiver] {
                        gst_element_release_request_pad(webrtc, pad);
                        if (transceiver)
                          g_object_set(transceiver, "codec-preferences", nullptr, "direction",
                                       GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE, nullptr);
                      },
                      std::move(held)});
  }
  // Any other step to undo (a record the caller made).
  void undo(std::function<void()> step) { steps_.push_back({std::move(step), {}}); }

  // The build is done: everything stays.
  void commit() { committed_ = true; }

 private:
  struct Step {
    std::function<void()> undo;
    std::vector<gpointer> held;  // references kept until the roll-back is over
  };
  void remember(std::initializer_list<gpointer> objects, std::function<void()> undo) {
    std::vector<gpointer> held;
    for (gpointer o : objects) held.push_back(g_object_ref(o));
    steps_.push_back({std::move(undo), std::move(held)});
  }
  std::vector<Step> steps_;
  bool committed_ = false;
};

}  // namespace tesmo::media::gst
