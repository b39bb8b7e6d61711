#include "ZORVAPI.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Json.h"
#include "ZORVAPITestSupport.h"
#include "HTTPPrinting.h"

using namespace zorv;
using namespace zorv::apitest;

namespace {

using Scope = ZORVAPI::Scope;

HTTPResponse handled(const ZORVAPI& api, HTTPRequest request) { return QCoro::waitFor(api.handle(std::move(request))); }

const std::string adminLocalOnly = errorBody(
    "admin_local_only", "The admin routes answer only on the computer itself, not through a proxy or tunnel.");
const std::string unauthorizedBody =
    errorBody("unauthorized", "Send a valid token as 'Authorization: Bearer <token>'.");
const std::string unsupportedBody = errorBody("unsupported_media_type", "Send Content-Type: application/json.");
const std::string invalidJSONBody = errorBody("invalid_json", "Send a JSON object (not deeply nested).");

// ---- the pure pieces of the frame

TEST(ZORVAPIScope, RawValuesAndContainment) {
    EXPECT_EQ(Scope::public_.rawValue, 1);
    EXPECT_EQ(Scope::admin.rawValue, 2);
    EXPECT_EQ(Scope::all.rawValue, 3);
    EXPECT_EQ(Scope::public_ | Scope::admin, Scope::all);
    EXPECT_TRUE(Scope::all.contains(Scope::public_));
    EXPECT_TRUE(Scope::all.contains(Scope::admin));
    EXPECT_FALSE(Scope::public_.contains(Scope::admin));
    EXPECT_FALSE(Scope::admin.contains(Scope::public_));
}

TEST(ZORVAPIProxyHeaders, TheTwentyNineNamesInOrder) {
    ASSERT_EQ(ZORVAPI::proxyHeaders.size(), 29u);
    EXPECT_EQ(ZORVAPI::proxyHeaders.front(), "x-forwarded-for");
    EXPECT_EQ(ZORVAPI::proxyHeaders[8], "forwarded");
    EXPECT_EQ(ZORVAPI::proxyHeaders[19], "x-envoy-external-address");
    EXPECT_EQ(ZORVAPI::proxyHeaders[27], "via");
    EXPECT_EQ(ZORVAPI::proxyHeaders.back(), "x-amzn-trace-id");
    for (const std::string_view name : ZORVAPI::proxyHeaders) {
        for (const char c : name) EXPECT_FALSE(c >= 'A' && c <= 'Z') << name;
    }
}

struct HostCase {
    std::optional<std::string> host;
    bool loopback;
};

class ZORVAPIHost : public ::testing::TestWithParam<HostCase> {};

TEST_P(ZORVAPIHost, OnlyTheLoopbackNamesWithAnOptionalShortPort) {
    EXPECT_EQ(ZORVAPI::isLoopbackHost(GetParam().host), GetParam().loopback) << GetParam().host.value_or("(absent)");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZORVAPIHost,
    ::testing::Values(HostCase{"127.0.0.1", true}, HostCase{"127.0.0.1:7777", true}, HostCase{"localhost", true},
                      HostCase{"localhost:1", true}, HostCase{"localhost:99999", true}, HostCase{"LocalHost:80", true},
                      HostCase{"[::1]", true}, HostCase{"[::1]:7777", true}, HostCase{"[127.0.0.1]:80", true},
                      HostCase{std::nullopt, false}, HostCase{"", false}, HostCase{"::1", false},
                      HostCase{"127.0.0.2", false}, HostCase{"localhost:", false}, HostCase{"localhost:123456", false},
                      HostCase{"localhost:80a", false}, HostCase{"localhost:-80", false},
                      HostCase{"localhost:80:81", false}, HostCase{"localhost.", false},
                      HostCase{"zorv.example.net", false}, HostCase{"127.0.0.1.nip.io", false}, HostCase{"[::1", false},
                      HostCase{"[::1]x", false}, HostCase{"[::1]:", false}, HostCase{"[::2]", false},
                      HostCase{" localhost", false}, HostCase{"0.0.0.0", false}));

struct BearerCase {
    std::optional<std::string> authorization;
    std::optional<std::string> token;
};

class ZORVAPIBearer : public ::testing::TestWithParam<BearerCase> {};

TEST_P(ZORVAPIBearer, SchemeInAnyCaseTokenTrimmed) {
    World world;
    const ZORVAPI api = world.api(Scope::public_);
    HTTPRequest request = makeRequest("POST", "/v1/pull-requests");
    if (GetParam().authorization) request.headers["authorization"] = *GetParam().authorization;
    EXPECT_EQ(api.bearer(request), GetParam().token) << GetParam().authorization.value_or("(absent)");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZORVAPIBearer,
    ::testing::Values(BearerCase{"Bearer abc", "abc"}, BearerCase{"bearer abc", "abc"}, BearerCase{"BEARER abc", "abc"},
                      BearerCase{"Bearer    abc   ", "abc"}, BearerCase{"Bearer \tabc def\t", "abc def"},
                      BearerCase{"Bearer", std::nullopt}, BearerCase{"Bearer ", std::nullopt},
                      BearerCase{"Bearer     ", std::nullopt}, BearerCase{"Bearerabc", std::nullopt},
                      BearerCase{"Basic YWJjOmRlZg==", std::nullopt}, BearerCase{"Token abc", std::nullopt},
                      BearerCase{"", std::nullopt}, BearerCase{std::nullopt, std::nullopt}));

struct DepthCase {
    std::string bytes;
    int depth;
};

class ZORVAPINesting : public ::testing::TestWithParam<DepthCase> {};

TEST_P(ZORVAPINesting, CountsBracketsOutsideStrings) {
    EXPECT_EQ(ZORVAPI::nestingDepth(GetParam().bytes), GetParam().depth) << GetParam().bytes.substr(0, 80);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZORVAPINesting,
    ::testing::Values(DepthCase{"", 0}, DepthCase{"42", 0}, DepthCase{"{}", 1}, DepthCase{R"({"a":[1,{"b":[]}]})", 4},
                      DepthCase{"[][][]", 1}, DepthCase{R"({"a":"[[[{{{"})", 1},
                      DepthCase{R"({"a":"\"[[["})", 1},  // an escaped quote does not end the string
                      DepthCase{R"(["\\",[[]]])", 3},    // an escaped backslash does not escape the quote
                      DepthCase{"]]]]{", 1},             // the depth never goes below zero
                      DepthCase{"[{", 2},                // not JSON, still counted
                      DepthCase{std::string(16, '[') + std::string(16, ']'), 16},
                      DepthCase{std::string(1000, '['), 1000}, DepthCase{std::string(1001, '['), 1001},
                      DepthCase{std::string(50000, '['), 1001}));

struct ContentTypeCase {
    std::optional<std::string> contentType;
    bool accepted;
};

class ZORVAPIContentType : public ::testing::TestWithParam<ContentTypeCase> {};

TEST_P(ZORVAPIContentType, OnlyApplicationJSONParametersIgnored) {
    World world;
    const ZORVAPI api = world.api(Scope::public_);
    HTTPRequest request = makeRequest("POST", "/v1/redeem", {}, "{}");
    if (GetParam().contentType) request.headers["content-type"] = *GetParam().contentType;
    const ZORVAPI::JSONBody body = api.readJSON(request);
    if (GetParam().accepted) {
        ASSERT_NE(body.object(), nullptr) << GetParam().contentType.value_or("(absent)");
        EXPECT_EQ(*body.object(), Json::object());
    } else {
        ASSERT_NE(body.error(), nullptr) << GetParam().contentType.value_or("(absent)");
        EXPECT_EQ(*body.error(), jsonAnswer(415, unsupportedBody));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZORVAPIContentType,
    ::testing::Values(ContentTypeCase{"application/json", true},
                      ContentTypeCase{"application/json; charset=utf-8", true},
                      ContentTypeCase{"  Application/JSON  ", true}, ContentTypeCase{"APPLICATION/JSON;", true},
                      ContentTypeCase{";application/json", true}, ContentTypeCase{";;application/json;x=1", true},
                      ContentTypeCase{"text/json", false}, ContentTypeCase{"text/plain", false},
                      ContentTypeCase{"application/json-patch+json", false},
                      ContentTypeCase{"application/jsonx", false}, ContentTypeCase{" ;application/json", false},
                      ContentTypeCase{"", false}, ContentTypeCase{";", false}, ContentTypeCase{std::nullopt, false}));

struct BodyCase {
    std::string body;
    bool object;
};

class ZORVAPIBody : public ::testing::TestWithParam<BodyCase> {};

TEST_P(ZORVAPIBody, OneJSONObjectOfAtMostSixteenLevels) {
    World world;
    const ZORVAPI api = world.api(Scope::public_);
    const ZORVAPI::JSONBody body =
        api.readJSON(makeRequest("POST", "/v1/redeem", {{"content-type", "application/json"}}, GetParam().body));
    if (GetParam().object) {
        ASSERT_NE(body.object(), nullptr) << GetParam().body;
        EXPECT_TRUE(body.object()->is_object());
    } else {
        ASSERT_NE(body.error(), nullptr) << GetParam().body;
        EXPECT_EQ(*body.error(), jsonAnswer(400, invalidJSONBody));
    }
}

std::string nested(int levels, std::string_view inner = "") {
    std::string text = "{\"a\":";
    for (int i = 1; i < levels; ++i) text += "[";
    text += inner.empty() ? "0" : std::string(inner);
    for (int i = 1; i < levels; ++i) text += "]";
    return text + "}";
}

INSTANTIATE_TEST_SUITE_P(Cases, ZORVAPIBody,
                         ::testing::Values(BodyCase{"{}", true}, BodyCase{R"( {"invite_secret":"x"} )", true},
                                           BodyCase{nested(16), true}, BodyCase{nested(16, R"("[[[[[[[[[[")"), true},
                                           BodyCase{nested(17), false}, BodyCase{"[]", false},
                                           BodyCase{R"("text")", false}, BodyCase{"42", false}, BodyCase{"null", false},
                                           BodyCase{"", false}, BodyCase{"{", false}, BodyCase{R"({"a":1} {})", false},
                                           BodyCase{"{\"a\":\"\xff\"}", false},
                                           BodyCase{std::string(20000, '['), false}));

TEST(ZORVAPIOptionalBool, OnlyJSONBooleansCount) {
    const Json yes = true;
    const Json no = false;
    EXPECT_EQ(ZORVAPI::optionalBool(nullptr), false);
    EXPECT_EQ(ZORVAPI::optionalBool(&yes), true);
    EXPECT_EQ(ZORVAPI::optionalBool(&no), false);
    for (const Json& other : {Json(nullptr), Json(1), Json(0), Json(1.0), Json("true"), Json::array(), Json::object()})
        EXPECT_EQ(ZORVAPI::optionalBool(&other), std::nullopt) << other.dump();
}

// ---- the error table

struct ErrorCase {
    ServiceError error;
    HTTPResponse answer;
};

TEST(ZORVAPIRespond, EveryServiceErrorHasItsAnswer) {
    using S = ServiceError::Simple;
    const std::vector<ErrorCase> cases = {
        {PullRequestLinkError(PullRequestLinkError::Case::notHTTPS),
         errorAnswer(422, "invalid_pr_link", PullRequestLinkError(PullRequestLinkError::Case::notHTTPS).message())},
        {ServiceError::rateLimited(7),
         errorAnswer(429, "rate_limited", "Too many requests; try again later.", {{"Retry-After", "7"}})},
        {ServiceError::rateLimited(900),
         errorAnswer(429, "rate_limited", "Too many requests; try again later.", {{"Retry-After", "900"}})},
        {GitHubError::ghMissing,
         errorAnswer(503, "gh_unavailable", "The GitHub CLI is not available on the computer running this app.")},
        {GitHubError::cannotRun,
         errorAnswer(503, "gh_unavailable",
                     "The GitHub CLI is installed on the computer running this app but could not be started.")},
        {GitHubError::notAuthenticated,
         errorAnswer(503, "gh_not_authenticated",
                     "The GitHub CLI on the computer running this app is not logged in (gh auth login).",
                     {{"Retry-After", "60"}})},
        {GitHubError::notFound, errorAnswer(404, "pull_request_not_found",
                                            "The pull request was not found, or the approving account cannot see it.")},
        {GitHubError::timedOut, errorAnswer(504, "github_timeout", "GitHub did not answer in time.")},
        {GitHubError::unexpectedAnswer,
         errorAnswer(502, "github_failed", "GitHub could not be asked about that pull request.")},
        {GitHubError::failed, errorAnswer(502, "github_failed", "GitHub could not be asked about that pull request.")},
        {S::invalidEmail, errorAnswer(422, "invalid_email", "That is not an email address this app will invite.")},
        {S::invalidGitHubLogin, errorAnswer(422, "invalid_github_login",
                                            "That is not a GitHub login (letters, digits and hyphens, up to 39).")},
        {S::invalidInvite,
         errorAnswer(403, "invalid_invite", "The invite is not valid, or it has expired or been used.")},
        {S::unauthorized, errorAnswer(401, "unauthorized", "Send a valid token as 'Authorization: Bearer <token>'.",
                                      {{"WWW-Authenticate", "Bearer"}})},
        {S::memberNeedsReinvite,
         errorAnswer(403, "member_needs_reinvite",
                     "Your access is from an older ZORV that did not name your GitHub login: ask for a new invite.")},
        {S::repositoryNotAllowed,
         errorAnswer(403, "repository_not_allowed", "This app is not set up to act on that repository.")},
        {S::busy, errorAnswer(503, "busy", "ZORV is busy talking to GitHub; try again in a few seconds.",
                              {{"Retry-After", "5"}})},
        {S::storage, errorAnswer(500, "storage", "ZORV could not read or save its own data.")},
    };
    World world;
    const ZORVAPI api = world.api(Scope::all);
    for (const ErrorCase& c : cases) {
        EXPECT_EQ(api.respond(c.error), c.answer);
        EXPECT_EQ(api.respond(std::make_exception_ptr(c.error)), c.answer);
    }
}

TEST(ZORVAPIRespond, AnythingElseIsInternal) {
    World world;
    const ZORVAPI api = world.api(Scope::all);
    const HTTPResponse internal = errorAnswer(500, "internal", "Something went wrong.");
    // Only a service error is translated; a bare GitHub or link error means the service broke its word.
    EXPECT_EQ(api.respond(std::make_exception_ptr(std::runtime_error("boom"))), internal);
    EXPECT_EQ(api.respond(std::make_exception_ptr(GitHubError(GitHubError::notFound))), internal);
    EXPECT_EQ(api.respond(std::make_exception_ptr(PullRequestLinkError(PullRequestLinkError::Case::empty))), internal);
    EXPECT_EQ(api.respond(std::make_exception_ptr(42)), internal);
    EXPECT_EQ(api.respond(std::exception_ptr()), internal);
}

TEST(ZORVAPIFrame, UnauthorizedAnswerCarriesTheChallenge) {
    World world;
    EXPECT_EQ(world.api(Scope::admin).unauthorized(),
              jsonAnswer(401, unauthorizedBody, {{"WWW-Authenticate", "Bearer"}}));
}

TEST(ZORVAPIFrame, PlainTokenConstructorMakesItsOwnCredential) {
    World world;
    const ZORVAPI api(world.service, world.mailer, std::string("zorv_adm_other"), Scope::admin);
    ASSERT_NE(api.credential(), nullptr);
    EXPECT_EQ(api.credential()->current(), "zorv_adm_other");
    EXPECT_EQ(handled(api, adminRequest("GET", "/v1/members")).status, 401);
    EXPECT_EQ(handled(api, adminRequest("GET", "/v1/members", {}, {{"authorization", "Bearer zorv_adm_other"}})).status,
              200);
}

// ---- the bodies

TEST(ZORVAPIBodies, InviteObject) {
    Invite invite;
    invite.id = "0a1b2c3d4e5f";
    invite.email = "Ada@Example.org";
    invite.githubLogin = "ada";
    invite.secretHash = std::string(64, 'f');
    invite.createdAt = startTime;
    invite.expiresAt = startTime + std::chrono::hours(24 * 7);
    invite.trusted = true;
    EXPECT_EQ(JsonText::compact(ZORVAPI::invite(invite, startTime)),
              R"({"created_at":"2025-03-01T09:30:00Z","email":"Ada@Example.org","expires_at":"2025-03-08T09:30:00Z",)"
              R"("github_login":"ada","id":"0a1b2c3d4e5f","status":"pending","trusted":true})");

    invite.githubLogin.reset();
    invite.trusted = false;
    const Json later = ZORVAPI::invite(invite, invite.expiresAt);
    EXPECT_TRUE(later.at("github_login").is_null());
    EXPECT_EQ(later.at("status"), "expired");
    EXPECT_EQ(later.at("trusted"), false);
    EXPECT_FALSE(later.contains("secret_hash"));
    EXPECT_EQ(later.size(), 7u);
}

TEST(ZORVAPIBodies, MemberObject) {
    Member member;
    member.id = "abcdef012345";
    member.email = "ada@example.org";
    member.githubLogin = "Ada";
    member.tokenHash = std::string(64, 'e');
    member.createdAt = startTime;
    EXPECT_EQ(JsonText::compact(ZORVAPI::member(member)),
              R"({"active":true,"created_at":"2025-03-01T09:30:00Z","email":"ada@example.org",)"
              R"("github_login":"Ada","id":"abcdef012345","needs_reinvite":false,"trusted":false})");

    member.githubLogin.clear();
    member.revokedAt = startTime + 1h;
    member.trusted = true;
    EXPECT_EQ(JsonText::compact(ZORVAPI::member(member)),
              R"({"active":false,"created_at":"2025-03-01T09:30:00Z","email":"ada@example.org",)"
              R"("github_login":null,"id":"abcdef012345","needs_reinvite":true,"trusted":true})");
}

PullRequestOutcome refusedOutcome() {
    PullRequestOutcome outcome;
    outcome.ref = {"Octo", "Widgets", 42};
    outcome.info = openPull(42, "ada");
    outcome.info.isDraft = true;
    outcome.info.state = "OPEN";
    outcome.info.reviewDecision = "CHANGES_REQUESTED";
    outcome.info.checks = {1, 2, 3};
    outcome.decision.action = ApprovalAction::skipped;
    outcome.decision.reason = "No.";
    outcome.decision.refusals = {Refusal::draft(), Refusal::failingChecks(2)};
    outcome.cheer = "Next time!";
    outcome.comment = CommentOutcome::posted("https://github.com/Octo/Widgets/pull/42#issuecomment-9");
    return outcome;
}

TEST(ZORVAPIBodies, PullRequestAnswerOfAnUntrustedMember) {
    EXPECT_EQ(JsonText::compact(ZORVAPI::pullRequest(refusedOutcome())),
              R"({"action":"skipped","cheer":"Next time!","comment":"posted","comment_posted":true,)"
              R"("comment_url":"https:\/\/github.com\/Octo\/Widgets\/pull\/42#issuecomment-9",)"
              R"("pull_request":{"additions":10,"author":"ada","changed_files":2,)"
              R"("checks":{"failing":2,"passing":1,"pending":3},"deletions":4,"draft":true,"number":42,)"
              R"("repository":"Octo\/Widgets","review_decision":"changes_requested","state":"open",)"
              R"("title":"Fix the widget's <crank>","url":"https:\/\/github.com\/Octo\/Widgets\/pull\/42"},)"
              R"("reason":"No.","refusals":["draft","failing_checks"]})");
}

TEST(ZORVAPIBodies, PullRequestAnswerCommentOutcomes) {
    PullRequestOutcome outcome = refusedOutcome();
    struct Case {
        std::optional<CommentOutcome> comment;
        Json code;
        bool posted;
        Json url;
    };
    const std::vector<Case> cases = {
        {std::nullopt, nullptr, false, nullptr},
        {CommentOutcome::failed(), "failed", false, nullptr},
        {CommentOutcome::posted(std::nullopt), "posted", true, nullptr},
        {CommentOutcome::alreadyPosted("https://x.test/1"), "already_posted", false, "https://x.test/1"},
        {CommentOutcome::alreadyPosted(std::nullopt), "already_posted", false, nullptr},
    };
    for (const Case& c : cases) {
        outcome.comment = c.comment;
        const Json answer = ZORVAPI::pullRequest(outcome);
        EXPECT_EQ(answer.at("comment"), c.code);
        EXPECT_EQ(answer.at("comment_posted"), c.posted);
        EXPECT_EQ(answer.at("comment_url"), c.url);
    }
}

TEST(ZORVAPIBodies, TrustedMembersAloneSeeTrustAndBypasses) {
    PullRequestOutcome outcome = refusedOutcome();
    outcome.decision = {ApprovalAction::approved, "Approved.", {}, {}};
    outcome.comment.reset();
    EXPECT_FALSE(ZORVAPI::pullRequest(outcome).contains("trusted"));
    EXPECT_FALSE(ZORVAPI::pullRequest(outcome).contains("bypassed"));

    outcome.trusted = true;
    EXPECT_EQ(ZORVAPI::pullRequest(outcome).at("trusted"), true);
    EXPECT_EQ(ZORVAPI::pullRequest(outcome).at("bypassed"), Json::array());

    outcome.decision.bypassed = {Bypass::notAuthor,           Bypass::draft,       Bypass::tooBig,
                                 Bypass::failingChecks,       Bypass::unknownSize, Bypass::changesRequested,
                                 Bypass::ownChangesRequested, Bypass::notNeeded};
    EXPECT_EQ(ZORVAPI::pullRequest(outcome).at("bypassed"),
              Json({"not_author", "draft", "too_big", "failing_checks", "unknown_size", "changes_requested",
                    "own_changes_requested", "not_needed"}));
}

TEST(ZORVAPIBodies, UnreportedSizesAreNull) {
    PullRequestOutcome outcome = refusedOutcome();
    outcome.info.changedFiles.reset();
    outcome.info.additions.reset();
    outcome.info.deletions.reset();
    const Json pull = ZORVAPI::pullRequest(outcome).at("pull_request");
    EXPECT_TRUE(pull.at("changed_files").is_null());
    EXPECT_TRUE(pull.at("additions").is_null());
    EXPECT_TRUE(pull.at("deletions").is_null());
}

// ---- dispatch: path × method × scope

struct RouteCase {
    Scope scope;
    std::string method;
    std::string path;
    bool token;  // an admin request from this computer with the right token
    int status;
    std::string body;
};

void PrintTo(const RouteCase& c, std::ostream* out) {
    *out << "scope " << c.scope.rawValue << " " << c.method << " " << c.path << (c.token ? " with token" : "");
}

class ZORVAPIDispatch : public ::testing::TestWithParam<RouteCase> {};

TEST_P(ZORVAPIDispatch, AnswersWithoutReachingTheWrongRoute) {
    const RouteCase& c = GetParam();
    World world;
    HTTPRequest request = c.token ? adminRequest(c.method, c.path, "{\"trusted\":true}")
                                  : makeRequest(c.method, c.path, {{"host", "localhost"}});
    const HTTPResponse answer = handled(world.api(c.scope), request);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.body);
}

const std::string noRoute = errorBody("not_found", "No such route.");
const std::string noInvite = errorBody("not_found", "No such invite.");
const std::string noMember = errorBody("not_found", "No such member.");
std::string notAllowed(std::string_view method) {
    return errorBody("method_not_allowed", "That route does not take " + std::string(method) + ".");
}
const std::string ok = R"({"ok":true})";
const std::string id32(32, 'a');
const std::string id33(33, 'a');

INSTANTIATE_TEST_SUITE_P(
    Public, ZORVAPIDispatch,
    ::testing::Values(RouteCase{Scope::public_, "GET", "/healthz", false, 200, ok},
                      RouteCase{Scope::public_, "GET", "/healthz/", false, 200, ok},
                      RouteCase{Scope::public_, "GET", "//healthz//", false, 200, ok},
                      RouteCase{Scope::public_, "POST", "/healthz", false, 405, notAllowed("POST")},
                      RouteCase{Scope::public_, "get", "/healthz", false, 405, notAllowed("get")},
                      RouteCase{Scope::public_, "PUT", "/v1/redeem", false, 405, notAllowed("PUT")},
                      RouteCase{Scope::public_, "GET", "/v1/pull-requests/", false, 405, notAllowed("GET")},
                      RouteCase{Scope::public_, "DELETE", "/v1/redeem", false, 405, notAllowed("DELETE")},
                      RouteCase{Scope::public_, "POST", "/v1/redeem", false, 415, unsupportedBody},
                      RouteCase{Scope::public_, "POST", "/v1/pull-requests", false, 401, unauthorizedBody},
                      RouteCase{Scope::public_, "GET", "/v1/invites", true, 404, noRoute},
                      RouteCase{Scope::public_, "POST", "/v1/invites", true, 404, noRoute},
                      RouteCase{Scope::public_, "GET", "/v1/members", true, 404, noRoute},
                      RouteCase{Scope::public_, "DELETE", "/v1/invites/ABC", false, 404, noRoute},
                      RouteCase{Scope::public_, "PATCH", "/v1/members/abc", true, 404, noRoute},
                      RouteCase{Scope::public_, "GET", "/v1/invites/abc/def", false, 404, noRoute},
                      RouteCase{Scope::public_, "GET", "/", false, 404, noRoute},
                      RouteCase{Scope::public_, "GET", "/v1", false, 404, noRoute},
                      RouteCase{Scope::public_, "POST", "/v1/redeem/x", false, 404, noRoute},
                      RouteCase{Scope::public_, "POST", "/v2/redeem", false, 404, noRoute},
                      RouteCase{Scope::public_, "GET", "/healthz/x", false, 404, noRoute},
                      RouteCase{Scope::public_, "GET", "/V1/invites", false, 404, noRoute}));

INSTANTIATE_TEST_SUITE_P(
    Admin, ZORVAPIDispatch,
    ::testing::Values(RouteCase{Scope::admin, "GET", "/healthz", false, 200, ok},
                      RouteCase{Scope::admin, "POST", "/healthz", false, 405, notAllowed("POST")},
                      RouteCase{Scope::admin, "POST", "/v1/redeem", true, 404, noRoute},
                      RouteCase{Scope::admin, "POST", "/v1/pull-requests", true, 404, noRoute},
                      RouteCase{Scope::admin, "PUT", "/v1/redeem", true, 404, noRoute},
                      RouteCase{Scope::admin, "GET", "/nothing", true, 404, noRoute},
                      RouteCase{Scope::admin, "GET", "/", true, 404, noRoute},
                      RouteCase{Scope::admin, "GET", "/v1/invites", false, 401, unauthorizedBody},
                      RouteCase{Scope::admin, "GET", "/v1/invites", true, 200, R"({"invites":[]})"},
                      RouteCase{Scope::admin, "GET", "//v1/invites/", true, 200, R"({"invites":[]})"},
                      RouteCase{Scope::admin, "GET", "/v1/members", true, 200, R"({"members":[]})"},
                      RouteCase{Scope::admin, "POST", "/v1/members", true, 405, notAllowed("POST")},
                      RouteCase{Scope::admin, "PUT", "/v1/invites", true, 405, notAllowed("PUT")},
                      RouteCase{Scope::admin, "DELETE", "/v1/invites", true, 405, notAllowed("DELETE")},
                      RouteCase{Scope::admin, "GET", "/v1/invites/abc", true, 405, notAllowed("GET")},
                      RouteCase{Scope::admin, "PATCH", "/v1/invites/abc", true, 405, notAllowed("PATCH")},
                      RouteCase{Scope::admin, "POST", "/v1/members/abc", true, 405, notAllowed("POST")},
                      RouteCase{Scope::admin, "GET", "/v1/members/abc/def", true, 404, noRoute},
                      RouteCase{Scope::admin, "DELETE", "/v1/invites/abc/def", true, 404, noRoute},
                      // A malformed id is answered before the gate looks at anything.
                      RouteCase{Scope::admin, "DELETE", "/v1/invites/ABC", false, 404, noInvite},
                      RouteCase{Scope::admin, "DELETE", "/v1/invites/" + id33, false, 404, noInvite},
                      RouteCase{Scope::admin, "DELETE", "/v1/invites/a-b", false, 404, noInvite},
                      RouteCase{Scope::admin, "DELETE", "/v1/invites/%61", false, 404, noInvite},
                      RouteCase{Scope::admin, "DELETE", "/v1/members/a_b", false, 404, noMember},
                      RouteCase{Scope::admin, "PATCH", "/v1/members/Abc", false, 404, noMember},
                      RouteCase{Scope::admin, "PATCH", "/v1/members/" + id33, false, 404, noMember},
                      // A well-formed id goes through the gate first.
                      RouteCase{Scope::admin, "DELETE", "/v1/invites/" + id32, false, 401, unauthorizedBody},
                      RouteCase{Scope::admin, "DELETE", "/v1/invites/" + id32, true, 404, noInvite},
                      RouteCase{Scope::admin, "DELETE", "/v1/members/abc", true, 404, noMember},
                      RouteCase{Scope::admin, "PATCH", "/v1/members/abc", false, 401, unauthorizedBody},
                      RouteCase{Scope::admin, "PATCH", "/v1/members/abc", true, 404, noMember}));

INSTANTIATE_TEST_SUITE_P(All, ZORVAPIDispatch,
                         ::testing::Values(RouteCase{Scope::all, "GET", "/healthz", false, 200, ok},
                                           RouteCase{Scope::all, "GET", "/v1/invites", true, 200, R"({"invites":[]})"},
                                           RouteCase{Scope::all, "POST", "/v1/redeem", false, 415, unsupportedBody},
                                           RouteCase{Scope::all, "GET", "/nothing", false, 404, noRoute}));

// ---- the admin gate

TEST(ZORVAPIGate, HostDecidesBeforeTheToken) {
    World world;
    const ZORVAPI api = world.api(Scope::admin);
    for (const char* host : {"127.0.0.1:7778", "localhost", "[::1]:7778"})
        EXPECT_EQ(handled(api, adminRequest("GET", "/v1/members", {}, {{"host", host}})).status, 200) << host;
    for (const char* host : {"::1", "127.0.0.2", "localhost:", "localhost:123456", "zorv.example.net"}) {
        EXPECT_EQ(handled(api, adminRequest("GET", "/v1/members", {}, {{"host", host}})),
                  jsonAnswer(403, adminLocalOnly))
            << host;
    }
    HTTPRequest noHost = adminRequest("GET", "/v1/members");
    noHost.headers.erase("host");
    EXPECT_EQ(handled(api, noHost), jsonAnswer(403, adminLocalOnly));
}

TEST(ZORVAPIGate, EveryProxyHeaderRefusesEvenEmptyAndWithoutAToken) {
    World world;
    const ZORVAPI api = world.api(Scope::admin);
    for (const std::string_view name : ZORVAPI::proxyHeaders) {
        for (const char* value : {"203.0.113.9", ""}) {
            EXPECT_EQ(handled(api, adminRequest("GET", "/v1/invites", {}, {{std::string(name), value}})),
                      jsonAnswer(403, adminLocalOnly))
                << name;
        }
        HTTPRequest anonymous = adminRequest("POST", "/v1/invites", "{}", {{std::string(name), "x"}});
        anonymous.headers.erase("authorization");
        EXPECT_EQ(handled(api, anonymous).status, 403) << name;
    }
    // A header that only resembles one of them does not count.
    EXPECT_EQ(handled(api, adminRequest("GET", "/v1/invites", {}, {{"x-forwarded", "1"}})).status, 200);
}

TEST(ZORVAPIGate, TokenMustMatchTheCredentialAsItIsNow) {
    World world;
    const ZORVAPI api = world.api(Scope::admin);
    const HTTPResponse refused = jsonAnswer(401, unauthorizedBody, {{"WWW-Authenticate", "Bearer"}});
    const std::vector<std::string> wrong = {
        "Bearer zorv_adm_wrong", "Bearer", "Bearer   ", "Basic abc", "Token " + std::string(adminToken),
        std::string(adminToken)};
    for (const std::string& value : wrong)
        EXPECT_EQ(handled(api, adminRequest("GET", "/v1/members", {}, {{"authorization", value}})), refused) << value;
    EXPECT_EQ(handled(api, adminRequest("GET", "/v1/members", {},
                                        {{"authorization", "bEaReR   " + std::string(adminToken) + "  "}}))
                  .status,
              200);

    // The start-up controller swaps the token; the very next request sees the new one.
    world.credential->replace("zorv_adm_from_keychain");
    EXPECT_EQ(handled(api, adminRequest("GET", "/v1/members")), refused);
    EXPECT_EQ(handled(api, adminRequest("GET", "/v1/members", {}, {{"authorization", "Bearer zorv_adm_from_keychain"}}))
                  .status,
              200);
}

// ---- redeem

class ZORVAPIRoutes : public ::testing::Test {
protected:
    World world;
    ZORVAPI publicAPI = world.api(Scope::public_);
    ZORVAPI adminAPI = world.api(Scope::admin);

    CreatedInvite invite(const std::string& login = "ada", bool trusted = false) {
        return world.service->createInvite("ada@example.org", login, trusted);
    }

    std::string redeemToken(const std::string& secret) {
        const HTTPResponse answer =
            handled(publicAPI, jsonRequest("POST", "/v1/redeem", R"({"invite_secret":")" + secret + "\"}"));
        EXPECT_EQ(answer.status, 201);
        return JsonText::parse(answer.body)->at("api_token").get<std::string>();
    }

    std::vector<std::string> apiOutcomes() const {
        std::vector<std::string> out;
        for (const AuditEntry& entry : world.apiAudit->entries()) out.push_back(entry.event + " " + entry.outcome);
        return out;
    }
};

TEST_F(ZORVAPIRoutes, RedeemAnswersTheTokenOnce) {
    const CreatedInvite created = invite();
    const HTTPResponse answer =
        handled(publicAPI, jsonRequest("POST", "/v1/redeem", R"({"invite_secret":")" + created.secret + "\"}",
                                       {{"cf-connecting-ip", "198.51.100.7"}}));
    ASSERT_EQ(world.service->members().size(), 1u);
    const std::string token = JsonText::parse(answer.body)->at("api_token").get<std::string>();
    EXPECT_EQ(answer, jsonAnswer(201, R"({"api_token":")" + token +
                                          R"(","github_login":"ada","note":"Keep the api_token: it is shown once. )"
                                          R"(Send it as 'Authorization: Bearer <api_token>'. Only pull requests )"
                                          R"(opened by ada are approved."})"));
    EXPECT_TRUE(world.service->member(token).has_value());
    // The service audits what reaches it; the API adds nothing of its own.
    EXPECT_TRUE(world.apiAudit->entries().empty());
    ASSERT_EQ(world.serviceAudit->entries().size(), 1u);
    EXPECT_EQ(world.serviceAudit->entries()[0].clientIP, "198.51.100.7");

    EXPECT_EQ(handled(publicAPI, jsonRequest("POST", "/v1/redeem", R"({"invite_secret":")" + created.secret + "\"}")),
              errorAnswer(403, "invalid_invite", "The invite is not valid, or it has expired or been used."));
}

TEST_F(ZORVAPIRoutes, RedeemRefusedBeforeTheServiceIsAuditedByTheAPI) {
    struct Case {
        HTTPRequest request;
        HTTPResponse answer;
    };
    const HTTPResponse missing = errorAnswer(422, "missing_field", "Send invite_secret.");
    const std::vector<Case> cases = {
        {jsonRequest("POST", "/v1/redeem", R"({"invite_secret":12})"), missing},
        {jsonRequest("POST", "/v1/redeem", R"({"invite_secret":null})"), missing},
        {jsonRequest("POST", "/v1/redeem", R"({"secret":"zorv_inv_x"})"), missing},
        {jsonRequest("POST", "/v1/redeem", "[]"), jsonAnswer(400, invalidJSONBody)},
        {makeRequest("POST", "/v1/redeem", {{"content-type", "text/plain"}}, R"({"invite_secret":"x"})"),
         jsonAnswer(415, unsupportedBody)},
    };
    for (const Case& c : cases) EXPECT_EQ(handled(publicAPI, c.request), c.answer);

    const std::vector<AuditEntry> entries = world.apiAudit->entries();
    ASSERT_EQ(entries.size(), cases.size());
    AuditEntry expected(startTime, "redeem", "invalid_request", ClientInfo(std::string("127.0.0.1"), std::nullopt));
    for (const AuditEntry& entry : entries) EXPECT_EQ(entry, expected);
    EXPECT_TRUE(world.serviceAudit->entries().empty());
}

TEST_F(ZORVAPIRoutes, AdminListenerWritesNoAuditEntries) {
    const ZORVAPI both(world.service, world.mailer, world.credential, Scope::all, nullptr, world.apiClock());
    EXPECT_EQ(handled(both, jsonRequest("POST", "/v1/redeem", "{}")).status, 422);
    EXPECT_EQ(handled(both, jsonRequest("POST", "/v1/pull-requests", "{}")).status, 401);
    EXPECT_TRUE(world.apiAudit->entries().empty());
}

// ---- submit

TEST_F(ZORVAPIRoutes, SubmitWithoutTokenIsUnauthorizedWhateverTheBody) {
    for (const char* contentType : {"text/plain", "application/json"}) {
        const HTTPResponse answer =
            handled(publicAPI, makeRequest("POST", "/v1/pull-requests", {{"content-type", contentType}}, "not json"));
        EXPECT_EQ(answer, jsonAnswer(401, unauthorizedBody, {{"WWW-Authenticate", "Bearer"}}));
    }
    EXPECT_EQ(apiOutcomes(), (std::vector<std::string>{"pull_request unauthorized", "pull_request unauthorized"}));
    EXPECT_TRUE(world.serviceAudit->entries().empty());
}

TEST_F(ZORVAPIRoutes, SubmitWithBadBodyIsInvalidRequest) {
    const std::map<std::string, std::string> auth = {{"authorization", "Bearer zorv_tok_whatever"}};
    EXPECT_EQ(handled(publicAPI, makeRequest("POST", "/v1/pull-requests",
                                             {{"authorization", "Bearer x"}, {"content-type", "text/plain"}}, "{}")),
              jsonAnswer(415, unsupportedBody));
    EXPECT_EQ(handled(publicAPI, jsonRequest("POST", "/v1/pull-requests", "[1]", auth)),
              jsonAnswer(400, invalidJSONBody));
    EXPECT_EQ(handled(publicAPI, jsonRequest("POST", "/v1/pull-requests", R"({"url":42})", auth)),
              errorAnswer(422, "missing_field", "Send the pull request link as url."));
    EXPECT_EQ(handled(publicAPI, jsonRequest("POST", "/v1/pull-requests", R"({"link":"x"})", auth)).status, 422);
    EXPECT_EQ(apiOutcomes(), std::vector<std::string>(4, "pull_request invalid_request"));
    EXPECT_TRUE(world.serviceAudit->entries().empty());
}

TEST_F(ZORVAPIRoutes, SubmitAnswersTheOutcome) {
    const std::string token = redeemToken(invite().secret);
    world.scriptApproval(openPull(42, "ada"));
    const HTTPResponse answer = handled(
        publicAPI, jsonRequest("POST", "/v1/pull-requests", R"({"url":"https://github.com/octo/widgets/pull/42"})",
                               {{"authorization", "Bearer " + token}}));
    ASSERT_EQ(answer.status, 200) << answer.body;
    const Json body = *JsonText::parse(answer.body);
    EXPECT_EQ(body.at("action"), "approved");
    EXPECT_FALSE(body.contains("trusted"));
    EXPECT_FALSE(body.contains("bypassed"));
    EXPECT_EQ(body.at("pull_request").at("url"), "https://github.com/octo/widgets/pull/42");
    const auto approvals = world.github->callsOf(ScriptedGitHubClient::Kind::approve);
    ASSERT_EQ(approvals.size(), 1u);
    EXPECT_EQ(approvals[0].ref, (PullRequestRef{"octo", "widgets", 42}));
    EXPECT_EQ(approvals[0].commit, std::string(40, 'a'));
    EXPECT_TRUE(world.apiAudit->entries().empty());
}

TEST_F(ZORVAPIRoutes, SubmitServiceFailuresUseTheErrorTable) {
    const std::string token = redeemToken(invite().secret);
    const std::map<std::string, std::string> auth = {{"authorization", "Bearer " + token}};
    EXPECT_EQ(handled(publicAPI, jsonRequest("POST", "/v1/pull-requests", R"({"url":"https://github.com/o/r/pull/7"})",
                                             {{"authorization", "Bearer zorv_tok_unknown"}})),
              jsonAnswer(401, unauthorizedBody, {{"WWW-Authenticate", "Bearer"}}));
    EXPECT_EQ(
        handled(publicAPI, jsonRequest("POST", "/v1/pull-requests", R"({"url":"http://github.com/o/r/pull/7"})", auth)),
        errorAnswer(422, "invalid_pr_link", PullRequestLinkError(PullRequestLinkError::Case::notHTTPS).message()));
    world.github->fail(ScriptedGitHubClient::Kind::pullRequest, GitHubError::notFound);
    EXPECT_EQ(handled(publicAPI,
                      jsonRequest("POST", "/v1/pull-requests", R"({"url":"https://github.com/o/r/pull/7"})", auth)),
              errorAnswer(404, "pull_request_not_found",
                          "The pull request was not found, or the approving account cannot see it."));
}

TEST_F(ZORVAPIRoutes, AFailureNoOneMappedIsInternalNotACrash) {
    const std::string token = redeemToken(invite().secret);
    world.github->failOther(ScriptedGitHubClient::Kind::pullRequest, std::make_exception_ptr(std::logic_error("x")));
    EXPECT_EQ(handled(publicAPI,
                      jsonRequest("POST", "/v1/pull-requests", R"({"url":"https://github.com/octo/widgets/pull/42"})",
                                  {{"authorization", "Bearer " + token}})),
              errorAnswer(500, "internal", "Something went wrong."));

    world.mailer->canInviteThrows = true;
    EXPECT_EQ(handled(adminAPI, adminRequest("POST", "/v1/invites", R"({"email":"b@example.org","github_login":"b"})")),
              errorAnswer(500, "internal", "Something went wrong."));
}

TEST_F(ZORVAPIRoutes, RequestsRunSideBySideAndOutliveTheValueThatStartedThem) {
    const std::string token = redeemToken(invite().secret);
    std::optional<QCoro::Task<HTTPResponse>> waiting;
    {
        const ZORVAPI shortLived = world.api(Scope::public_);
        waiting.emplace(shortLived.handle(jsonRequest("POST", "/v1/pull-requests",
                                                      R"({"url":"https://github.com/octo/widgets/pull/42"})",
                                                      {{"authorization", "Bearer " + token}})));
    }
    // While GitHub is asked, other requests are answered.
    ASSERT_EQ(world.github->waiting(ScriptedGitHubClient::Kind::pullRequest), 1u);
    EXPECT_EQ(handled(publicAPI, makeRequest("GET", "/healthz")).status, 200);
    EXPECT_EQ(handled(adminAPI, adminRequest("GET", "/v1/members")).status, 200);

    world.scriptApproval(openPull(42, "ada"));
    const HTTPResponse answer = QCoro::waitFor(std::move(*waiting));
    EXPECT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(JsonText::parse(answer.body)->at("action"), "approved");
}

TEST_F(ZORVAPIRoutes, OddRequestsAreAnsweredNeverFatal) {
    struct Case {
        HTTPRequest request;
        int status;
    };
    const std::vector<Case> cases = {
        {makeRequest("", ""), 404},
        {makeRequest("GET", ""), 404},
        {makeRequest("GET", "////"), 404},
        {makeRequest("DELETE", "/v1/invites/" + std::string(3000, 'a')), 404},
        {jsonRequest("POST", "/v1/redeem", R"({"invite_secret":"a\u0000b"})"), 403},
        {jsonRequest("POST", "/v1/redeem", std::string("{\"invite_secret\":\"\0\"}", 21)), 400},
        {jsonRequest("POST", "/v1/redeem", R"({"invite_secret":"x","invite_secret":{"a":[]}})"), 422},
        {jsonRequest("POST", "/v1/redeem", R"({"invite_secret":1e999999})"), 400},
        {adminRequest("POST", "/v1/invites", R"({"email":"\u0000@example.org","github_login":"a"})"), 422},
        {adminRequest("POST", "/v1/invites", R"({"email":"a@example.org","github_login":"\ud800"})"), 400},
        {adminRequest("PATCH", "/v1/members/abc", R"({"trusted":true,"trusted":false})"), 404},
    };
    const ZORVAPI both = world.api(Scope::all);
    for (const Case& c : cases) {
        const HTTPResponse answer = handled(both, c.request);
        EXPECT_EQ(answer.status, c.status) << c.request.method << " " << c.request.path << " " << c.request.body;
        EXPECT_TRUE(JsonText::parse(answer.body).has_value());
    }
}

// ---- invites

TEST_F(ZORVAPIRoutes, CreateInviteHandsTheSecretOnlyToTheMailer) {
    world.mailer->answer = false;
    const HTTPResponse answer = handled(
        adminAPI,
        adminRequest("POST", "/v1/invites", R"({"email":" Ada@Example.org ","github_login":"@ada","trusted":true})"));
    ASSERT_EQ(world.service->invites().size(), 1u);
    const Invite stored = world.service->invites()[0];
    EXPECT_EQ(answer,
              jsonAnswer(201, R"({"created_at":"2025-03-01T09:30:00Z","email":"Ada@Example.org",)"
                              R"("expires_at":"2025-03-08T09:30:00Z","github_login":"ada","id":")" +
                                  stored.id + R"(","mail_draft_opened":false,"status":"pending","trusted":true})"));
    ASSERT_EQ(world.mailer->deliveries.size(), 1u);
    const RecordingMailer::Delivery& sent = world.mailer->deliveries[0];
    EXPECT_EQ(sent.to, "Ada@Example.org");
    EXPECT_EQ(sent.githubLogin, "ada");
    EXPECT_TRUE(Secrets::matches(sent.secret, stored.secretHash));
    EXPECT_EQ(sent.expiresAt, stored.expiresAt);
    EXPECT_EQ(answer.body.find(sent.secret), std::string::npos);
}

TEST_F(ZORVAPIRoutes, CreateInviteWhoseMailerFailsStillAnswersTheInvite) {
    world.mailer->deliverThrows = true;
    const HTTPResponse answer =
        handled(adminAPI, adminRequest("POST", "/v1/invites", R"({"email":"ada@example.org","github_login":"ada"})"));
    EXPECT_EQ(answer.status, 201);
    EXPECT_EQ(JsonText::parse(answer.body)->at("mail_draft_opened"), false);
    EXPECT_EQ(JsonText::parse(answer.body)->at("trusted"), false);
    EXPECT_EQ(world.service->invites().size(), 1u);
}

TEST_F(ZORVAPIRoutes, CreateInviteChecksInOrder) {
    struct Case {
        std::string body;
        bool canInvite;
        HTTPResponse answer;
    };
    const HTTPResponse missing = errorAnswer(422, "missing_field", "Send the email to invite and their github_login.");
    const HTTPResponse invalid = errorAnswer(422, "invalid_field", "trusted must be true or false.");
    const HTTPResponse noURL =
        errorAnswer(409, "public_url_missing",
                    "Set public_url in config.json to the https address people reach ZORV at, then relaunch.");
    const std::vector<Case> cases = {
        {"[]", true, jsonAnswer(400, invalidJSONBody)},
        {R"({"email":"a@b.co"})", true, missing},
        {R"({"email":"a@b.co","github_login":7})", true, missing},
        {R"({"email":null,"github_login":"a"})", false, missing},
        {R"({"email":"a@b.co","github_login":"a","trusted":"true"})", true, invalid},
        {R"({"email":"a@b.co","github_login":"a","trusted":1})", true, invalid},
        {R"({"email":"a@b.co","github_login":"a","trusted":null})", false, invalid},
        {R"({"email":"not an address","github_login":"a"})", false, noURL},
        {R"({"email":"not an address","github_login":"a"})", true,
         errorAnswer(422, "invalid_email", "That is not an email address this app will invite.")},
        {R"({"email":"a@b.co","github_login":"@@a"})", true,
         errorAnswer(422, "invalid_github_login",
                     "That is not a GitHub login (letters, digits and hyphens, up to 39).")},
    };
    for (const Case& c : cases) {
        world.mailer->invites = c.canInvite;
        EXPECT_EQ(handled(adminAPI, adminRequest("POST", "/v1/invites", c.body)), c.answer) << c.body;
    }
    EXPECT_TRUE(world.service->invites().empty());
    EXPECT_TRUE(world.mailer->deliveries.empty());
}

TEST_F(ZORVAPIRoutes, AMailerThatSaysNothingOfCanInviteCanInvite) {
    struct Silent final : InviteMailer {
        QCoro::Task<bool> deliver(std::string, std::string, std::string, std::chrono::sys_seconds) override {
            co_return true;
        }
    };
    const ZORVAPI api(world.service, std::make_shared<Silent>(), world.credential, Scope::admin, nullptr,
                      world.apiClock());
    const HTTPResponse answer =
        handled(api, adminRequest("POST", "/v1/invites", R"({"email":"ada@example.org","github_login":"ada"})"));
    EXPECT_EQ(answer.status, 201);
    EXPECT_EQ(JsonText::parse(answer.body)->at("mail_draft_opened"), true);
}

TEST_F(ZORVAPIRoutes, ListInvitesShowsEachStatusAtTheTimeOfTheRequest) {
    const CreatedInvite first = invite("ada");
    *world.clock += 1h;
    const CreatedInvite second = world.service->createInvite("bob@example.org", "bob", true);
    *world.clock += 1h;
    const CreatedInvite third = world.service->createInvite("cy@example.org", "cy", false);
    redeemToken(second.secret);
    world.service->revokeInvite(third.invite.id);
    *world.clock = first.invite.expiresAt;

    const HTTPResponse answer = handled(adminAPI, adminRequest("GET", "/v1/invites"));
    ASSERT_EQ(answer.status, 200);
    const Json list = JsonText::parse(answer.body)->at("invites");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].at("id"), third.invite.id);
    EXPECT_EQ(list[0].at("status"), "revoked");
    EXPECT_EQ(list[1].at("status"), "redeemed");
    EXPECT_EQ(list[2].at("status"), "expired");
    EXPECT_EQ(answer.body.find("secret"), std::string::npos);
}

TEST_F(ZORVAPIRoutes, RevokeInviteIsIdempotent) {
    const CreatedInvite created = invite();
    const HTTPResponse revoked = jsonAnswer(200, R"({"revoked":")" + created.invite.id + "\"}");
    EXPECT_EQ(handled(adminAPI, adminRequest("DELETE", "/v1/invites/" + created.invite.id)), revoked);
    EXPECT_EQ(handled(adminAPI, adminRequest("DELETE", "/v1/invites/" + created.invite.id)), revoked);

    const CreatedInvite other = world.service->createInvite("bob@example.org", "bob", false);
    redeemToken(other.secret);
    EXPECT_EQ(handled(adminAPI, adminRequest("DELETE", "/v1/invites/" + other.invite.id)).body,
              R"({"revoked":")" + other.invite.id + "\"}");
}

// ---- members

TEST_F(ZORVAPIRoutes, MembersListRevokeAndTrust) {
    const std::string token = redeemToken(invite().secret);
    const Member member = *world.service->member(token);
    const std::string object = R"({"active":true,"created_at":"2025-03-01T09:30:00Z","email":"ada@example.org",)"
                               R"("github_login":"ada","id":")" +
                               member.id + R"(","needs_reinvite":false,"trusted":)";

    EXPECT_EQ(handled(adminAPI, adminRequest("GET", "/v1/members")),
              jsonAnswer(200, R"({"members":[)" + object + "false}]}"));
    EXPECT_EQ(handled(adminAPI, adminRequest("PATCH", "/v1/members/" + member.id, R"({"trusted":true})")),
              jsonAnswer(200, object + "true}"));
    EXPECT_TRUE(world.service->members()[0].trusted);

    struct Case {
        std::string body;
        HTTPResponse answer;
    };
    const std::vector<Case> refusals = {
        {"{}", errorAnswer(422, "missing_field", "Send trusted: true or false.")},
        {R"({"trusted":null})", errorAnswer(422, "invalid_field", "trusted must be true or false.")},
        {R"({"trusted":0})", errorAnswer(422, "invalid_field", "trusted must be true or false.")},
        {R"({"trusted":"false"})", errorAnswer(422, "invalid_field", "trusted must be true or false.")},
        {"[false]", jsonAnswer(400, invalidJSONBody)},
    };
    for (const Case& c : refusals)
        EXPECT_EQ(handled(adminAPI, adminRequest("PATCH", "/v1/members/" + member.id, c.body)), c.answer) << c.body;
    EXPECT_TRUE(world.service->members()[0].trusted);

    const HTTPResponse revoked = jsonAnswer(200, R"({"revoked":")" + member.id + "\"}");
    EXPECT_EQ(handled(adminAPI, adminRequest("DELETE", "/v1/members/" + member.id)), revoked);
    EXPECT_EQ(handled(adminAPI, adminRequest("DELETE", "/v1/members/" + member.id)), revoked);
    EXPECT_EQ(
        JsonText::parse(handled(adminAPI, adminRequest("GET", "/v1/members")).body)->at("members")[0].at("active"),
        false);
}

TEST_F(ZORVAPIRoutes, TrustedMembersSeeWhatTheyBypassed) {
    const std::string token = redeemToken(invite("ada", true).secret);
    world.scriptApproval(openPull(42, "ada"));
    const std::map<std::string, std::string> auth = {{"authorization", "Bearer " + token}};
    const std::string link = R"({"url":"https://github.com/octo/widgets/pull/42"})";
    Json body = *JsonText::parse(handled(publicAPI, jsonRequest("POST", "/v1/pull-requests", link, auth)).body);
    EXPECT_EQ(body.at("trusted"), true);
    EXPECT_EQ(body.at("bypassed"), Json::array());

    PullRequestInfo draft = openPull(43, "someone-else");
    draft.isDraft = true;
    world.scriptApproval(draft);
    body =
        *JsonText::parse(handled(publicAPI, jsonRequest("POST", "/v1/pull-requests",
                                                        R"({"url":"https://github.com/octo/widgets/pull/43"})", auth))
                             .body);
    EXPECT_EQ(body.at("action"), "approved");
    EXPECT_EQ(body.at("bypassed"), Json({"not_author", "draft"}));
}

}  // namespace

// ---- bodies that are more than one JSON value

TEST_F(ZORVAPIRoutes, EveryRouteWithABodyRefusesANulOrBytesAfterTheValue) {
    const CreatedInvite created = invite();
    const std::string token = redeemToken(created.secret);
    const Member member = *world.service->member(token);
    const CreatedInvite unused = invite("bob");
    // A body taken in would reach the service, which refuses this token at once.
    const std::map<std::string, std::string> auth = {{"authorization", "Bearer zorv_tok_whatever"}};

    // Each body would be taken as it stands; after each change it is not one JSON value any more.
    const std::vector<std::function<std::string(const std::string&)>> spoilers = {
        [](const std::string& body) { return body + std::string("\0 garbage", 9); },
        [](const std::string& body) { return body + std::string(1, '\0'); },
        [](const std::string& body) { return std::string(1, '\0') + body; },
        [](const std::string& body) { return body.substr(0, 3) + std::string(1, '\0') + body.substr(3); },
        [](const std::string& body) { return body + " {}"; },
        [](const std::string& body) { return body + "x"; },
    };
    for (std::size_t i = 0; i < spoilers.size(); ++i) {
        const auto& spoil = spoilers[i];
        const std::vector<std::pair<const ZORVAPI*, HTTPRequest>> requests = {
            {&publicAPI, jsonRequest("POST", "/v1/redeem", spoil(R"({"invite_secret":")" + unused.secret + "\"}"))},
            {&publicAPI, jsonRequest("POST", "/v1/pull-requests",
                                     spoil(R"({"url":"https://github.com/octo/widgets/pull/42"})"), auth)},
            {&adminAPI,
             adminRequest("POST", "/v1/invites", spoil(R"({"email":"cy@example.org","github_login":"cy"})"))},
            {&adminAPI, adminRequest("PATCH", "/v1/members/" + member.id, spoil(R"({"trusted":true})"))},
        };
        for (const auto& [api, request] : requests)
            EXPECT_EQ(handled(*api, request), jsonAnswer(400, invalidJSONBody)) << request.path << " spoiler " << i;
    }

    EXPECT_EQ(world.service->members().size(), 1u);
    EXPECT_FALSE(world.service->members()[0].trusted);
    EXPECT_EQ(world.service->invites().size(), 2u);
    std::vector<std::string> refused;
    for (std::size_t i = 0; i < spoilers.size(); ++i) {
        refused.push_back("redeem invalid_request");
        refused.push_back("pull_request invalid_request");
    }
    EXPECT_EQ(apiOutcomes(), refused);
}
