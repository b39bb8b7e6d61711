// The API behind real loopback listeners: raw request bytes in, raw answer bytes out.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>
#include <gtest/gtest.h>

#include "HTTPServer.h"
#include "Json.h"
#include "ZORVAPI.h"
#include "ZORVAPITestSupport.h"
#include "HTTPPrinting.h"

using namespace zorv;
using namespace zorv::apitest;

namespace {

using Scope = ZORVAPI::Scope;

// Blocking socket work goes to another thread; this one keeps the server's event loop turning.
std::string exchange(std::uint16_t port, std::string bytes) {
    // The worker gets its own copies of the port and the bytes and touches no server state, so the
    // two threads share nothing but the future.
    auto reply = std::async(std::launch::async, [port, bytes] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Returned as if it were the answer, so the caller's comparison fails and prints the
        // reason.
        if (fd < 0) return std::string("socket failed");
        // Bounds each recv to five seconds, so a server that does not close the connection cannot
        // hold the worker forever.
        const timeval limit{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        std::string received;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            std::string_view rest(bytes);
            while (!rest.empty()) {
                const ssize_t sent = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
                // Only ends the sending. The server may answer and close before it has taken the
                // whole request, and that answer is still read below.
                if (sent <= 0) break;
                rest.remove_prefix(static_cast<std::size_t>(sent));
            }
            char chunk[4096];
            for (;;) {
                const ssize_t count = ::recv(fd, chunk, sizeof chunk, 0);
                // Zero is the end of the stream and a negative count an error or the timeout; in
                // each case the text so far is returned and judged by the caller.
                if (count <= 0) break;
                received.append(chunk, static_cast<std::size_t>(count));
            }
        }
        ::close(fd);
        return received;
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Asks without waiting whether the worker is done, then lets the server work for up to 5ms.
    // Blocking on the future here would stop the loop, and the worker would wait for an answer
    // that could not be produced.
    while (reply.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Waits for the worker if the ten seconds ran out first; its receive timeout is what ends that
    // wait.
    return reply.get();
}

// Puts raw request text together exactly as given: header lines are neither checked nor completed,
// which lets a test leave out Host or send an odd one. POST, PUT and PATCH get "Content-Length: 0"
// when the body is empty, while GET and DELETE get a length only with a body.
std::string requestBytes(std::string_view method, std::string_view target, std::vector<std::string> headers,
                         std::string_view body = {}) {
    std::string out = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
    // The parser wants a length on every request that may carry a body.
    if (!body.empty() || (method != "GET" && method != "DELETE"))
        headers.push_back("Content-Length: " + std::to_string(body.size()));
    for (const std::string& line : headers) out += line + "\r\n";
    // Every header line already ends in a line break, so one more makes the blank line that ends
    // the head.
    return out + "\r\n" + std::string(body);
}

// The answer as it must appear on the wire: status line, the headers every answer carries plus the
// route's own, in byte order of their names, and the body.
std::string wire(std::string_view statusLine, std::string_view body, std::vector<std::string> extra = {}) {
    std::vector<std::string> headers = {"Cache-Control: no-store", "Connection: close",
                                        "Content-Type: application/json", "Referrer-Policy: no-referrer",
                                        "X-Content-Type-Options: nosniff"};
    // The length is taken from the expected body, so a wrong body in a test shows up in two places
    // of the comparison.
    headers.push_back("Content-Length: " + std::to_string(body.size()));
    headers.insert(headers.end(), extra.begin(), extra.end());
    // Sorting after the extras are added puts them where the server writes them: "Retry-After:
    // 900" lands behind "Referrer-Policy: no-referrer" because "f" sorts before "t".
    std::sort(headers.begin(), headers.end());
    std::string out = "HTTP/1.1 " + std::string(statusLine) + "\r\n";
    for (const std::string& line : headers) out += line + "\r\n";
    return out + "\r\n" + std::string(body);
}

// For answers holding values that a test cannot know beforehand, such as a token. Text without a
// complete head gives an empty string.
std::string bodyOf(const std::string& raw) {
    const std::size_t end = raw.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : raw.substr(end + 4);
}

// Runs two servers over a single World, so what is created through the admin listener is visible
// through the public one. The two differ in their Scope and port. Every test gets a fresh fixture,
// and with it empty stores, audits and rate limits.
class ZORVAPIServer : public ::testing::Test {
protected:
    // Declared first and so destroyed last, after the servers whose handlers work on it.
    World world;
    std::unique_ptr<HTTPServer> publicServer;
    std::unique_ptr<HTTPServer> adminServer;
    std::uint16_t publicPort = 0;
    std::uint16_t adminPort = 0;
    // The Host line the admin routes expect. It contains the port, so SetUp can build it only once
    // the admin server is listening.
    std::string adminHost;

    void SetUp() override {
        publicServer = listen(world.api(Scope::public_), publicPort);
        adminServer = listen(world.api(Scope::admin), adminPort);
        adminHost = "Host: 127.0.0.1:" + std::to_string(adminPort);
    }

    void TearDown() override {
        publicServer->stop();
        adminServer->stop();
    }

    // Starts a server on a free port and hands that port back through the reference. Calling this
    // in SetUp means both listeners accept connections before a test body begins.
    static std::unique_ptr<HTTPServer> listen(ZORVAPI api, std::uint16_t& port) {
        auto server =
            std::make_unique<HTTPServer>(0, [api](HTTPRequest request) { return api.handle(std::move(request)); });
        port = server->start();
        return server;
    }

    std::string toPublic(std::string_view method, std::string_view target, std::vector<std::string> headers = {},
                         std::string_view body = {}) {
        // An outside host name, as a caller from the network would send. No token is added, so a
        // test that needs one passes it in `headers`.
        headers.insert(headers.begin(), "Host: zorv.example.net");
        return exchange(publicPort, requestBytes(method, target, std::move(headers), body));
    }

    std::string toAdmin(std::string_view method, std::string_view target, std::string_view body = {},
                        std::vector<std::string> extra = {}) {
        // Supplies what an admin request needs to be let in: the local Host and the right token.
        // Tests of refusals build their bytes with requestBytes instead, so that they can leave
        // one of these out.
        std::vector<std::string> headers = {adminHost, "Authorization: Bearer " + std::string(adminToken)};
        if (!body.empty()) headers.push_back("Content-Type: application/json");
        headers.insert(headers.end(), extra.begin(), extra.end());
        return exchange(adminPort, requestBytes(method, target, std::move(headers), body));
    }
};

// Expected texts that several tests share. They are spelled out here, not taken from the server's
// code, so a changed wording fails the tests.
const std::string challenge = "WWW-Authenticate: Bearer";
const std::string noRoute = R"({"error":{"code":"not_found","message":"No such route."}})";
const std::string unauthorized =
    R"({"error":{"code":"unauthorized","message":"Send a valid token as 'Authorization: Bearer <token>'."}})";
const std::string localOnly = R"({"error":{"code":"admin_local_only","message":"The admin routes answer only on the )"
                              R"(computer itself, not through a proxy or tunnel."}})";

