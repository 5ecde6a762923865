/*
 * Runs one update check at a time. Start judges the address, sends a GET with a transfer timeout
 * and user-verified redirects, and connects the reply's redirect, progress and finished signals to
 * this object. Each redirect target meets the same address rule. A download over the size limit is
 * aborted, and the reason for either abort is kept in members that Finished reads when the reply
 * ends. Finished turns the reply into a failure text or parsed update info, and Tell picks the
 * message box from the mode and the version comparison, then calls onFinished.
 */
#include "ui/updatecheck.h"

#include <QDesktopServices>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringList>

#include "base/host.h"

#ifndef CORVALENT_VERSION
#define CORVALENT_VERSION "0.0.0"
#endif

namespace {

constexpr char kCaption[] = "Check for updates";

// Only the name localhost (any case) or a literal loopback IP address counts; other host names are
// not resolved, so they are not loopback here.
bool IsLoopback(const QUrl& url) {
  const QString host = url.host();
  if (host.compare("localhost", Qt::CaseInsensitive) == 0) return true;
  QHostAddress address;
  return address.setAddress(host) && address.isLoopback();
}

QString Failure(const QString& reason) { return "The update check failed: " + reason; }

}  // namespace

// Accepts one or more dot-separated parts of 1 to 9 ASCII digits, 64 characters at most in all, so
// toLongLong in CompareVersions always fits; "1..2", "1." and "v1" are refused.
bool IsVersion(const QString& text) {
  if (text.isEmpty() || text.size() > 64) return false;
  for (const QString& part : text.split('.')) {
    if (part.isEmpty() || part.size() > 9) return false;
    for (QChar c : part)
      if (c < '0' || c > '9') return false;
  }
  return true;
}

// Missing trailing parts count as 0: for "1.4" against "1.4.0", i = 2 gives p = 0 and q = 0, so
// the result is 0.
int CompareVersions(const QString& a, const QString& b) {
  const QStringList x = a.split('.'), y = b.split('.');
  for (qsizetype i = 0; i < std::max(x.size(), y.size()); ++i) {
    const long long p = i < x.size() ? x[i].toLongLong() : 0;
    const long long q = i < y.size() ? y[i].toLongLong() : 0;
    if (p != q) return p < q ? -1 : 1;
  }
  return 0;
}

// Only a valid version string is required; url and notes become empty when absent or not strings.
// info is written only after the version passes.
QString ParseUpdateDocument(const QByteArray& body, TUpdateInfo& info) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(body, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject())
    return "the answer is not an update document";
  const QJsonObject object = document.object();
  const QJsonValue version = object.value("version");
  if (!version.isString() || !IsVersion(version.toString()))
    return "the answer names no version";
  info.version = version.toString();
  info.url = object.value("url").toString();
  info.notes = object.value("notes").toString();
  return {};
}

// An invalid URL or one without a host is refused before the scheme, lowercased, decides.
QString UpdateUrlProblem(const QUrl& url) {
  if (!url.isValid() || url.host().isEmpty()) return "the address \"" + url.toString() + "\" is not usable";
  const QString scheme = url.scheme().toLower();
  if (scheme == "https") return {};
  if (scheme == "http" && IsLoopback(url)) return {};
  if (scheme == "http")
    return "plain http is accepted only for this computer's own addresses; \"" + url.toString() +
           "\" must use https";
  return "the address \"" + url.toString() + "\" must use https";
}

QString TUpdateChecker::CurrentVersion() { return QStringLiteral(CORVALENT_VERSION); }

