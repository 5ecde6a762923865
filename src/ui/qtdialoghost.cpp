/*
 * Maps dialog names to form factories and shows the matching form for each settings request.
 * Register stores a factory and forgets any form already made for that name, and Form builds a
 * form on first use and caches it by name. Forms made without an owner window are owned by the
 * host through ownedForms_. ShowDialog gives the form a preview target: a wrapper around the
 * active waveform view when there is one, otherwise whatever the previewTarget callback returns,
 * possibly null.
 */
#include "ui/qtdialoghost.h"

#include "effects/forms/amplifydialog.h"
#include "effects/forms/eqdialog.h"
#include "effects/forms/fadedialog.h"
#include "effects/forms/filterdialog.h"
#include "effects/forms/sliderform.h"
#include "effects/forms/formatdialog.h"
#include "effects/forms/normalizedialog.h"
#include "effects/forms/silencedialog.h"
#include "effects/forms/trimsilencedialog.h"
#include "export/forms/aacencoderform.h"
#include "export/forms/flacsettings.h"
#include "export/forms/mpegsettings.h"
#include "export/forms/oggsettings.h"
#include "export/forms/opussettings.h"
#include "export/forms/wavsettings.h"
#include "export/forms/wmaencoderform.h"
#include "view/waveview.h"

// Each preview call forwards straight to the view; Play passes false to the view's Play.
void TWaveViewPreview::Play() { view_.Play(false); }
void TWaveViewPreview::Stop() { view_.Stop(); }
bool TWaveViewPreview::Playing() const { return view_.Playing(); }
void TWaveViewPreview::Refresh() { view_.RefreshPlayback(); }
// Installs the listener as the view's OnPlayStatus2, replacing any earlier one.
void TWaveViewPreview::SetPlayStatus2(std::function<void(bool)> listener) {
  view_.OnPlayStatus2 = std::move(listener);
}

// The standard forms are registered at once, so later Register calls with the same names replace
// them.
TQtDialogHost::TQtDialogHost(QWidget* owner) : owner_(owner) { RegisterStandardForms(*this); }

TQtDialogHost::~TQtDialogHost() = default;

void TQtDialogHost::Register(const std::string& dialogName, TFormFactory factory) {
  factories_[dialogName] = std::move(factory);
  // Forgetting the made form makes the next Form call build one from the new factory.
  forms_.erase(dialogName);
}

TDialogForm* TQtDialogHost::Form(const std::string& dialogName) {
  auto made = forms_.find(dialogName);
  // forms_ holds QPointers, so a form destroyed elsewhere reads as null here and is built again.
  if (made != forms_.end() && made->second) return made->second;
  const auto factory = factories_.find(dialogName);
  if (factory == factories_.end()) return nullptr;
  TDialogForm* form = factory->second(owner_);
  // With no owner window, nothing else deletes the form, so the host keeps it.
  if (!owner_) ownedForms_.emplace_back(form);
  forms_[dialogName] = form;
  return form;
}

bool TQtDialogHost::ShowDialog(TDialogRequest& request) {
  TDialogForm* form = Form(request.DialogName());
  if (!form) {
    // The missing form is reported through the operation host, and the request is answered as
    // cancelled.
    OperationHost().ShowException("There is no dialog for the settings '" + request.DialogName() +
                                  "'");
    return false;
  }
  TWaveView* view = activeView ? activeView() : nullptr;
  if (view) {
    // The wrapper lives on the stack, so the preview pointer is valid only while Execute runs.
    TWaveViewPreview preview(*view);
    return form->Execute(request, &preview);
  }
  return form->Execute(request, previewTarget ? previewTarget() : nullptr);
}

// Names are matched exactly, with case, as std::map keys.
void RegisterStandardForms(TQtDialogHost& host) {
  host.Register("wavsettings", [](QWidget* owner) { return new Twavsettings(owner); });
  host.Register("mpegsettings", [](QWidget* owner) { return new Tmpegsettings(owner); });
  host.Register("oggsettings", [](QWidget* owner) { return new Toggsettings(owner); });
  host.Register("opussettings", [](QWidget* owner) { return new Topussettings(owner); });
  host.Register("flacsettings", [](QWidget* owner) { return new Tflacsettings(owner); });
  host.Register("AACEncoderForm", [](QWidget* owner) { return new TAACEncoderForm(owner); });
  host.Register("WMAEncoderForm", [](QWidget* owner) { return new TWMAEncoderForm(owner); });
  host.Register("formatsettings", [](QWidget* owner) { return new Tformatsettings(owner); });
  host.Register("silencesettings", [](QWidget* owner) { return new Tsilencesettings(owner); });
  host.Register("trimsilencesettings",
                [](QWidget* owner) { return new Ttrimsilencesettings(owner); });
  host.Register("splitsettings", [](QWidget* owner) { return new Tsplitsettings(owner); });
  host.Register("normalizesettings", [](QWidget* owner) { return new Tnormalizesettings(owner); });
  host.Register("amplifysettings", [](QWidget* owner) { return new Tamplifysettings(owner); });
  host.Register("fadesettings", [](QWidget* owner) { return new Tfadesettings(owner); });
  host.Register("filtersettings", [](QWidget* owner) { return new Tfiltersettings(owner); });
  host.Register("eqsettings", [](QWidget* owner) { return new Teqsettings(owner); });
  host.Register("ngsettings", [](QWidget* owner) { return new Tngsettings(owner); });
  host.Register("limitersettings", [](QWidget* owner) { return new Tlimitersettings(owner); });
  host.Register("compsettings", [](QWidget* owner) { return new Tcompsettings(owner); });
  host.Register("dcsettings", [](QWidget* owner) { return new Tdcsettings(owner); });
  host.Register("loudnesssettings", [](QWidget* owner) { return new Tloudnesssettings(owner); });
  host.Register("smoothsettings", [](QWidget* owner) { return new Tsmoothsettings(owner); });
}
