/*
 * Builds the Fade dialog: a TFadeViz plot in a panel above a combo box of curve names, with
 * Preview hidden. Execute loads the request's direction and curve, redraws the picture and runs
 * the dialog. It then stores the chosen curve back whatever the answer.
 */
#include "effects/forms/fadedialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "effects/fadeform.h"

Tfadesettings::Tfadesettings(QWidget* parent) : TEffectForm(parent) {
  setObjectName("fadesettings");
  setWindowTitle("Fade");
  PreviewButton->hide();
  EffectGroup->setTitle("  Settings  ");

  BiquadImage = new TFadeViz(this);
  Panel1 = SetPlotPanel(BiquadImage, 160);

  auto* label = new QLabel("Fade curve:", EffectGroup);
  curveBox = new QComboBox(EffectGroup);
  curveBox->setObjectName("curveBox");
  for (const std::string& name : TFadeRequest::CurveNames())
    curveBox->addItem(QString::fromStdString(name));
  curveBox->setCurrentIndex(0);
  label->setBuddy(curveBox);
  connect(curveBox, &QComboBox::currentIndexChanged, this, [this] { curveBoxChange(); });
  auto* line = new QHBoxLayout;
  line->addWidget(label);
  line->addWidget(curveBox, 1);
  GroupLayout()->addLayout(line);
  SetDesignedSize(436, 331);
}

void Tfadesettings::curveBoxChange() { BiquadImage->Set(direction, curveBox->currentIndex()); }

bool Tfadesettings::Execute(TDialogRequest& request, TPreviewTarget* preview) {
  auto& settings = dynamic_cast<TFadeRequest&>(request);
  direction = settings.direction;
  {
    // Signals are blocked so that loading the index runs no handler. The explicit call below
    // redraws once, even when the index is unchanged and nothing would be emitted.
    const QSignalBlocker quiet(curveBox);
    curveBox->setCurrentIndex(settings.curveBox);
  }
  curveBoxChange();  // the picture shows this command's direction
  const bool applied = ExecWithPreview(preview);
  // The curve is saved after Cancel too, so the next opening shows the last choice.
  settings.curveBox = curveBox->currentIndex();
  return applied;
}
