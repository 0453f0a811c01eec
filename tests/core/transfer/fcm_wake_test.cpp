#include "core/transfer/fcm_wake.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

#include "core/support/base64.h"
#include "core/support/file_io.h"
#include "core/support/json.h"
#include "support/mock_http_server.h"
#include "support/rsa_test_key.h"
#include "support/temp_dir.h"

namespace ferrytide {
namespace {

using namespace std::chrono_literals;
using testing::MockHttpServer;
using testing::RsaTestKey;
using Reply = MockHttpServer::Reply;

constexpr auto kHangLimit = 30s;
const std::string kProject = "proj-1";
const std::string kSendPath = "/v1/projects/proj-1/messages:send";
const std::string kPhoneToken = "fMx2-phone:APA91b";
const std::string kFormPrefix = "grant_type=urn:ietf:params:oauth:grant-type:jwt-bearer&assertion=";

Reply reply(int status, std::string body = "{}", std::chrono::milliseconds delay = 0ms,
            bool drop = false) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.delay = delay;
  r.drop = drop;
  return r;
}

// The bytes of one JWT part; nothing when it is not unpadded base64url.
std::optional<Bytes> decodeJwtPart(std::string part) {
  if (part.find_first_of("+/=") != std::string::npos) return std::nullopt;
  std::replace(part.begin(), part.end(), '-', '+');
  std::replace(part.begin(), part.end(), '_', '/');
  while (part.size() % 4 != 0) part += '=';
  return base64::decode(part);
}

// Plays Google's token endpoint ("/token") and the FCM send endpoint, checking every request
// the way they would and noting each deviation in `problems`.
class FakeGoogle {
 public:
  FakeGoogle() : server_([this](const MockHttpServer::Request& r) { return answer(r); }) {}

  std::string tokenUri() const { return server_.baseUrl() + "/token"; }
  std::string baseUrl() const { return server_.baseUrl(); }
  MockHttpServer& server() { return server_; }

  std::atomic<std::int64_t> nowSeconds{1'733'480'000};
  std::atomic<int> tokensIssued{0};

  void scriptToken(Reply reply) {
    std::lock_guard lock(mutex_);
    tokenScript_.push_back(reply);
  }
  void scriptSend(std::vector<Reply> replies) {
    std::lock_guard lock(mutex_);
    sendScript_.insert(sendScript_.end(), replies.begin(), replies.end());
  }
  void expectPhoneToken(std::string token) {
    std::lock_guard lock(mutex_);
    phoneToken_ = token;
  }
  std::vector<std::string> problems() const {
    std::lock_guard lock(mutex_);
    return problems_;
  }

 private:
  Reply answer(const MockHttpServer::Request& request) {
    std::lock_guard lock(mutex_);
    if (request.method != "POST") note("method " + request.method);
    if (request.headers.count("expect") != 0) note("Expect header sent");
    if (request.target == "/token") return answerToken(request);
    if (request.target.ends_with("/messages:send")) return answerSend(request);
    note("unexpected target " + request.target);
    return reply(404);
  }

  Reply answerToken(const MockHttpServer::Request& request) {
    if (request.headers.at("content-type") != "application/x-www-form-urlencoded") {
      note("token content type " + request.headers.at("content-type"));
    }
    if (!request.body.starts_with(kFormPrefix)) note("token body " + request.body);
    checkJwt(request.body.substr(std::min(kFormPrefix.size(), request.body.size())));
    if (!tokenScript_.empty()) {
      Reply next = tokenScript_.front();
      tokenScript_.pop_front();
      return next;
    }
    int issued = ++tokensIssued;
    return reply(200, R"({"access_token":"ya29.token-)" + std::to_string(issued) +
                          R"(","expires_in":3600,"token_type":"Bearer"})");
  }

  void checkJwt(const std::string& jwt) {
    std::size_t first = jwt.find('.');
    std::size_t second = jwt.find('.', first + 1);
    if (first == std::string::npos || second == std::string::npos) return note("JWT " + jwt);
    auto header = decodeJwtPart(jwt.substr(0, first));
    auto claims = decodeJwtPart(jwt.substr(first + 1, second - first - 1));
    auto signature = decodeJwtPart(jwt.substr(second + 1));
    if (!header || !claims || !signature) return note("JWT part not base64url: " + jwt);
    json::Value expectedHeader = {{"alg", "RS256"}, {"kid", "key-1"}, {"typ", "JWT"}};
    std::int64_t now = nowSeconds;
    json::Value expectedClaims = {{"aud", tokenUri()},
                                  {"exp", now + 3600},
                                  {"iat", now},
                                  {"iss", "wake@proj-1.iam.gserviceaccount.com"},
                                  {"scope", "https://www.googleapis.com/auth/firebase.messaging"}};
    if (json::parse(*header) != expectedHeader) note("JWT header " + toString(*header));
    if (json::parse(*claims) != expectedClaims) note("JWT claims " + toString(*claims));
    if (!RsaTestKey::shared().verify(asBytes(jwt.substr(0, second)), *signature)) {
      note("JWT signature does not verify");
    }
  }

