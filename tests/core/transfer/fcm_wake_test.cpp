#include "core/transfer/fcm_wake.h"

#include <gtest/gtest.h>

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
const std::string kSendPath = "/v1/projects/proj-1/messages:send";
const std::string kPhone = "fMx2-phone:APA91b";
const std::string kForm = "grant_type=urn:ietf:params:oauth:grant-type:jwt-bearer&assertion=";
const std::string kEmail = "wake@proj-1.iam.gserviceaccount.com";

Reply reply(int status, std::string body = "{}", std::chrono::milliseconds delay = 0ms,
            bool drop = false) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.delay = delay;
  r.drop = drop;
  return r;
}

// The bytes of one JWT part; nothing unless it is unpadded base64url.
std::optional<Bytes> jwtPart(std::string part) {
  if (part.find_first_of("+/=") != std::string::npos) return std::nullopt;
  std::replace(part.begin(), part.end(), '-', '+');
  std::replace(part.begin(), part.end(), '_', '/');
  while (part.size() % 4 != 0) part += '=';
  return base64::decode(part);
}

// The fixture plays Google: the token endpoint ("/token") and the FCM send endpoint. It checks
// each request as they would and notes every deviation in `problems_`; scripted replies come
// first, then a fresh access token or a 200.
class FcmWakeTest : public ::testing::Test {
 protected:
  std::string base() const { return server_.baseUrl(); }

  json::Value account() const {
    return {{"type", "service_account"}, {"project_id", "proj-1"},
            {"private_key_id", "key-1"}, {"private_key", RsaTestKey::shared().pkcs8Pem},
            {"client_email", kEmail},    {"token_uri", base() + "/token"}};
  }

  std::filesystem::path write(const json::Value& account) {
    file_io::writeAtomically(dir_ / "account.json", asBytes(json::encodeCompact(account)));
    return dir_ / "account.json";
  }

  FcmWake::Options options(std::chrono::milliseconds timeout = 4s,
                           std::array<std::chrono::milliseconds, 3> delays = {0ms, 200ms, 500ms}) {
    FcmWake::Options options;
    options.sendEndpoint = base();
    options.clock = [this] {
      return std::chrono::system_clock::time_point(nowSeconds_.load() * 1s);
    };
    options.sendTimeout = timeout;
    options.attemptDelays = delays;
    return options;
  }

  void script(std::deque<Reply>& queue, std::vector<Reply> replies) {
    std::lock_guard lock(mutex_);
    queue.insert(queue.end(), replies.begin(), replies.end());
  }
  std::vector<std::string> problems() {
    std::lock_guard lock(mutex_);
    return problems_;
  }
  std::size_t sends() { return server_.requestsTo(kSendPath).size(); }

