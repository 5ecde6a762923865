// The update check against a server on 127.0.0.1 (no test reaches any other address): newer,
// same and older versions, answers that are no update document, errors, a server too slow and
// an answer too large, in the quiet mode of the start and the interactive one of the menu.
#ifdef CORVALENT_UPDATE_CHECK
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <map>

#include "base/synchost.h"
#include "ui/updatecheck.h"

namespace {

// Answers each request by its path from a table; unknown paths get 404, "/slow" nothing at all.
class TLoopbackServer : public QTcpServer {
 public:
  // Keyed by the second space-separated token of the request line, so a key is the path with its
  // leading slash, as in "/newer".
  std::map<QByteArray, QByteArray> answers;  // path -> whole HTTP answer
  TLoopbackServer() {
    connect(this, &QTcpServer::newConnection, this, [this] {
      // One newConnection signal can stand for several waiting sockets, so the loop takes them
      // until none is left.
      while (QTcpSocket* socket = nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          const QByteArray request = socket->readAll();
          // For "GET /newer HTTP/1.1" this gives "/newer"; a request without a second token gives
          // an empty path, which matches no key and gets 404.
          const QByteArray path = request.split(' ').value(1);
          // Nothing is written and the socket stays open, so the checker can only end on its own
          // timeout.
          if (path == "/slow") return;
          const auto found = answers.find(path);
          socket->write(found != answers.end() ? found->second
                                               : Answer("404 Not Found", "text/plain", "no"));
          // The close comes after the write, and the Connection: close header in each answer tells
          // the client not to wait for more.
          socket->disconnectFromHost();
        });
      }
    });
    // No port is given, so the system picks a free one; Url reads it back through serverPort.
    listen(QHostAddress::LocalHost);
  }
  static QByteArray Answer(const QByteArray& status, const QByteArray& type,
                           const QByteArray& body) {
    // Builds a whole HTTP/1.1 answer whose Content-Length is the body's byte count: Answer("404
    // Not Found", "text/plain", "no") sends Content-Length: 2.
    return "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
           "\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
  }
  // A 200 update document with the given version, a fixed download link and fixed notes; the
  // newer, same and older cases share this shape.
  static QByteArray Json(const QString& version) {
    return Answer("200 OK", "application/json",
                  QStringLiteral("{\"version\": \"%1\", \"url\": \"https://example.org/download\", "
                                 "\"notes\": \"Faster saving.\"}")
                      .arg(version)
                      .toUtf8());
  }
  QUrl Url(const char* path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path));
  }
};

class UpdateCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each box is recorded as "caption: text"; a box offering No is answered No, so a newer
    // version's question opens nothing unless a test replaces this handler.
    host_.onMessage = [this](const std::string& caption, const std::string& text, TMsgIcon,
                             unsigned buttons) {
      messages.push_back(caption + ": " + text);
      return (buttons & mbNo) ? TMsgResult::No : TMsgResult::OK;
    };
    checker.onFinished = [this] { finished = true; };
    checker.openUrl = [this](const QUrl& url) { opened.push_back(url); };
    // The 500 ms here is what the slow case's message reports as 0.5 seconds.
    checker.timeoutMs = 500;
    ASSERT_TRUE(server.isListening());
    // The big answer carries 70 KiB of notes, past the 64 KiB limit its message names; the
    // redirect points to a plain http address off this computer.
    server.answers = {
        {"/newer", TLoopbackServer::Json("99.1.0")},
        {"/same", TLoopbackServer::Json(TUpdateChecker::CurrentVersion())},
        {"/older", TLoopbackServer::Json("0.0.1")},
        {"/notjson", TLoopbackServer::Answer("200 OK", "text/html", "<html>hello</html>")},
        {"/noversion", TLoopbackServer::Answer("200 OK", "application/json", "{\"url\": 1}")},
        {"/big", TLoopbackServer::Answer("200 OK", "application/json",
                                         "{\"notes\": \"" + QByteArray(70 * 1024, 'x') + "\"}")},
        {"/away", "HTTP/1.1 302 Found\r\nLocation: http://192.0.2.1/update.json\r\n"
                  "Content-Length: 0\r\nConnection: close\r\n\r\n"},
    };
  }
  // Runs one check and returns what it told.
  std::vector<std::string> Check(TUpdateChecker::TMode mode, const QUrl& url) {
    messages.clear();
    finished = false;
    checker.Start(mode, url);
    // qWaitFor keeps the event loop running, which the server and the checker need in order to
    // exchange data because both live in this thread; ten seconds bounds a check that never
    // finishes.
    EXPECT_TRUE(QTest::qWaitFor([this] { return finished; }, 10000)) << url.toString().toStdString();
    return messages;
  }

  TSyncHost host_;
  // scope_ is built from host_, so host_ is declared first and is destroyed after it.
  TScopedHost scope_{host_};
  TLoopbackServer server;
  TUpdateChecker checker;
  std::vector<std::string> messages;
  std::vector<QUrl> opened;
  bool finished = false;
};

}  // namespace

