// Renders the windows of this area into PNG files for a person to look at:
// <test program folder>/screenshots/ui/NAME@SCALE.png. Run under QT_SCALE_FACTOR=2 as well.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>

#include "ui/progresswindow.h"

namespace {

QString ShotPath(const QString& name) {
  const QString folder = QCoreApplication::applicationDirPath() + "/screenshots/ui";
  QDir().mkpath(folder);
  const qreal scale = qApp->primaryScreen() ? qApp->primaryScreen()->devicePixelRatio() : 1.0;
  return QString("%1/%2@%3x.png").arg(folder, name).arg(scale);
}

// The window with its title bar drawn in, as the person sees it (the offscreen platform has no
// window frame of its own).
void Shoot(QWidget& window, const QString& name) {
  window.show();
  QApplication::processEvents();
  const QPixmap content = window.grab();
  const qreal dpr = content.devicePixelRatio();
  const int titleHeight = 24;
  QPixmap shot(QSize(content.width(), content.height() + int(titleHeight * dpr)));
  shot.setDevicePixelRatio(dpr);
  shot.fill(QColor(60, 60, 60));
  {
    QPainter p(&shot);
    p.setPen(Qt::white);
    p.drawText(QRect(8, 0, window.width() - 16, titleHeight), Qt::AlignVCenter,
               window.windowTitle());
    p.drawPixmap(0, titleHeight, content);
  }
  EXPECT_TRUE(shot.save(ShotPath(name)));
  window.hide();
}

TEST(Screenshots, ProgressWindow) {
  TProgressForm form;
  form.setWindowTitle("Normalizing Audio File...");
  form.UpdateProgressAt(437, 65000);
  Shoot(form, "progress");
  TProgressForm fresh;
  Shoot(fresh, "progress-new");
}

}  // namespace