  Reply answerSend(const MockHttpServer::Request& request) {
    std::string bearer = "Bearer ya29.token-" + std::to_string(tokensIssued.load());
    if (request.headers.at("authorization") != bearer) {
      note("authorization " + request.headers.at("authorization") + ", expected " + bearer);
    }
    if (request.headers.at("content-type") != "application/json; charset=UTF-8") {
      note("send content type " + request.headers.at("content-type"));
    }
    json::Value expected = {
        {"message",
         {{"token", phoneToken_}, {"data", {{"wake", "1"}}}, {"android", {{"priority", "high"}}}}}};
    if (json::parse(request.body) != expected) note("send body " + request.body);
    if (sendScript_.empty()) return reply(200, R"({"name":"projects/proj-1/messages/0:1"})");
    Reply next = sendScript_.front();
    sendScript_.pop_front();
    return next;
  }

  void note(const std::string& problem) { problems_.push_back(problem); }

  mutable std::mutex mutex_;
  std::vector<std::string> problems_;
  std::deque<Reply> tokenScript_;
  std::deque<Reply> sendScript_;
  std::string phoneToken_ = kPhoneToken;
  MockHttpServer server_;  // last: its thread stops before the rest goes
};

class FcmWakeTest : public ::testing::Test {
 protected:
  std::filesystem::path writeAccount(json::Value account) {
    std::filesystem::path path = dir_ / "firebase-service-account.json";
    file_io::writeAtomically(path, asBytes(json::encodeCompact(account)));
    return path;
  }

  json::Value account() {
    return {{"type", "service_account"},
            {"project_id", kProject},
            {"private_key", RsaTestKey::shared().pkcs8Pem},
            {"private_key_id", "key-1"},
            {"client_email", "wake@proj-1.iam.gserviceaccount.com"},
            {"token_uri", google_.tokenUri()}};
  }

  FcmWake::Options options(std::chrono::milliseconds sendTimeout = 4s,
                           std::array<std::chrono::milliseconds, 3> delays = {0ms, 200ms, 500ms}) {
    FcmWake::Options options;
    options.sendEndpoint = google_.baseUrl();
    options.clock = [this] {
      return std::chrono::system_clock::time_point(std::chrono::seconds(google_.nowSeconds));
    };
    options.sendTimeout = sendTimeout;
    options.attemptDelays = delays;
    return options;
  }

  std::unique_ptr<FcmWake> makeWake(FcmWake::Options opts) {
    return std::make_unique<FcmWake>(writeAccount(account()), session_, std::move(opts));
  }

  // "<success>", the error's text, or "HttpError: " and its text for an error passed on.
  static std::string run(FcmWake& wake, const std::string& token = kPhoneToken) {
    asio::io_context io;
    auto done = asio::co_spawn(io, wake.sendWake(token), asio::use_future);
    io.run_for(kHangLimit);
    // The future is set from the library's own thread, a moment after the context runs dry.
    if (done.wait_for(kHangLimit) != std::future_status::ready) return "<still waiting>";
    try {
      done.get();
      return "<success>";
    } catch (const HttpError& error) {
      return std::string("HttpError: ") + error.what();
    } catch (const std::exception& error) {
      return error.what();
    }
  }

  // A loopback address where nothing listens (any more).
  static std::string closedPortUrl() {
    asio::io_context io;
    asio::ip::tcp::acceptor closed(io, {asio::ip::make_address("127.0.0.1"), 0});
    return "http://127.0.0.1:" + std::to_string(closed.local_endpoint().port());
  }

  testing::TempDir dir_;
  HttpClient session_;
  FakeGoogle google_;
};

TEST_F(FcmWakeTest, SignsTokenRequestAndSendsTheWakeMessage) {
  auto wake = makeWake(options());
  EXPECT_EQ(run(*wake), "<success>");
  EXPECT_EQ(google_.server().requestsTo("/token").size(), 1u);
  EXPECT_EQ(google_.server().requestsTo(kSendPath).size(), 1u);
  EXPECT_EQ(google_.problems(), std::vector<std::string>{});
}