TEST(UpdateVersions, ComparedAsNumbersPartByPart) {
  // Parts compare as numbers, so 10 ranks above 9, and 1.4 and 1.4.0 compare equal.
  EXPECT_GT(CompareVersions("1.10", "1.9"), 0);
  EXPECT_EQ(CompareVersions("1.4", "1.4.0"), 0);
  EXPECT_LT(CompareVersions("0.9.9", "1.0"), 0);
  EXPECT_GT(CompareVersions("2", "1.99.99"), 0);
  // An empty part, a sign, a letter, a prefix or a leading space each make the text no version.
  for (const char* bad : {"", "1.", ".1", "1..2", "1.2a", "v1.2", "1.-2", " 1.2"})
    EXPECT_FALSE(IsVersion(bad)) << bad;
  EXPECT_TRUE(IsVersion("1.4.0"));
}

TEST(UpdateAddresses, HttpsAnywherePlainHttpOnlyOnLoopback) {
  for (const char* good : {"https://corvalent.org/updates/latest.json", "http://127.0.0.1:8080/u",
                           "http://localhost/u", "http://[::1]:99/u"})
    EXPECT_EQ(UpdateUrlProblem(QUrl(good)), "") << good;
  // Plain http to any other host, and any other scheme, gives a problem text.
  for (const char* bad : {"http://example.org/u", "http://192.168.1.2/u", "ftp://example.org/u",
                          "file:///etc/passwd", "not an address"})
    EXPECT_NE(UpdateUrlProblem(QUrl(bad)), "") << bad;
}

// In interactive mode each outcome gives exactly one box; the same version and an older one both
// read as the latest.
TEST_F(UpdateCheck, InteractiveTellsEveryOutcome) {
  const std::string latest =
      "Check for updates: You have the latest version (" +
      TUpdateChecker::CurrentVersion().toStdString() + ").";
  const std::string fail = "Check for updates: The update check failed: ";
  const struct {
    const char* path;
    std::string message;
  } cases[] = {
      {"/same", latest},
      {"/older", latest},
      {"/notjson", fail + "the answer is not an update document"},
      {"/noversion", fail + "the answer names no version"},
      {"/missing", fail + "the server answered 404 Not Found"},
      {"/slow", fail + "the server did not answer within 0.5 seconds"},
      {"/big", fail + "the answer is larger than 64 KiB"},
      {"/away", fail + "a redirect was refused: plain http is accepted only for this computer's "
                       "own addresses; \"http://192.0.2.1/update.json\" must use https"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Check(TUpdateChecker::TMode::Interactive, server.Url(c.path)),
              std::vector<std::string>{c.message});
  }
  // An address the check may not ask is refused before anything is sent.
  EXPECT_EQ(Check(TUpdateChecker::TMode::Interactive, QUrl("http://192.0.2.1/update.json")),
            std::vector<std::string>{fail +
                                     "plain http is accepted only for this computer's own "
                                     "addresses; \"http://192.0.2.1/update.json\" must use https"});
}

TEST_F(UpdateCheck, ANewerVersionIsToldInBothModesWithItsNotesAndLink) {
  const std::string newer = "Check for updates: Corvalent 99.1.0 is available; this is version " +
                            TUpdateChecker::CurrentVersion().toStdString() +
                            ".\n\nFaster saving.\n\nOpen the download page?\n"
                            "https://example.org/download";
  for (const auto mode : {TUpdateChecker::TMode::Quiet, TUpdateChecker::TMode::Interactive})
    EXPECT_EQ(Check(mode, server.Url("/newer")), std::vector<std::string>{newer});
  // The default handler answered No to both boxes, so no link was opened.
  EXPECT_TRUE(opened.empty()) << "No opens nothing";
  // Answering Yes makes the next check hand the download link to openUrl exactly once, even in
  // quiet mode.
  host_.onMessage = [](const std::string&, const std::string&, TMsgIcon, unsigned) {
    return TMsgResult::Yes;
  };
  Check(TUpdateChecker::TMode::Quiet, server.Url("/newer"));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl("https://example.org/download"));
}

TEST_F(UpdateCheck, QuietSaysNothingUnlessANewerVersionExists) {
  // Quiet mode stays silent for equal and older versions and for each failure, including a timeout
  // and a refused redirect.
  for (const char* path : {"/same", "/older", "/notjson", "/missing", "/slow", "/big", "/away"})
    EXPECT_TRUE(Check(TUpdateChecker::TMode::Quiet, server.Url(path)).empty()) << path;
}
#endif