TEST_F(ZORVAPIServer, HealthCheckOnBothListenersFullWireForm) {
    // Written out in full instead of through wire(), which gives the helper's own idea of the
    // header set an independent check.
    const std::string expected =
        "HTTP/1.1 200 OK\r\nCache-Control: no-store\r\nConnection: close\r\nContent-Length: 11\r\n"
        "Content-Type: application/json\r\nReferrer-Policy: no-referrer\r\nX-Content-Type-Options: nosniff\r\n\r\n"
        R"({"ok":true})";
    EXPECT_EQ(toPublic("GET", "/healthz"), expected);
    // A trailing slash and a query string do not change which route is found.
    EXPECT_EQ(toPublic("GET", "/healthz/?probe=1"), expected);
    // Sent without Host or token: the health route is exempt from the checks that guard the other
    // admin routes.
    EXPECT_EQ(exchange(adminPort, requestBytes("GET", "/healthz", {})), expected);
    // A known path with the wrong method gives 405 and names the method; an unknown path would
    // give 404.
    EXPECT_EQ(toPublic("POST", "/healthz", {"Content-Type: application/json"}, "{}"),
              wire("405 Method Not Allowed",
                   R"({"error":{"code":"method_not_allowed","message":"That route does not take POST."}})"));
}

TEST_F(ZORVAPIServer, PublicListenerRefusals) {
    struct Case {
        std::string method;
        std::string target;
        std::vector<std::string> headers;
        std::string body;
        std::string answer;
    };
    // The object is one level and the 16 arrays inside it make 17. The JSON is well formed, so
    // only its depth can be the reason for the refusal.
    const std::string nested17 = "{\"a\":" + std::string(16, '[') + std::string(16, ']') + "}";
    // The order of checks can be read from these cases. Admin paths do not exist here, even with a
    // token. A pull request without a token gets 401 although its content type and body are wrong
    // too. With an unknown token, a bad url is reported first with 422, and only a usable url gets
    // as far as the 401 for the token itself.
    const std::vector<Case> cases = {
        {"GET", "/v1/invites", {"Authorization: Bearer x"}, "", wire("404 Not Found", noRoute)},
        {"DELETE", "/v1/members/abc", {}, "", wire("404 Not Found", noRoute)},
        {"PUT",
         "/v1/redeem",
         {},
         "",
         wire("405 Method Not Allowed",
              R"({"error":{"code":"method_not_allowed","message":"That route does not take PUT."}})")},
        {"POST",
         "/v1/redeem",
         {"Content-Type: text/plain"},
         R"({"invite_secret":"x"})",
         wire("415 Unsupported Media Type",
              R"({"error":{"code":"unsupported_media_type","message":"Send Content-Type: application\/json."}})")},
        {"POST",
         "/v1/redeem",
         {"Content-Type: application/json"},
         nested17,
         wire("400 Bad Request",
              R"({"error":{"code":"invalid_json","message":"Send a JSON object (not deeply nested)."}})")},
        {"POST",
         "/v1/redeem",
         {"Content-Type: Application/JSON; charset=utf-8"},
         R"({"invite_secret":12})",
         wire("422 Unprocessable Content", R"({"error":{"code":"missing_field","message":"Send invite_secret."}})")},
        {"POST",
         "/v1/redeem",
         {"Content-Type: application/json"},
         R"({"invite_secret":"zorv_inv_nothing"})",
         wire("403 Forbidden", R"({"error":{"code":"invalid_invite","message":"The invite is not valid, or it has )"
                               R"(expired or been used."}})")},
        {"POST",
         "/v1/pull-requests",
         {"Content-Type: text/plain"},
         "not json",
         wire("401 Unauthorized", unauthorized, {challenge})},
        {"POST",
         "/v1/pull-requests",
         {"Authorization: Bearer zorv_tok_x", "Content-Type: application/json"},
         R"({"url":1})",
         wire("422 Unprocessable Content",
              R"({"error":{"code":"missing_field","message":"Send the pull request link as url."}})")},
        {"POST",
         "/v1/pull-requests",
         {"Authorization: Bearer zorv_tok_x", "Content-Type: application/json"},
         R"({"url":"https://github.com/octo/widgets/pull/42"})",
         wire("401 Unauthorized", unauthorized, {challenge})},
    };
    // The cases run in order against the same World, and the audit checks below depend on that
    // order.
    for (const Case& c : cases) EXPECT_EQ(toPublic(c.method, c.target, c.headers, c.body), c.answer) << c.target;

    // Of the ten requests, the two 404s and the 405 leave no entry. The 415, the 400 and the 422
    // on redeem give three invalid_request entries; the missing token and the bad url give one
    // each. The unknown invite and the unknown token are found in the service's audit instead.
    std::vector<std::string> apiAudit;
    for (const AuditEntry& entry : world.apiAudit->entries()) {
        apiAudit.push_back(entry.event + " " + entry.outcome);
        // The peer comes from the real socket, so this also shows that the listener passes the
        // address on to the API.
        EXPECT_EQ(entry.peer, "127.0.0.1");
        EXPECT_EQ(entry.time, startTime);
    }
    EXPECT_EQ(apiAudit,
              (std::vector<std::string>{"redeem invalid_request", "redeem invalid_request", "redeem invalid_request",
                                        "pull_request unauthorized", "pull_request invalid_request"}));
    // The two that reached the service are the service's to record.
    EXPECT_EQ(world.serviceAudit->entries().size(), 2u);
}