TEST_F(FcmWakeTest, CachedTokenServesWhileMoreThanSixtySecondsRemain) {
  auto wake = makeWake(options());
  ASSERT_EQ(run(*wake), "<success>");
  google_.nowSeconds += 3600 - 61;
  EXPECT_EQ(run(*wake), "<success>");
  EXPECT_EQ(google_.tokensIssued, 1) << "61 seconds left: the cached token is used";
  google_.nowSeconds += 1;
  EXPECT_EQ(run(*wake), "<success>");
  EXPECT_EQ(google_.tokensIssued, 2) << "60 seconds left: a new token is fetched";
  EXPECT_EQ(google_.server().requestsTo(kSendPath).size(), 3u);
  EXPECT_EQ(google_.problems(), std::vector<std::string>{});
}

TEST_F(FcmWakeTest, AnswersOutsideTwoHundredsEndTheWakeAtOnce) {
  struct Case {
    std::string phoneToken;
    Reply tokenReply;  // status 0: the fake's own token
    Reply sendReply;
    std::string expected;
    std::size_t sends;
  };
  const std::string notFound = R"({"error":{"code":404,"status":"NOT_FOUND"}})";
  const std::vector<Case> cases = {
      {kPhoneToken, reply(0), reply(404, notFound), "FCM HTTP 404: " + notFound, 1},
      {kPhoneToken, reply(0), reply(503, "\xff\xfe\x01"), "FCM HTTP 503: <binary 3 bytes>", 1},
      // Callers never wake an empty token; if one comes, FCM's refusal is the answer.
      {"", reply(0), reply(400, R"({"error":"INVALID_ARGUMENT"})"),
       R"(FCM HTTP 400: {"error":"INVALID_ARGUMENT"})", 1},
      {kPhoneToken, reply(400, R"({"error":"invalid_grant"})"), reply(200),
       R"(OAuth2 HTTP 400: {"error":"invalid_grant"})", 0},
      {kPhoneToken, reply(200, R"({"access_token":"x","token_type":"Bearer"})"), reply(200),
       R"(OAuth2 HTTP 200: bad token response: key "expires_in" not found)", 0},
      {kPhoneToken, reply(200, R"({"access_token":"x","expires_in":"3600","token_type":"Bearer"})"),
       reply(200),
       R"(OAuth2 HTTP 200: bad token response: key "expires_in" is not a signed 64-bit integer)",
       0},
  };
  for (const Case& c : cases) {
    FakeGoogle google;
    FcmWake::Options opts = options();
    opts.sendEndpoint = google.baseUrl();
    json::Value acc = account();
    acc["token_uri"] = google.tokenUri();
    FcmWake wake(writeAccount(acc), session_, opts);
    if (c.tokenReply.status != 0) google.scriptToken(c.tokenReply);
    google.scriptSend({c.sendReply});
    google.expectPhoneToken(c.phoneToken);
    EXPECT_EQ(run(wake, c.phoneToken), c.expected);
    EXPECT_EQ(google.server().requestsTo(kSendPath).size(), c.sends) << c.expected;
  }
}

TEST_F(FcmWakeTest, TwoTimeoutsThenSuccessFollowTheRetrySchedule) {
  auto wake = makeWake(options(300ms));
  google_.scriptSend({reply(200, "{}", 3s), reply(200, "{}", 3s)});
  EXPECT_EQ(run(*wake), "<success>");
  auto sends = google_.server().requestsTo(kSendPath);
  ASSERT_EQ(sends.size(), 3u);
  // Each gap is a time-out and a pause, less what the server's own reading of each request
  // takes (a few milliseconds).
  EXPECT_GE(sends[1].arrivedAt - sends[0].arrivedAt, 300ms + 200ms - 50ms);
  EXPECT_GE(sends[2].arrivedAt - sends[1].arrivedAt, 300ms + 500ms - 50ms);
  EXPECT_EQ(google_.tokensIssued, 1);
}

