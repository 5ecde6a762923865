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
#include <QTimer>
#include <functional>

#include "effects/forms/amplifydialog.h"
#include "effects/forms/formatdialog.h"
#include "effects/forms/normalizedialog.h"
#include "effects/forms/silencedialog.h"
#include "effects/forms/sliderform.h"
#include "effects/ngateform.h"
#include "effects/forms/trimsilencedialog.h"
#include "export/aacformat.h"
#include "export/flacformat.h"
#include "export/forms/aacencoderform.h"
#include "export/forms/flacsettings.h"
#include "export/forms/mpegsettings.h"
#include "export/forms/oggsettings.h"
#include "export/forms/opussettings.h"
#include "export/forms/wavsettings.h"
#include "export/forms/wmaencoderform.h"
#include "export/mp3format.h"
#include "export/oggformat.h"
#include "export/opusformat.h"
#include "export/wmaformat.h"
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

// A dialog that fills itself when shown: pictured while it is up, then closed.
void ShootShown(TDialogForm& form, TDialogRequest& request, const QString& name,
                const std::function<void()>& before = {}) {
  QTimer::singleShot(50, &form, [&] {
    if (before) before();
    QApplication::processEvents();
    Shoot(form, name);
    form.reject();
  });
  form.Execute(request, nullptr);
}

TEST(Screenshots, EncoderDialogs) {
  TMpegSettingsRequest mpeg;
  mpeg.Activate(44100);
  Tmpegsettings mpegForm(nullptr);
  ShootShown(mpegForm, mpeg, "mpegsettings");
  Tmpegsettings mpegVbr(nullptr);
  ShootShown(mpegVbr, mpeg, "mpegsettings-vbr", [&] { mpegVbr.vbrmode->setCurrentIndex(1);});
  Tmpegsettings mpegAbr(nullptr);
  ShootShown(mpegAbr, mpeg, "mpegsettings-abr", [&] { mpegAbr.vbrmode->setCurrentIndex(2); });
  TOggSettingsRequest ogg;
  Toggsettings oggForm(nullptr);
  ShootShown(oggForm, ogg, "oggsettings");
  TOpusSettingsRequest opus;
  Topussettings opusForm(nullptr);
  ShootShown(opusForm, opus, "opussettings");
  TFlacSettingsRequest flac;
  Tflacsettings flacForm(nullptr);
  ShootShown(flacForm, flac, "flacsettings");
  TAacSettingsRequest aac;
  TAACEncoderForm aacForm(nullptr);
  ShootShown(aacForm, aac, "aacsettings");
  TWmaSettingsRequest wma;
  wma.Show(44100, 2);
  TWMAEncoderForm wmaForm(nullptr);
  ShootShown(wmaForm, wma, "wmasettings");
}

}  // namespace