  // "<success>", the error's text, or "HttpError: " and its text for an error passed on.
  static std::string run(FcmWake& wake, const std::string& token = kPhone) {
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

  // A loopback URL where nothing listens any more.
  static std::string closedPortUrl() {
    asio::io_context io;
    asio::ip::tcp::acceptor gone(io, {asio::ip::make_address("127.0.0.1"), 0});
    return "http://127.0.0.1:" + std::to_string(gone.local_endpoint().port());
  }

  Reply answer(const MockHttpServer::Request& request) {
    std::lock_guard lock(mutex_);
    if (request.method != "POST" || request.headers.count("expect") != 0) note("method/headers");
    std::deque<Reply>& queue = request.target == "/token" ? tokenReplies_ : sendReplies_;
    if (request.target == "/token") {
      checkTokenRequest(request);
    } else if (request.target.ends_with("/messages:send")) {
      checkSendRequest(request);
    } else {
      note("target " + request.target);
    }
    if (!queue.empty()) {
      Reply next = queue.front();
      queue.pop_front();
      return next;
    }
    if (request.target != "/token") return reply(200, R"({"name":"projects/proj-1/messages/1"})");
    return reply(200, R"({"access_token":"ya29.t)" + std::to_string(++tokensIssued_) +
                          R"(","expires_in":3600,"token_type":"Bearer"})");
  }

  void checkTokenRequest(const MockHttpServer::Request& request) {
    if (request.headers.at("content-type") != "application/x-www-form-urlencoded" ||
        !request.body.starts_with(kForm)) {
      return note("token request " + request.body);
    }
    std::string jwt = request.body.substr(kForm.size());
    std::size_t dot1 = jwt.find('.'), dot2 = jwt.rfind('.');
    auto header = jwtPart(jwt.substr(0, dot1));
    auto claims = jwtPart(jwt.substr(dot1 + 1, dot2 - dot1 - 1));
    auto signature = jwtPart(jwt.substr(dot2 + 1));
    if (dot1 == dot2 || !header || !claims || !signature) return note("JWT shape " + jwt);
    json::Value expectedHeader = {{"alg", "RS256"}, {"kid", "key-1"}, {"typ", "JWT"}};
    json::Value expectedClaims = {{"aud", base() + "/token"},
                                  {"exp", nowSeconds_ + 3600},
                                  {"iat", nowSeconds_.load()},
                                  {"iss", kEmail},
                                  {"scope", "https://www.googleapis.com/auth/firebase.messaging"}};
    if (json::parse(*header) != expectedHeader) note("JWT header " + toString(*header));
    if (json::parse(*claims) != expectedClaims) note("JWT claims " + toString(*claims));
    if (!RsaTestKey::shared().verify(asBytes(jwt.substr(0, dot2)), *signature)) note("signature");
  }

  void checkSendRequest(const MockHttpServer::Request& request) {
    std::string bearer = "Bearer ya29.t" + std::to_string(tokensIssued_);
    if (request.headers.at("authorization") != bearer) note("authorization, not " + bearer);
    if (request.headers.at("content-type") != "application/json; charset=UTF-8") note("type");
    json::Value expected = {
        {"message",
         {{"token", phone_}, {"data", {{"wake", "1"}}}, {"android", {{"priority", "high"}}}}}};
    if (json::parse(request.body) != expected) note("send body " + request.body);
  }

  void note(const std::string& problem) { problems_.push_back(problem); }

  testing::TempDir dir_;
  HttpClient session_;
  std::mutex mutex_;
  std::vector<std::string> problems_;
  std::deque<Reply> tokenReplies_, sendReplies_;
  std::string phone_ = kPhone;
  std::atomic<std::int64_t> nowSeconds_{1'733'480'000};
  std::atomic<int> tokensIssued_{0};
  MockHttpServer server_{[this](const MockHttpServer::Request& r) { return answer(r); }};
};

TEST_F(FcmWakeTest, CachedTokenServesWhileMoreThanSixtySecondsRemain) {
  FcmWake wake(write(account()), session_, options());
  ASSERT_EQ(run(wake), "<success>");
  nowSeconds_ += 3600 - 61;
  EXPECT_EQ(run(wake), "<success>");
  EXPECT_EQ(tokensIssued_, 1) << "61 seconds left: the cached token is used";
  nowSeconds_ += 1;
  EXPECT_EQ(run(wake), "<success>");
  EXPECT_EQ(tokensIssued_, 2) << "60 seconds left: a new token is fetched";
  EXPECT_EQ(sends(), 3u);
  EXPECT_EQ(problems(), std::vector<std::string>{});
}

TEST_F(FcmWakeTest, AnswersOutsideTwoHundredsEndTheWakeAtOnce) {
  const std::string notFound = R"({"error":{"code":404,"status":"NOT_FOUND"}})";
  struct Case {
    std::string phone;
    std::vector<Reply> token, send;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {kPhone, {}, {reply(404, notFound)}, "FCM HTTP 404: " + notFound},
      {kPhone, {}, {reply(503, "\xff\xfe\x01")}, "FCM HTTP 503: <binary 3 bytes>"},
      // Callers never wake an empty token; should one come, FCM's refusal is the answer.
      {"",
       {},
       {reply(400, R"({"error":"INVALID_ARGUMENT"})")},
       R"(FCM HTTP 400: {"error":"INVALID_ARGUMENT"})"},
      {kPhone,
       {reply(400, R"({"error":"invalid_grant"})")},
       {},
       R"(OAuth2 HTTP 400: {"error":"invalid_grant"})"},
      {kPhone,
       {reply(200, R"({"access_token":"x","token_type":"Bearer"})")},
       {},
       R"(OAuth2 HTTP 200: bad token response: key "expires_in" not found)"},
      {kPhone,
       {reply(200, R"({"access_token":"x","expires_in":"60","token_type":"Bearer"})")},
       {},
       R"(OAuth2 HTTP 200: bad token response: key "expires_in" is not a signed 64-bit integer)"},
  };
  for (const Case& c : cases) {
    FcmWake wake(write(account()), session_, options());
    script(tokenReplies_, c.token);
    script(sendReplies_, c.send);
    phone_ = c.phone;
    std::size_t before = sends();
    EXPECT_EQ(run(wake, c.phone), c.expected);
    EXPECT_EQ(sends() - before, c.send.size()) << c.expected << ": never a second attempt";
  }
  EXPECT_EQ(problems(), std::vector<std::string>{});
}