TUpdateChecker::TUpdateChecker(QObject* parent)
    : QObject(parent), network_(new QNetworkAccessManager(this)) {
  // Default opener; tests may replace it, and Tell skips opening when it is empty.
  openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

// Disconnecting first keeps the finished signal that abort raises from reaching Finished during
// destruction.
TUpdateChecker::~TUpdateChecker() {
  if (reply_) {
    reply_->disconnect(this);
    reply_->abort();
  }
}

// A reply still open is disconnected before it is aborted, so it never reaches Finished, and is
// deleted later. The previous check's flags are cleared before the new address is judged. A
// refused address is reported at once through Tell, with the new mode already set.
void TUpdateChecker::Start(TMode mode, const QUrl& url) {
  if (reply_) {
    reply_->disconnect(this);
    reply_->abort();
    reply_->deleteLater();
  }
  mode_ = mode;
  tooLarge_ = false;
  refusedRedirect_.clear();
  if (const QString problem = UpdateUrlProblem(url); !problem.isEmpty()) {
    Tell(Failure(problem), {});
    return;
  }
  QNetworkRequest request(url);
  request.setTransferTimeout(timeoutMs);
  request.setHeader(QNetworkRequest::UserAgentHeader, "Corvalent/" + CurrentVersion());
  // Every step of a redirect is held to the same rule as the first address.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::UserVerifiedRedirectPolicy);
  QNetworkReply* reply = network_->get(request);
  reply_ = reply;
  // Under the user-verified policy the reply waits at each redirect until redirectAllowed; a
  // refused target aborts it, and the stored reason lets Finished report the refusal rather than a
  // cancel.
  connect(reply, &QNetworkReply::redirected, this, [this, reply](const QUrl& next) {
    refusedRedirect_ = UpdateUrlProblem(next);
    if (refusedRedirect_.isEmpty())
      emit reply->redirectAllowed();
    else
      reply->abort();
  });
  // An answer over the limit is refused as soon as it is known to be one.
  connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64 total) {
    // total is -1 while the size is unknown, so only received can trip the limit then; the flag
    // tells this abort apart from a timeout in Finished.
    if (received > kMaxAnswerBytes || total > kMaxAnswerBytes) {
      tooLarge_ = true;
      reply->abort();
    }
  });
  connect(reply, &QNetworkReply::finished, this, [this, reply] { Finished(reply); });
}

// Every reply is deleted later, including a stale one replaced by a newer Start; a stale reply's
// outcome is dropped.
void TUpdateChecker::Finished(QNetworkReply* reply) {
  reply->deleteLater();
  if (reply != reply_) return;
  reply_ = nullptr;
  TUpdateInfo info;
  QString failure;
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // Our own aborts are checked first, since an aborted reply also reports OperationCanceledError.
  if (tooLarge_) {
    failure = "the answer is larger than 64 KiB";
  } else if (!refusedRedirect_.isEmpty()) {
    failure = "a redirect was refused: " + refusedRedirect_;
  } else if (reply->error() == QNetworkReply::OperationCanceledError ||
             reply->error() == QNetworkReply::TimeoutError) {
    // With timeoutMs = 10000 this reads "within 10 seconds".
    failure = QStringLiteral("the server did not answer within %1 seconds").arg(timeoutMs / 1000.0);
  } else if (status >= 400) {
    failure = QStringLiteral("the server answered %1 %2")
                  .arg(status)
                  .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
  } else if (reply->error() != QNetworkReply::NoError) {
    failure = reply->errorString();
  } else {
    // Reading one byte past the limit reveals a body over it even when no progress report caught
    // it.
    const QByteArray body = reply->read(kMaxAnswerBytes + 1);
    if (body.size() > kMaxAnswerBytes)
      failure = "the answer is larger than 64 KiB";
    else if (const QString problem = ParseUpdateDocument(body, info); !problem.isEmpty())
      failure = problem;
  }
  Tell(failure.isEmpty() ? QString() : Failure(failure), info);
}

// Failures and the up-to-date note appear only in Interactive mode; a newer version is announced
// in both modes.
void TUpdateChecker::Tell(const QString& failure, const TUpdateInfo& info) {
  const QString current = CurrentVersion();
  if (!failure.isEmpty()) {
    if (mode_ == TMode::Interactive)
      OperationHost().MessageBox(kCaption, failure.toStdString(), TMsgIcon::Warning, mbOK);
  } else if (CompareVersions(info.version, current) > 0) {
    QString text = "Corvalent " + info.version + " is available; this is version " + current + ".";
    if (!info.notes.trimmed().isEmpty()) text += "\n\n" + info.notes.trimmed();
    // Only a web address is offered to open: the answer must not start anything else.
    const QUrl page(info.url);
    const bool openable = page.isValid() && !page.host().isEmpty() &&
                          (page.scheme() == "https" || page.scheme() == "http");
    if (openable) {
      text += "\n\nOpen the download page?\n" + page.toString();
      // The page opens only on Yes and only when openUrl is set.
      if (OperationHost().MessageBox(kCaption, text.toStdString(), TMsgIcon::Information,
                                     mbYes | mbNo) == TMsgResult::Yes &&
          openUrl)
        openUrl(page);
    } else {
      OperationHost().MessageBox(kCaption, text.toStdString(), TMsgIcon::Information, mbOK);
    }
  } else if (mode_ == TMode::Interactive) {
    OperationHost().MessageBox(kCaption, "You have the latest version (" + current.toStdString() + ").",
                               TMsgIcon::Information, mbOK);
  }
  // Runs after every outcome, including an address refused in Start.
  if (onFinished) onFinished();
}
