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
#include "effects/forms/eqdialog.h"
#include "effects/forms/fadedialog.h"
#include "effects/forms/filterdialog.h"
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
#include "uitest.h"

namespace {

// UpdateProgressAt(437, 65000) sets the bar to 43, since per mille is cut to percent as 501 gives
// 50, and the elapsed label to 00:01:05 from 65000 ms. The second form is pictured as constructed,
// so both the running and the untouched labels are on file.
TEST(Screenshots, ProgressWindow) {
  TProgressForm form;
  form.setWindowTitle("Normalizing Audio File...");
  form.UpdateProgressAt(437, 65000);
  Shoot(form, "progress");
  TProgressForm fresh;
  Shoot(fresh, "progress-new");
}

// Each settings dialog is built without a parent and pictured as its constructor left it; Shoot
// shows, grabs and hides it again, so none of these dialogs has to run.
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
  Tngsettings gate(nullptr);
  Shoot(gate, "ngsettings");
  Tlimitersettings limiter(nullptr);
  Shoot(limiter, "limitersettings");
  Tcompsettings compressor(nullptr);
  Shoot(compressor, "compsettings");
  Tdcsettings declicker(nullptr);
  Shoot(declicker, "dcsettings");
  Tloudnesssettings loudness(nullptr);
  Shoot(loudness, "loudnesssettings");
  Tsmoothsettings smooth(nullptr);
  Shoot(smooth, "smoothsettings");
  Teqsettings eq(nullptr);
  // Two rows of the equalizer get different bar values before the shot, so the picture shows bars
  // away from their starting positions.
  eq.Rows()[3].bar->setValue(-80);
  eq.Rows()[20].bar->setValue(50);
  Shoot(eq, "eqsettings");
  Tfiltersettings filter(nullptr);
  Shoot(filter, "filtersettings");
  // The same filter form is pictured a second time with another type index and gain, under its own
  // name.
  filter.typeBox->setCurrentIndex(4);
  filter.gainBar->setValue(-12);
  Shoot(filter, "filtersettings-peak");
  filter.typeBox->setCurrentIndex(0);
  filter.gainBar->setValue(3);
  Tfadesettings fade(nullptr);
  Shoot(fade, "fadesettings");
  // The direction and the curve index are changed on the same form before the second fade picture.
  fade.direction = -1;
  fade.curveBox->setCurrentIndex(15);
  Shoot(fade, "fadesettings-out");
  // This form is not executed: its codec list, selected row and caption are filled by hand from
  // the writer's settings request, then pictured.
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
  // The timer is armed before Execute runs the dialog, so it fires from inside that dialog's loop
  // after 50 ms; the lambda's references to form, name and before stay valid only while Execute
  // has not returned.
  QTimer::singleShot(50, &form, [&] {
    // before runs after the form has filled itself from the request, so its changes are not
    // overwritten; processEvents lets the widgets redraw before the grab.
    if (before) before();
    QApplication::processEvents();
    Shoot(form, name);
    // reject closes the dialog, so Execute returns and the test goes on.
    form.reject();
  });
  form.Execute(request, nullptr);
}

TEST(Screenshots, EncoderDialogs) {
  TMpegSettingsRequest mpeg;
  mpeg.Activate(44100);
  Tmpegsettings mpegForm(nullptr);
  ShootShown(mpegForm, mpeg, "mpegsettings");
  // Each mode gets a new form from the same request, so an index set for one picture does not
  // carry into the next.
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