TEST_F(ZORVAPIServer, UnknownSecretsAreRateLimitedWithRetryAfter) {
    // The same unknown secret each time. Ten failures are answered with 403 and the eleventh with
    // 429, with 900 seconds, a quarter of an hour, to wait. "HTTP/1.1 403 Forbidden" is 22
    // characters, hence the substr.
    const std::string body = R"({"invite_secret":"zorv_inv_guess"})";
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(toPublic("POST", "/v1/redeem", {"Content-Type: application/json"}, body).substr(0, 22),
                  "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(toPublic("POST", "/v1/redeem", {"Content-Type: application/json"}, body),
              wire("429 Too Many Requests",
                   R"({"error":{"code":"rate_limited","message":"Too many requests; try again later."}})",
                   {"Retry-After: 900"}));
}

// Follows one person from invite to removal. The steps build on each other: the secret comes from
// the mailer, the token from the redeem answer, and the trust set halfway changes what later
// submissions return. Moving a step changes the expected answers after it.
TEST_F(ZORVAPIServer, InviteRedeemSubmitAndManageOverTheWire) {
    // Create: the answer names the invite as stored; the secret only reaches the mailer.
    const std::string created = toAdmin("POST", "/v1/invites", R"({"email":"ada@example.org","github_login":"Ada"})");
    ASSERT_EQ(world.service->invites().size(), 1u);
    // The id is made by the service, so it is read from the store and inserted into the expected
    // text. The expiry in that text is seven days after the creation time.
    const Invite invite = world.service->invites()[0];
    EXPECT_EQ(created,
              wire("201 Created", R"({"created_at":"2025-03-01T09:30:00Z","email":"ada@example.org",)"
                                  R"("expires_at":"2025-03-08T09:30:00Z","github_login":"Ada","id":")" +
                                      invite.id + R"(","mail_draft_opened":true,"status":"pending","trusted":false})"));
    ASSERT_EQ(world.mailer->deliveries.size(), 1u);
    // Taken from the mailer because the exact comparison above leaves no place for it in the
    // answer.
    const std::string secret = world.mailer->deliveries[0].secret;

    EXPECT_EQ(toAdmin("GET", "/v1/invites"),
              wire("200 OK", R"({"invites":[{"created_at":"2025-03-01T09:30:00Z","email":"ada@example.org",)"
                             R"("expires_at":"2025-03-08T09:30:00Z","github_login":"Ada","id":")" +
                                 invite.id + R"(","status":"pending","trusted":false}]})"));

    // Redeem on the public listener.
    const std::string redeemed =
        toPublic("POST", "/v1/redeem", {"Content-Type: application/json"}, R"({"invite_secret":")" + secret + "\"}");
    // The token appears only in this answer, so it is read from there and then put into the full
    // comparison, which still checks everything around it.
    const std::optional<Json> redeemedBody = JsonText::parse(bodyOf(redeemed));
    ASSERT_TRUE(redeemedBody.has_value()) << redeemed;
    const std::string token = redeemedBody->at("api_token").get<std::string>();
    EXPECT_EQ(redeemed, wire("201 Created", R"({"api_token":")" + token +
                                                R"(","github_login":"Ada","note":"Keep the api_token: it is shown )"
                                                R"(once. Send it as 'Authorization: Bearer <api_token>'. Only pull )"
                                                R"(requests opened by Ada are approved."})"));

    // Submit: approved. The cheer is picked at random, so it is taken from the answer.
    world.scriptApproval(openPull(42, "ada"));
    // Used again for every submission below, up to the last one, where the same token has to fail.
    const std::vector<std::string> auth = {"Authorization: Bearer " + token, "Content-Type: application/json"};
    // The link ends in a slash, while the url in the answer does not. The author "ada" also has to
    // match the login "Ada", so the case of the name does not count.
    const std::string submitted =
        toPublic("POST", "/v1/pull-requests", auth, R"({"url":"https://github.com/octo/widgets/pull/42/"})");
    const std::optional<Json> submittedBody = JsonText::parse(bodyOf(submitted));
    ASSERT_TRUE(submittedBody.has_value()) << submitted;
    // Written back as compact JSON, quotes and escapes included, so that it fits into the expected
    // text as it stands.
    const std::string cheer = JsonText::compact(submittedBody->at("cheer"));
    const std::string reason = JsonText::compact(submittedBody->at("reason"));
    EXPECT_EQ(submitted,
              wire("200 OK", R"({"action":"approved","cheer":)" + cheer +
                                 R"(,"comment":null,"comment_posted":false,"comment_url":null,)"
                                 R"("pull_request":{"additions":10,"author":"ada","changed_files":2,)"
                                 R"("checks":{"failing":0,"passing":3,"pending":0},"deletions":4,"draft":false,)"
                                 R"("number":42,"repository":"octo\/widgets","review_decision":"review_required",)"
                                 R"("state":"open","title":"Fix the widget's <crank>",)"
                                 R"("url":"https:\/\/github.com\/octo\/widgets\/pull\/42"},"reason":)" +
                                 reason + R"(,"refusals":[]})"));
    // One submission must lead to exactly one approval on GitHub.
    EXPECT_EQ(world.github->count(ScriptedGitHubClient::Kind::approve), 1u);

    // A pull request GitHub reports no size for, refused with a comment.
    PullRequestInfo unsized = openPull(43, "ada");
    // Sizes that are not known have to appear as null in the answer; leaving the keys out or
    // sending 0 would say something else.
    unsized.changedFiles.reset();
    unsized.additions.reset();
    unsized.deletions.reset();
    unsized.isDraft = true;
    world.scriptRefusal(unsized);
    const std::optional<Json> refused = JsonText::parse(
        bodyOf(toPublic("POST", "/v1/pull-requests", auth, R"({"url":"https://github.com/octo/widgets/pull/43"})")));
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->at("action"), "skipped");
    EXPECT_EQ(refused->at("comment"), "posted");
    EXPECT_EQ(refused->at("comment_posted"), true);
    EXPECT_EQ(refused->at("comment_url"), commentURL);
    EXPECT_TRUE(refused->at("pull_request").at("changed_files").is_null());
    EXPECT_TRUE(refused->at("pull_request").at("additions").is_null());
    EXPECT_TRUE(refused->at("pull_request").at("deletions").is_null());
    // The key is left out for a member who is not trusted, instead of being sent as false.
    EXPECT_FALSE(refused->contains("trusted"));

    // Manage the member on the admin listener.
    const Member member = world.service->members().at(0);
    // Describes the member as it will be after the PATCH, with trusted already true; only the id
    // is taken from the record read before it.
    const std::string memberObject = R"({"active":true,"created_at":"2025-03-01T09:30:00Z","email":"ada@example.org",)"
                                     R"("github_login":"Ada","id":")" +
                                     member.id + R"(","needs_reinvite":false,"trusted":true})";
    EXPECT_EQ(toAdmin("PATCH", "/v1/members/" + member.id, R"({"trusted":true})"), wire("200 OK", memberObject));
    EXPECT_EQ(toAdmin("GET", "/v1/members"), wire("200 OK", R"({"members":[)" + memberObject + "]}"));
    // A null is a value of the wrong type and gives invalid_field. The empty object in the next
    // check has no such key and gives missing_field.
    EXPECT_EQ(toAdmin("PATCH", "/v1/members/" + member.id, R"({"trusted":null})"),
              wire("422 Unprocessable Content",
                   R"({"error":{"code":"invalid_field","message":"trusted must be true or false."}})"));
    EXPECT_EQ(toAdmin("PATCH", "/v1/members/" + member.id, "{}"),
              wire("422 Unprocessable Content",
                   R"({"error":{"code":"missing_field","message":"Send trusted: true or false."}})"));

    // Trusted now: the answer says so.
    world.scriptApproval(unsized);
    const std::optional<Json> trusted = JsonText::parse(
        bodyOf(toPublic("POST", "/v1/pull-requests", auth, R"({"url":"https://github.com/octo/widgets/pull/43"})")));
    ASSERT_TRUE(trusted.has_value());
    EXPECT_EQ(trusted->at("trusted"), true);
    EXPECT_TRUE(trusted->at("bypassed").is_array());

    // The invite has been redeemed by now, and revoking it still succeeds. The answer repeats the
    // id that was revoked.
    EXPECT_EQ(toAdmin("DELETE", "/v1/invites/" + invite.id), wire("200 OK", R"({"revoked":")" + invite.id + "\"}"));
    EXPECT_EQ(toAdmin("DELETE", "/v1/members/" + member.id), wire("200 OK", R"({"revoked":")" + member.id + "\"}"));
    EXPECT_EQ(toAdmin("DELETE", "/v1/members/0123456789ab"),
              wire("404 Not Found", R"({"error":{"code":"not_found","message":"No such member."}})"));
    EXPECT_EQ(toAdmin("DELETE", "/v1/invites/0123456789ab"),
              wire("404 Not Found", R"({"error":{"code":"not_found","message":"No such invite."}})"));
    // Removing the member ends the token as well: the link and headers that worked before now give
    // 401.
    EXPECT_EQ(toPublic("POST", "/v1/pull-requests", auth, R"({"url":"https://github.com/octo/widgets/pull/42"})"),
              wire("401 Unauthorized", unauthorized, {challenge}));
}

TEST_F(ZORVAPIServer, AdminListenerRefusals) {
    struct Case {
        // Complete request bytes instead of method and path, because these cases are about headers
        // that toAdmin would add by itself.
        std::string request;
        std::string answer;
    };
    const std::string bearer = "Authorization: Bearer " + std::string(adminToken);
    // Route, then origin, then token, as the cases show. DELETE on ABC has neither Host nor token
    // and still gets 404. The VIA case has no token, yet gets 403 and not 401, and also shows that
    // header names match in any case. An empty X-Forwarded-For counts as present. A missing Host
    // is refused like a foreign one, while localhost with the port gets as far as the token check.
    const std::vector<Case> cases = {
        {requestBytes("POST", "/v1/redeem", {adminHost, "Content-Type: application/json"}, "{}"),
         wire("404 Not Found", noRoute)},
        {requestBytes("GET", "/v1/invites", {"Host: localhost:" + std::to_string(adminPort)}),
         wire("401 Unauthorized", unauthorized, {challenge})},
        {requestBytes("GET", "/v1/invites", {adminHost, "Authorization: Bearer zorv_adm_wrong"}),
         wire("401 Unauthorized", unauthorized, {challenge})},
        {requestBytes("GET", "/v1/invites", {adminHost, bearer, "X-Forwarded-For:"}), wire("403 Forbidden", localOnly)},
        {requestBytes("GET", "/v1/invites", {adminHost, "VIA: 1.1 tunnel"}), wire("403 Forbidden", localOnly)},
        {requestBytes("GET", "/v1/invites", {"Host: ::1", bearer}), wire("403 Forbidden", localOnly)},
        {requestBytes("GET", "/v1/invites", {"Host: zorv.example.net", bearer}), wire("403 Forbidden", localOnly)},
        {requestBytes("GET", "/v1/invites", {bearer}), wire("403 Forbidden", localOnly)},
        {requestBytes("DELETE", "/v1/invites/ABC", {}),
         wire("404 Not Found", R"({"error":{"code":"not_found","message":"No such invite."}})")},
        {requestBytes("PATCH", "/v1/invites/abc", {adminHost, bearer}),
         wire("405 Method Not Allowed",
              R"({"error":{"code":"method_not_allowed","message":"That route does not take PATCH."}})")},
        {requestBytes("GET", "/v1/invites/abc", {adminHost, bearer}),
         wire("405 Method Not Allowed",
              R"({"error":{"code":"method_not_allowed","message":"That route does not take GET."}})")},
        {requestBytes("POST", "/v1/invites", {adminHost, bearer, "Content-Type: application/json"},
                      R"({"email":"a@example.org","github_login":"a","trusted":1})"),
         wire("422 Unprocessable Content",
              R"({"error":{"code":"invalid_field","message":"trusted must be true or false."}})")},
        {requestBytes("POST", "/v1/invites", {adminHost, bearer, "Content-Type: application/json"},
                      R"({"email":"a@example.org"})"),
         wire("422 Unprocessable Content", R"({"error":{"code":"missing_field","message":"Send the email to invite )"
                                           R"(and their github_login."}})")},
        {requestBytes("POST", "/v1/invites", {adminHost, bearer, "Content-Type: application/json"},
                      R"({"email":"nobody","github_login":"a"})"),
         wire("422 Unprocessable Content",
              R"({"error":{"code":"invalid_email","message":"That is not an email address this app will invite."}})")},
        {requestBytes("POST", "/v1/invites", {adminHost, bearer, "Content-Type: application/json"},
                      R"({"email":"a@example.org","github_login":"-a"})"),
         wire("422 Unprocessable Content", R"({"error":{"code":"invalid_github_login","message":"That is not a )"
                                           R"(GitHub login (letters, digits and hyphens, up to 39)."}})")},
    };
    for (const Case& c : cases) EXPECT_EQ(exchange(adminPort, c.request), c.answer) << c.request;

    // From here the mailer reports that it cannot send invites. The address "nobody", which gave
    // 422 in the cases above, now gives 409, so this check runs before the fields are examined.
    world.mailer->invites = false;
    EXPECT_EQ(toAdmin("POST", "/v1/invites", R"({"email":"nobody","github_login":"a"})"),
              wire("409 Error", R"({"error":{"code":"public_url_missing","message":"Set public_url in config.json )"
                                R"(to the https address people reach ZORV at, then relaunch."}})"));
    // No refusal in this test may leave an invite behind, and none of them is written to the API's
    // audit.
    EXPECT_TRUE(world.service->invites().empty());
    EXPECT_TRUE(world.apiAudit->entries().empty());
}

TEST_F(ZORVAPIServer, AFailureInsideTheServiceIsAnsweredInternal) {
    // Sets up the member through the service directly, as only the submission itself has to go
    // over the wire.
    const CreatedInvite created = world.service->createInvite("ada@example.org", "ada", false);
    const Redeemed redeemed = world.service->redeem(created.secret, ClientInfo::unknown);
    // An exception of a general type, not an error GitHub would report. Its text must not reach
    // the caller, who sees only the fixed internal message.
    world.github->failOther(ScriptedGitHubClient::Kind::pullRequest,
                            std::make_exception_ptr(std::runtime_error("gh printed nonsense")));
    EXPECT_EQ(toPublic("POST", "/v1/pull-requests",
                       {"Authorization: Bearer " + redeemed.apiToken, "Content-Type: application/json"},
                       R"({"url":"https://github.com/octo/widgets/pull/42"})"),
              wire("500 Error", R"({"error":{"code":"internal","message":"Something went wrong."}})"));
    // The listener is still there for the next request.
    EXPECT_EQ(toPublic("GET", "/healthz"), wire("200 OK", R"({"ok":true})"));
}

}  // namespace
