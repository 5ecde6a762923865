// The WAV / AIFF settings dialog: the sample encodings that fit the document, one to pick.
#pragma once

#include <QListWidget>
#include <QPushButton>

#include "ui/dialogform.h"

class Twavsettings : public TDialogForm {
  Q_OBJECT

 public:
  explicit Twavsettings(QWidget* parent);
  // For a TWavSettingsRequest: its caption, its offered rows, its selected row.
  bool Execute(TDialogRequest& request, TPreviewTarget* preview) override;

  QListWidget* codecBox;
  QPushButton* OkButton;
  QPushButton* CancelButton;
};
