#pragma once
// Waiting in a coroutine for the next emission of a signal, for objects that may go away while
// the coroutine waits. qCoro(object, &Signal) resumes through an event posted to the object:
// when the object goes first, that event is dropped and the waiting coroutine (with every
// coroutine awaiting it) is never resumed nor freed. This wait resumes right where the signal
// is emitted, and also when the object is destroyed (then after its guards, QPointers to it,
// are cleared) or the time limit passes.
//
//   const auto outcome = co_await platform::nextSignal(player, &SoundPlayer::startOutcome, 5s);
//   if (!outcome) ...  // timed out, or the player went away
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/coroutine.h>
#include <qcoro/qcorosignal.h>

namespace platform {

template <typename T, typename Signal>
class SignalWait {
 public:
  // The signal's argument (one argument), or the tuple of its arguments.
  using Result = std::optional<typename QCoro::detail::args_tuple<std::remove_cvref_t<Signal>>::type>;

  SignalWait(T* object, Signal signal, std::chrono::milliseconds timeout)
      : object_(object), signal_(signal), timeout_(timeout) {}
  SignalWait(const SignalWait&) = delete;
  SignalWait& operator=(const SignalWait&) = delete;
  ~SignalWait() { disconnectAll(); }

  bool await_ready() const noexcept { return object_.isNull(); }
  void await_suspend(std::coroutine_handle<> waiting) {
    waiting_ = waiting;
    emitted_ = QObject::connect(object_.data(), signal_, [this](auto&&... args) {
      result_.emplace(std::forward<decltype(args)>(args)...);
      finish();
    });
    destroyed_ = QObject::connect(object_.data(), &QObject::destroyed, [this] { finish(); });
    if (timeout_.count() >= 0) {
      timer_ = std::make_unique<QTimer>();
      timer_->setSingleShot(true);
      QObject::connect(timer_.get(), &QTimer::timeout, [this] { finish(); });
      timer_->start(timeout_);
    }
  }
  Result await_resume() { return std::move(result_); }

 private:
  void disconnectAll() {
    QObject::disconnect(emitted_);
    QObject::disconnect(destroyed_);
    if (timer_) timer_->stop();
  }
  void finish() {
    disconnectAll();
    if (const auto waiting = std::exchange(waiting_, nullptr)) waiting.resume();
  }

  QPointer<T> object_;
  Signal signal_;
  std::chrono::milliseconds timeout_;
  std::coroutine_handle<> waiting_;
  QMetaObject::Connection emitted_;
  QMetaObject::Connection destroyed_;
  std::unique_ptr<QTimer> timer_;
  Result result_;
};

// The next emission of signal by object; none when the time limit (milliseconds, -1 for none)
// passes first or the object goes away.
template <typename T, typename Signal>
SignalWait<T, Signal> nextSignal(T* object, Signal signal,
                                 std::chrono::milliseconds timeout = std::chrono::milliseconds(-1)) {
  return SignalWait<T, Signal>(object, signal, timeout);
}

}  // namespace platform
