// The update check: fetches a small JSON document {"version": "1.4.0", "url": "...", "notes":
// "..."} from the `updateurl` setting, without delaying anything (the answer comes back through
// the event loop), and tells the person about a newer version. Quiet at start (only a newer
// version is mentioned), interactive from the Help menu and the About box (every outcome is).
#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;

struct TUpdateInfo {
  QString version;
  QString url;
  QString notes;
};

// Dotted versions compared part by part as numbers ("1.10" > "1.9", "1.4" == "1.4.0"); each part
// is digits only. Returns <0, 0 or >0.
int CompareVersions(const QString& a, const QString& b);
bool IsVersion(const QString& text);
// Reads an update document; returns "" or what is wrong with it.
QString ParseUpdateDocument(const QByteArray& body, TUpdateInfo& info);
// "" when the check may ask `url`: https anywhere, plain http only on this computer's own
// (loopback) addresses; otherwise the reason it may not.
QString UpdateUrlProblem(const QUrl& url);

class TUpdateChecker : public QObject {
  Q_OBJECT

 public:
  enum class TMode { Quiet, Interactive };
  static constexpr int kTimeoutMs = 10000;
  static constexpr qint64 kMaxAnswerBytes = 64 * 1024;

  explicit TUpdateChecker(QObject* parent = nullptr);
  ~TUpdateChecker() override;

  // Starts a check of `url` (a check already running is left to finish and this one replaces
  // it). The outcome is told through the operation host's message boxes.
  void Start(TMode mode, const QUrl& url);
  bool Running() const { return reply_ != nullptr; }
  // The version this program has (the build's).
  static QString CurrentVersion();

  int timeoutMs = kTimeoutMs;
  // Called after each check has told its outcome (tests wait for it).
  std::function<void()> onFinished;
  // Opens the download page (the desktop's browser; tests record it).
  std::function<void(const QUrl& url)> openUrl;

 private:
  void Finished(QNetworkReply* reply);
  void Tell(const QString& failure, const TUpdateInfo& info);

  QNetworkAccessManager* network_ = nullptr;
  QPointer<QNetworkReply> reply_;
  TMode mode_ = TMode::Quiet;
  bool tooLarge_ = false;
  QString refusedRedirect_;  // why a redirect was not followed
};
