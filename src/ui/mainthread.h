// Document events that the engine raises on a worker thread (an edit's OnAction) must touch
// widgets only on the main thread. These wrap such a handler so that it always runs there.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <functional>
#include <tuple>
#include <utility>

// Runs fn on `context`'s thread: at once when already there, otherwise queued without waiting
// (a worker never waits for the GUI). Dropped when `context` is gone before it runs.
inline void RunOnMainThread(QObject* context, std::function<void()> fn) {
  if (QThread::currentThread() == context->thread()) {
    fn();
    return;
  }
  QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

template <class Event>
struct TMainThreadEvent;
template <class... Args>
struct TMainThreadEvent<std::function<void(Args...)>> {
  template <class Handler>
  static std::function<void(Args...)> Wrap(QObject* context, Handler handler) {
    QPointer<QObject> guard(context);
    return [guard, handler = std::move(handler)](Args... args) {
      if (!guard) return;
      // References (the sender document) stay references; the document outlives its window.
      RunOnMainThread(
          guard, [handler, call = std::tuple<Args...>(args...)] { std::apply(handler, call); });
    };
  }
};

// A handler for a document event of type `Event` (e.g. TOnAction) that runs on `context`'s
// thread with the arguments the event was raised with:
//   doc.OnAction = OnMainThread<TOnAction>(this, [this](Twavefile&, bool u, bool r) { ... });
template <class Event, class Handler>
Event OnMainThread(QObject* context, Handler handler) {
  return TMainThreadEvent<Event>::Wrap(context, std::move(handler));
}
