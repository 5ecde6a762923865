/*
 * Builds the start-up question about documents an earlier run left unsaved, and carries out the
 * answer. OfferRecovery takes the list from FindRecoverable, shows the text from
 * RecoveryQuestionText in a message box, then opens, discards or keeps the documents. A scope
 * guard calls ReleaseRecoverable on every return.
 */
#include "ui/recoveryquestion.h"

#include <QDateTime>
#include <QMessageBox>
#include <QPushButton>

#include "base/utils.h"
#include "ui/childwin.h"
#include "ui/main.h"

namespace {

// A channel count of 1 reads as mono and any other count as stereo; for example 48000 and 2 give
// "48000 Hz stereo".
QString FormatText(const TJournal& j) {
  const QString channels = j.channels == 1 ? QStringLiteral("mono") : QStringLiteral("stereo");
  return QStringLiteral("%1 Hz %2").arg(j.sampleRate).arg(channels);
}

QString LengthText(const TJournal& j) {
  // Samples are turned into milliseconds, so 88200 samples at 44100 Hz give 2000 ms; a zero rate
  // gives 0 instead of dividing by zero.
  const int64_t ms = j.sampleRate ? j.Length() * 1000 / j.sampleRate : 0;
  return QString::fromStdString(MsToTimeText(ms));
}

}  // namespace

QString RecoveryQuestionText(const std::vector<TRecoverable>& documents) {
  // One document takes the singular sentence; any other count is put into the plural one.
  QString text = documents.size() == 1
                     ? QStringLiteral("A document was not saved when Corvalent last ended:")
                     : QStringLiteral("%1 documents were not saved when Corvalent last ended:")
                           .arg(documents.size());
  text += "\n";
  for (const TRecoverable& r : documents) {
    const QString changed = QDateTime::fromSecsSinceEpoch(r.journal.changedAt)
                                .toString(QStringLiteral("yyyy-MM-dd hh:mm"));
    text += QStringLiteral("\n%1\n    changed %2, length %3, %4")
                .arg(QString::fromStdString(r.Name()), changed, LengthText(r.journal),
                     FormatText(r.journal));
    // A document that cannot be recovered gets its reason on an indented line under its entry.
    if (!r.problem.empty()) text += "\n    " + QString::fromStdString(r.problem);
  }
  text += QStringLiteral(
      "\n\nRecover opens each as it was after its last completed change; the undo history is "
      "not recovered. Discard removes them for good. Later keeps them for the next start.");
  return text;
}

TRecoveryAnswer OfferRecovery(TEditorForm& form) {
  const std::vector<TRecoverable> documents = FindRecoverable();
  // Another instance starting now leaves these documents alone until the answer is carried
  // out; then they are free again (those kept for Later, or that could not be recovered).
  struct TReleaseAtEnd {
    ~TReleaseAtEnd() { ReleaseRecoverable(); }
  } release;
  // The guard is declared before this check, so the release also runs when nothing was found.
  if (documents.empty()) return TRecoveryAnswer::None;
  QMessageBox box(QMessageBox::Question, QStringLiteral("Recover Documents"),
                  RecoveryQuestionText(documents), QMessageBox::NoButton, &form);
  box.setObjectName(QStringLiteral("RecoveryQuestion"));
  QPushButton* recover = box.addButton(QStringLiteral("Recover"), QMessageBox::AcceptRole);
  QPushButton* discard = box.addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
  QPushButton* later = box.addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
  recover->setObjectName(QStringLiteral("Recover"));
  discard->setObjectName(QStringLiteral("Discard"));
  later->setObjectName(QStringLiteral("Later"));
  box.setDefaultButton(recover);
  box.setEscapeButton(later);
  box.exec();
  if (box.clickedButton() == discard) {
    // Discard removes every listed document, including those that have a problem.
    for (const TRecoverable& r : documents) Discard(r);
    return TRecoveryAnswer::Discard;
  }
  if (box.clickedButton() != recover) return TRecoveryAnswer::Later;
  QStringList failures;
  bool opened = false;
  for (const TRecoverable& r : documents) {
    // Documents with a problem are neither opened nor discarded, so they are offered again at a
    // later start.
    if (!r.problem.empty()) continue;
    std::string why;
    if (TMDIChild::Recovered(form, r, &why)) {
      // The journal is removed only after its window has opened; a failed document keeps its
      // journal.
      Discard(r);
      opened = true;
    } else {
      failures << QString::fromStdString(r.Name() + ": " + why);
    }
  }
  // Placed as opened files are, so that several recovered windows do not pile up off screen.
  if (opened) form.ArrangeChilds(Qt::WindowMaximized);
  if (!failures.isEmpty())
    QMessageBox::warning(&form, QStringLiteral("Recover Documents"),
                         QStringLiteral("These documents could not be recovered:\n") +
                             failures.join("\n"));
  // Recover is returned even when no document opened.
  return TRecoveryAnswer::Recover;
}