TEST_F(FcmWakeTest, ThreeTransientFailuresEndWithTransportError) {
  std::string refusingEndpoint = closedPortUrl();

  struct Case {
    std::string name;
    Reply reply;
    std::string endpoint;  // empty: the fake's
  };
  const std::vector<Case> cases = {
      {"dropped", reply(200, "", 0ms, true), ""},
      {"timed out", reply(200, "{}", 3s), ""},
      {"refused", reply(200), refusingEndpoint},
  };
  for (const Case& c : cases) {
    FcmWake::Options opts = options(200ms, {0ms, 10ms, 10ms});
    if (!c.endpoint.empty()) opts.sendEndpoint = c.endpoint;
    FcmWake wake(writeAccount(account()), session_, opts);
    std::size_t before = google_.server().requestsTo(kSendPath).size();
    google_.scriptSend({c.reply, c.reply, c.reply});
    std::string outcome = run(wake);
    EXPECT_TRUE(outcome.starts_with("FCM transport: FCM transport (after retries): "))
        << c.name << ": " << outcome;
    std::size_t expectedSends = c.endpoint.empty() ? 3 : 0;
    EXPECT_EQ(google_.server().requestsTo(kSendPath).size() - before, expectedSends) << c.name;
  }
}

TEST_F(FcmWakeTest, OtherNetworkErrorsPassUnchangedWithoutRetry) {
  json::Value acc = account();
  acc["token_uri"] = closedPortUrl() + "/token";
  FcmWake refusedToken(writeAccount(acc), session_, options());
  std::string outcome = run(refusedToken);
  EXPECT_TRUE(outcome.starts_with("HttpError: ")) << outcome;  // the token request is not retried
  EXPECT_EQ(google_.server().requests().size(), 0u);

  auto wake = makeWake(options());
  google_.scriptSend({reply(200, std::string(2 << 20, 'x'))});
  EXPECT_EQ(run(*wake), "HttpError: HTTP response larger than 1048576 bytes");
  EXPECT_EQ(google_.server().requestsTo(kSendPath).size(), 1u);
}

TEST_F(FcmWakeTest, BadServiceAccountFilesFailAtCreation) {
  std::filesystem::path missing = dir_ / "absent" / "firebase-service-account.json";
  EXPECT_THROW(
      {
        try {
          FcmWake wake(missing, session_);
        } catch (const FcmWake::Error& error) {
          EXPECT_EQ(error.description(), "service account JSON missing at " + missing.string());
          EXPECT_EQ(error.kind(), FcmWake::Error::Kind::serviceAccountMissing);
          throw;
        }
      },
      FcmWake::Error);

  struct Case {
    std::string name;
    std::function<json::Value(json::Value)> change;  // of a good account
    std::string expected;                            // a prefix of the description
  };
  const std::vector<Case> cases = {
      {"no token_uri",
       [](json::Value a) {
         a.erase("token_uri");
         return a;
       },
       R"(service account JSON malformed: key "token_uri" not found)"},
      {"numeric project",
       [](json::Value a) {
         a["project_id"] = 7;
         return a;
       },
       R"(service account JSON malformed: key "project_id" is not a string)"},
      {"not an object", [](json::Value) { return json::Value::array(); },
       "service account JSON malformed: expected a JSON object"},
      {"token_uri words",
       [](json::Value a) {
         a["token_uri"] = "not a url";
         return a;
       },
       "service account JSON malformed: token_uri is not a valid URL: "},
      {"token_uri empty",
       [](json::Value a) {
         a["token_uri"] = "";
         return a;
       },
       "service account JSON malformed: token_uri is not a valid URL: "},
      {"token_uri file",
       [](json::Value a) {
         a["token_uri"] = "file:///etc/passwd";
         return a;
       },
       "service account JSON malformed: token_uri is not a valid URL: scheme \"file\" is not http "
       "or https"},
  };
  for (const Case& c : cases) {
    try {
      FcmWake wake(writeAccount(c.change(account())), session_);
      ADD_FAILURE() << c.name << ": created";
    } catch (const FcmWake::Error& error) {
      EXPECT_TRUE(error.description().starts_with(c.expected)) << c.name << ": " << error.what();
    }
  }

  file_io::writeAtomically(dir_ / "garbage.json", asBytes("{\"project_id\":"));
  try {
    FcmWake wake(dir_ / "garbage.json", session_);
    ADD_FAILURE() << "garbage accepted";
  } catch (const FcmWake::Error& error) {
    EXPECT_EQ(error.kind(), FcmWake::Error::Kind::serviceAccountMalformed) << error.what();
  }
}

TEST(FcmWakeKeyTest, UnwrapsAndSignsWithThePkcs8Key) {
  const RsaTestKey& key = RsaTestKey::shared();
  EXPECT_EQ(FcmWake::pkcs8DER(key.pkcs8Pem), key.pkcs8Der);
  std::string crlf;
  for (char c : key.pkcs8Pem) crlf += (c == '\n') ? std::string("\r\n\r\n") : std::string(1, c);
  EXPECT_EQ(FcmWake::pkcs8DER(crlf), key.pkcs8Der);
  EXPECT_EQ(FcmWake::unwrapPKCS8(key.pkcs8Der), key.pkcs1Der);
  Bytes signature = FcmWake::signRS256(asBytes("header.claims"), key.pkcs8Pem);
  EXPECT_TRUE(key.verify(asBytes("header.claims"), signature));
  EXPECT_FALSE(key.verify(asBytes("header.claimz"), signature));
}