TEST_F(FcmWakeTest, TwoTimeoutsThenSuccessFollowTheRetrySchedule) {
  FcmWake wake(write(account()), session_, options(300ms));
  script(sendReplies_, {reply(200, "{}", 3s), reply(200, "{}", 3s)});
  EXPECT_EQ(run(wake), "<success>");
  auto requests = server_.requestsTo(kSendPath);
  ASSERT_EQ(requests.size(), 3u);
  // Each gap is a time-out and a pause, less the few milliseconds the server takes to read.
  EXPECT_GE(requests[1].arrivedAt - requests[0].arrivedAt, 300ms + 200ms - 50ms);
  EXPECT_GE(requests[2].arrivedAt - requests[1].arrivedAt, 300ms + 500ms - 50ms);
  EXPECT_EQ(tokensIssued_, 1);
  EXPECT_EQ(problems(), std::vector<std::string>{});
}

TEST_F(FcmWakeTest, ThreeTransientFailuresEndWithTransportError) {
  struct Case {
    Reply reply;
    std::string endpoint;  // empty: the fake's own
    std::size_t arriving;
  };
  const std::vector<Case> cases = {{reply(200, "", 0ms, true), "", 3},  // dropped unanswered
                                   {reply(200, "{}", 3s), "", 3},       // timed out
                                   {reply(200), closedPortUrl(), 0}};   // refused
  for (const Case& c : cases) {
    FcmWake::Options opts = options(200ms, {0ms, 10ms, 10ms});
    if (!c.endpoint.empty()) opts.sendEndpoint = c.endpoint;
    FcmWake wake(write(account()), session_, opts);
    script(sendReplies_, {c.reply, c.reply, c.reply});
    std::size_t before = sends();
    std::string outcome = run(wake);
    EXPECT_TRUE(outcome.starts_with("FCM transport: FCM transport (after retries): ")) << outcome;
    EXPECT_EQ(sends() - before, c.arriving) << outcome;
  }
}

TEST_F(FcmWakeTest, OtherNetworkErrorsPassUnchangedWithoutRetry) {
  json::Value refusing = account();
  refusing["token_uri"] = closedPortUrl() + "/token";
  FcmWake refusedToken(write(refusing), session_, options());
  std::string outcome = run(refusedToken);
  EXPECT_TRUE(outcome.starts_with("HttpError: ")) << outcome;

  FcmWake wake(write(account()), session_, options());
  script(sendReplies_, {reply(200, std::string(2 << 20, 'x'))});
  EXPECT_EQ(run(wake), "HttpError: HTTP response larger than 1048576 bytes");
  EXPECT_EQ(sends(), 1u);
}

TEST_F(FcmWakeTest, BadServiceAccountsFailAtCreationOrBeforeAnyRequest) {
  std::filesystem::path absent = dir_ / "absent.json";
  try {
    FcmWake wake(absent, session_);
    ADD_FAILURE() << "created without a file";
  } catch (const FcmWake::Error& error) {
    EXPECT_EQ(error.description(), "service account JSON missing at " + absent.string());
  }

  const std::string malformed = "service account JSON malformed: ";
  const std::string badUrl = malformed + "token_uri is not a valid URL: ";
  struct Case {
    std::string key;
    json::Value value;     // null: the key is removed
    std::string expected;  // a prefix of the description
  };
  const std::vector<Case> cases = {
      {"token_uri", nullptr, malformed + R"(key "token_uri" not found)"},
      {"project_id", 7, malformed + R"(key "project_id" is not a string)"},
      {"token_uri", "not a url", badUrl},
      {"token_uri", "", badUrl},
      {"token_uri", "file:///etc/passwd", badUrl + R"(scheme "file" is not http or https)"},
      {"private_key", "-----BEGIN PRIVATE KEY-----\nno base64\n-----END PRIVATE KEY-----\n",
       "RSA private key import failed: PEM body not valid base64"},
  };
  for (const Case& c : cases) {
    json::Value changed = account();
    if (c.value.is_null()) {
      changed.erase(c.key);
    } else {
      changed[c.key] = c.value;
    }
    try {
      FcmWake wake(write(changed), session_, options());
      EXPECT_EQ(run(wake), c.expected);  // a bad key shows when the JWT is signed
    } catch (const FcmWake::Error& error) {
      EXPECT_TRUE(error.description().starts_with(c.expected)) << error.what();
    }
  }
  file_io::writeAtomically(dir_ / "account.json", asBytes("{\"project_id\":"));
  EXPECT_THROW(FcmWake(dir_ / "account.json", session_), FcmWake::Error);
  EXPECT_EQ(server_.requests().size(), 0u);
}

