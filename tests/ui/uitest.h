// Helpers of the ui tests: acting on a modal dialog once it shows.
#pragma once

#include <QApplication>
#include <QTimer>
#include <functional>

// Runs `act` on the next modal dialog of type T once it shows (it may come up later, from
// inside an engine call).
template <class T>
void WhenShown(std::function<void(T&)> act) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    auto* form = qobject_cast<T*>(QApplication::activeModalWidget());
    if (!form) return;
    timer->stop();
    timer->deleteLater();
    act(*form);
  });
  timer->start();
}