TEST(FcmWakeKeyTest, MalformedKeysFailWithTheirReason) {
  const RsaTestKey& key = RsaTestKey::shared();
  std::string spaced = key.pkcs8Pem;
  spaced.insert(spaced.find('\n') + 10, " ");
  auto pem = [](Bytes der) {
    return "-----BEGIN PRIVATE KEY-----\n" + base64::encode(der) + "\n-----END PRIVATE KEY-----\n";
  };
  const std::string prefix = "RSA private key import failed: ";
  struct Case {
    std::string pemText;
    std::string expected;  // a prefix of the description
  };
  const std::vector<Case> cases = {
      {spaced, prefix + "PEM body not valid base64"},
      {"-----BEGIN PRIVATE KEY-----\nMIIE*A==\n-----END PRIVATE KEY-----",
       prefix + "PEM body not valid base64"},
      {pem({0x02, 0x01, 0x00}), prefix + "expected tag 0x30 at 0"},
      {pem({}), prefix + "expected tag 0x30 at 0"},
      {pem({0x30}), prefix + "truncated length at 1"},
      {pem({0x30, 0x80, 0x00}), prefix + "bad long-form length"},
      {pem({0x30, 0x84, 0x00, 0x00}), prefix + "bad long-form length"},
      {pem({0x30, 0x05, 0x02}), prefix + "content at 2 runs past the end"},
      {pem({0x30, 0x03, 0x02, 0x01, 0x00}), prefix + "expected tag 0x30 at 5"},
      {pem({0x30, 0x08, 0x02, 0x01, 0x00, 0x30, 0x00, 0x03, 0x00, 0x00}),
       prefix + "expected tag 0x4 at 7"},
      // A PKCS#1 key where a PKCS#8 one belongs: its modulus sits where the algorithm should.
      {pem(key.pkcs1Der), prefix + "expected tag 0x30 at 7"},
      // Well wrapped, but the key inside is not an RSA key.
      {pem({0x30, 0x0b, 0x02, 0x01, 0x00, 0x30, 0x00, 0x04, 0x04, 0xde, 0xad, 0xbe, 0xef}), prefix},
  };
  for (const Case& c : cases) {
    try {
      FcmWake::signRS256(asBytes("x"), c.pemText);
      ADD_FAILURE() << c.expected << ": signed";
    } catch (const FcmWake::Error& error) {
      EXPECT_EQ(error.kind(), FcmWake::Error::Kind::privateKeyImport) << error.what();
      EXPECT_TRUE(error.description().starts_with(c.expected)) << error.what();
      if (c.expected == prefix) {
        EXPECT_GT(error.description().size(), prefix.size());
      }
    }
  }
}

TEST_F(FcmWakeTest, BadKeyEndsTheWakeBeforeAnyRequest) {
  json::Value acc = account();
  acc["private_key"] = "-----BEGIN PRIVATE KEY-----\nnot base64\n-----END PRIVATE KEY-----\n";
  FcmWake wake(writeAccount(acc), session_, options());
  EXPECT_EQ(run(wake), "RSA private key import failed: PEM body not valid base64");
  EXPECT_EQ(google_.server().requests().size(), 0u);
}

TEST_F(FcmWakeTest, ProjectIdentifierStaysOneEscapedPathSegment) {
  json::Value acc = account();
  acc["project_id"] = "a b/../c?d";
  FcmWake wake(writeAccount(acc), session_, options());
  EXPECT_EQ(run(wake), "<success>");
  EXPECT_EQ(google_.server().requestsTo("/v1/projects/a%20b%2F..%2Fc%3Fd/messages:send").size(),
            1u);
}

TEST(FcmWakeDefaultsTest, SendEndpointFollowsTheEnvironment) {
  ::unsetenv(FcmWake::sendEndpointVariable);
  EXPECT_EQ(FcmWake::defaultSendEndpoint(), "https://fcm.googleapis.com");
  ::setenv(FcmWake::sendEndpointVariable, "http://127.0.0.1:9999", 1);
  EXPECT_EQ(FcmWake::defaultSendEndpoint(), "http://127.0.0.1:9999");
  ::unsetenv(FcmWake::sendEndpointVariable);
}

}  // namespace
}  // namespace ferrytide
