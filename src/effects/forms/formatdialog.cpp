/*
 * Builds the format dialog's rate and channel combo boxes in the constructor. Execute copies a
 * TFormatRequest's indices into the boxes, runs the dialog, and writes the selected indices back.
 */
#include "effects/forms/formatdialog.h"

#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "engine/editdialogs.h"

Tformatsettings::Tformatsettings(QWidget* parent) : TEffectForm(parent) {
  setObjectName("formatsettings");
  setWindowTitle("Choose audio format");
  OkButton->setText("Ok");
  PreviewButton->hide();
  SamplerateBox = new QComboBox(EffectGroup);
  SamplerateBox->setObjectName("SamplerateBox");
  for (uint32_t rate : TFormatRequest::kRates) SamplerateBox->addItem(QString::number(rate));
  SamplerateBox->setCurrentIndex(4);  // 44100
  ChannelsBox = new QComboBox(EffectGroup);
  ChannelsBox->setObjectName("ChannelsBox");
  ChannelsBox->addItems({"Mono", "Stereo"});
  ChannelsBox->setCurrentIndex(0);
  auto* form = new QFormLayout;
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  form->addRow(new QLabel("Sampling Rate(Hz):", EffectGroup), SamplerateBox);
  form->addRow(new QLabel("Channels:", EffectGroup), ChannelsBox);
  GroupLayout()->addLayout(form);
  GroupLayout()->addStretch(1);
  SetDesignedSize(396, 127);
}

bool Tformatsettings::Execute(TDialogRequest& request, TPreviewTarget* preview) {
  auto& settings = dynamic_cast<TFormatRequest&>(request);
  // Indices are clamped into each list's range, so a stored index that is too large or negative
  // selects the nearest end instead of leaving no selection.
  SamplerateBox->setCurrentIndex(std::clamp(settings.rateIndex, 0, SamplerateBox->count() - 1));
  ChannelsBox->setCurrentIndex(std::clamp(settings.channelsIndex, 0, 1));
  const bool applied = ExecWithPreview(preview);
  // Written back whether or not the dialog was applied; the returned flag tells the caller which.
  settings.rateIndex = SamplerateBox->currentIndex();
  settings.channelsIndex = ChannelsBox->currentIndex();
  return applied;
}
