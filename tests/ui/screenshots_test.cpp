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

#include "effects/forms/amplifydialog.h"
#include "effects/forms/formatdialog.h"
#include "effects/forms/normalizedialog.h"
#include "effects/forms/silencedialog.h"
#include "effects/forms/sliderform.h"
#include "effects/ngateform.h"
#include "effects/forms/trimsilencedialog.h"
#include "export/forms/wavsettings.h"
#include "export/pcmformat.h"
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

TEST(Screenshots, SettingsDialogs) {
  Tnormalizesettings normalize(nullptr);
  Shoot(normalize, "normalize");
  Tamplifysettings amplify(nullptr);
  Shoot(amplify, "amplify");
  Tsilencesettings silence(nullptr);
  Shoot(silence, "silence");
  Ttrimsilencesettings trim(nullptr);
  Shoot(trim, "trimsilence");
  Tsplitsettings split(nullptr);
  Shoot(split, "split");
  Tformatsettings format(nullptr);
  Shoot(format, "format");
  TSliderForm gate(nullptr, NGSettings());
  Shoot(gate, "sliderform-gate");
  Twavsettings wav(nullptr);
  TWAVWriter writer("shot.wav");
  const TWavSettingsRequest rows = writer.SettingsRequest(MakeFloatFormat(1, 8000));
  for (const TCodec& row : rows.rows) wav.codecBox->addItem(QString::fromStdString(row.name));
  wav.codecBox->setCurrentRow(rows.selected);
  wav.setWindowTitle(QString::fromStdString(rows.caption));
  Shoot(wav, "wavsettings");
}

}  // namespace