TEST_F(FcmWakeTest, ProjectIdentifierStaysOneEscapedPathSegment) {
  json::Value odd = account();
  odd["project_id"] = "a b/../c?d";
  FcmWake wake(write(odd), session_, options());
  EXPECT_EQ(run(wake), "<success>");
  EXPECT_EQ(server_.requestsTo("/v1/projects/a%20b%2F..%2Fc%3Fd/messages:send").size(), 1u);
}

TEST(FcmWakeKeyTest, UnwrapsAndSignsWithThePkcs8Key) {
  const RsaTestKey& key = RsaTestKey::shared();
  std::string crlf;
  for (char c : key.pkcs8Pem) crlf += (c == '\n') ? std::string("\r\n\r\n") : std::string(1, c);
  EXPECT_EQ(FcmWake::pkcs8DER(crlf), key.pkcs8Der);
  EXPECT_EQ(FcmWake::unwrapPKCS8(key.pkcs8Der), key.pkcs1Der);
  Bytes signature = FcmWake::signRS256(asBytes("header.claims"), key.pkcs8Pem);
  EXPECT_TRUE(key.verify(asBytes("header.claims"), signature));
  EXPECT_FALSE(key.verify(asBytes("header.claimz"), signature));
}

TEST(FcmWakeKeyTest, MalformedKeysFailWithTheirReason) {
  std::string spaced = RsaTestKey::shared().pkcs8Pem;
  spaced.insert(spaced.find('\n') + 10, " ");
  auto pem = [](Bytes der) {
    return "-----BEGIN PRIVATE KEY-----\n" + base64::encode(der) + "\n-----END PRIVATE KEY-----";
  };
  const std::string failed = "RSA private key import failed: ";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {spaced, "PEM body not valid base64"},
      {pem({0x02, 0x01, 0x00}), "expected tag 0x30 at 0"},
      {pem({}), "expected tag 0x30 at 0"},
      {pem({0x30}), "truncated length at 1"},
      {pem({0x30, 0x80, 0x00}), "bad long-form length"},
      {pem({0x30, 0x84, 0x00, 0x00}), "bad long-form length"},
      {pem({0x30, 0x05, 0x02}), "content at 2 runs past the end"},
      {pem({0x30, 0x03, 0x02, 0x01, 0x00}), "expected tag 0x30 at 5"},
      {pem({0x30, 0x08, 0x02, 0x01, 0x00, 0x30, 0x00, 0x03, 0x00, 0x00}), "expected tag 0x4 at 7"},
      // A bare PKCS#1 key: its modulus sits where the algorithm identifier belongs.
      {pem(RsaTestKey::shared().pkcs1Der), "expected tag 0x30 at 7"},
      // Well wrapped, but what it wraps is no RSA key: the library's reason follows.
      {pem({0x30, 0x0b, 0x02, 0x01, 0x00, 0x30, 0x00, 0x04, 0x04, 0xde, 0xad, 0xbe, 0xef}), ""},
  };
  for (const auto& [text, reason] : cases) {
    try {
      FcmWake::signRS256(asBytes("x"), text);
      ADD_FAILURE() << reason << ": signed";
    } catch (const FcmWake::Error& error) {
      EXPECT_EQ(error.kind(), FcmWake::Error::Kind::privateKeyImport) << error.what();
      if (reason.empty()) {
        EXPECT_GT(error.description().size(), failed.size()) << error.what();
      } else {
        EXPECT_EQ(error.description(), failed + reason);
      }
    }
  }
}

}  // namespace
}  // namespace ferrytide
