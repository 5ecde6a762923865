/*
 * Lists a request's codec rows by name in a single-selection list and answers the picked row's
 * index. OK, Enter (OK is the default button) and a double-click on a row accept; Cancel rejects.
 * Execute clears and refills the list on every call, so one dialog instance can serve any number
 * of requests.
 */
#include "export/forms/wavsettings.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "export/pcmformat.h"

Twavsettings::Twavsettings(QWidget* parent) : TDialogForm(parent) {
  setObjectName("wavsettings");
  setWindowTitle("WAV Settings");
  codecBox = new QListWidget(this);
  codecBox->setObjectName("codecBox");
  codecBox->setMinimumSize(275, 202);
  codecBox->setSelectionMode(QAbstractItemView::SingleSelection);
  OkButton = new QPushButton("&Ok", this);
  OkButton->setObjectName("OkButton");
  OkButton->setDefault(true);
  CancelButton = new QPushButton("Cancel", this);
  CancelButton->setObjectName("CancelButton");
  // Cancel does not become the default button when it gets focus, so Enter stays with OK.
  CancelButton->setAutoDefault(false);
  for (QPushButton* b : {OkButton, CancelButton}) b->setMinimumWidth(75);
  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  // The clicked row is already current, so the accept below finds it.
  connect(codecBox, &QListWidget::itemDoubleClicked, this, &QDialog::accept);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(OkButton);
  buttons->addWidget(CancelButton);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(codecBox, 1);
  layout->addLayout(buttons);
}

bool Twavsettings::Execute(TDialogRequest& request, TPreviewTarget*) {
  auto& settings = dynamic_cast<TWavSettingsRequest&>(request);
  // The request's caption replaces the title set in the constructor.
  setWindowTitle(QString::fromStdString(settings.caption));
  codecBox->clear();
  for (const TCodec& row : settings.rows) codecBox->addItem(QString::fromStdString(row.name));
  // An out-of-range index, for example -1, leaves no row current; the person must then pick one
  // before OK counts.
  if (settings.selected >= 0 && settings.selected < codecBox->count())
    codecBox->setCurrentRow(settings.selected);
  CentreOnOwner();
  codecBox->setFocus();
  // Accepting with no current row still answers false and leaves settings.selected unchanged.
  const bool ok = exec() == QDialog::Accepted && codecBox->currentRow() >= 0;
  if (ok) settings.selected = codecBox->currentRow();
  return ok;
}
