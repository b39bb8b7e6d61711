/*
 * Turns a parsed HTTP request into a call on the service, and the service's results and errors
 * back into JSON answers. A request passes from handle to run and on to dispatch, which picks a
 * route from a table by scope, path and method; admin routes must also pass a host and token check
 * before their handler starts. Handlers return early when the input is unusable and let exceptions
 * rise to run, where respond turns them into an answer. The request lives in run's coroutine frame
 * and the steps below it borrow references, so each must be awaited before run ends.
 */
#include "ZORVAPI.h"

#include <algorithm>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "UnicodeText.h"

namespace zorv {

namespace {

constexpr std::string_view noSuchRoute = "No such route.";
// Used both for a malformed id in dispatch and for a well-formed id the service does not know, so
// a caller gets the same 404 either way.
constexpr std::string_view noSuchInvite = "No such invite.";
constexpr std::string_view noSuchMember = "No such member.";
// One sentence for three refusals in readJSON: nested too deeply, not parsable, or parsable but
// not an object.
constexpr std::string_view invalidJSONMessage = "Send a JSON object (not deeply nested).";
constexpr std::string_view invalidTrusted = "trusted must be true or false.";

HTTPResponse failure(int status, std::string_view code, std::string_view message,
                     std::map<std::string, std::string> headers = {}) {
    return HTTPResponse::error(status, std::string(code), std::string(message), std::move(headers));
}

HTTPResponse notFound(std::string_view message) { return failure(404, "not_found", message); }

bool isASCIIDigit(char c) { return c >= '0' && c <= '9'; }

// The lookup is exact, and HTTPParser stores names in lower case, so callers must pass a
// lower-case name. The value is returned as a copy.
std::optional<std::string> header(const HTTPRequest& request, const std::string& name) {
    const auto found = request.headers.find(name);
    if (found == request.headers.end()) return std::nullopt;
    return found->second;
}

// Empty segments are dropped, so "//v1//invites/" names the same route as "/v1/invites".
std::vector<std::string> segments(std::string_view path) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The bound is <= so that a path ending in a slash takes one last, empty turn. For
    // "/v1/invites" the turns give an empty piece (dropped), "v1" and "invites"; "/" gives an
    // empty list.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) out.emplace_back(path.substr(start, end - start));
        // When no slash is left, end is path.size(), so start becomes one past it and the loop
        // ends.
        start = end + 1;
    }
    return out;
}

// Ids are what the service makes: lower-case letters and digits. Anything else cannot name one.
bool isWellFormedID(std::string_view id) {
    if (id.empty() || id.size() > ZORVAPI::maxIDLength) return false;
    return std::all_of(id.begin(), id.end(), [](char c) { return (c >= 'a' && c <= 'z') || isASCIIDigit(c); });
}

// Null means the key is absent; a key whose value is JSON null still gives a pointer. The pointer
// leads into the object, so the object must outlive it.
const Json* field(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// A missing key and a value of another type both give null, which is why callers answer both as
// missing_field.
const std::string* stringField(const Json& object, const char* key) {
    const Json* value = field(object, key);
    return value && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

// An absent value becomes JSON null rather than a missing key, so the shape of the answer stays
// the same.
Json optionalText(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

Json optionalNumber(const std::optional<std::int64_t>& number) { return number ? Json(*number) : Json(nullptr); }

// Trouble with the CLI on this computer is a 503, a pull request that cannot be seen a 404, and
// trouble on GitHub's side a 504 or 502. The switch has no default, so a compiler that warns about
// unhandled enumerators can point out a new case; until it is handled, it falls through to the
// internal error below.
HTTPResponse gitHubAnswer(const GitHubError& error) {
    switch (error.value) {
    case GitHubError::Case::ghMissing:
        return failure(503, "gh_unavailable", "The GitHub CLI is not available on the computer running this app.");
    case GitHubError::Case::cannotRun:
        return failure(503, "gh_unavailable",
                       "The GitHub CLI is installed on the computer running this app but could not be started.");
    case GitHubError::Case::notAuthenticated:
        return failure(503, "gh_not_authenticated",
                       "The GitHub CLI on the computer running this app is not logged in (gh auth login).",
                       {{"Retry-After", "60"}});
    case GitHubError::Case::notFound:
        return failure(404, "pull_request_not_found",
                       "The pull request was not found, or the approving account cannot see it.");
    case GitHubError::Case::timedOut:
        return failure(504, "github_timeout", "GitHub did not answer in time.");
    case GitHubError::Case::unexpectedAnswer:
    case GitHubError::Case::failed:
        return failure(502, "github_failed", "GitHub could not be asked about that pull request.");
    }
    return HTTPResponse::internalError();
}

// Translates the errors that carry no data of their own. As in gitHubAnswer, a value without a
// case ends as an internal error.
HTTPResponse simpleAnswer(ServiceError::Simple error) {
    using S = ServiceError::Simple;
    switch (error) {
    case S::invalidEmail:
        return failure(422, "invalid_email", "That is not an email address this app will invite.");
    case S::invalidGitHubLogin:
        return failure(422, "invalid_github_login",
                       "That is not a GitHub login (letters, digits and hyphens, up to 39).");
    case S::invalidInvite:
        return failure(403, "invalid_invite", "The invite is not valid, or it has expired or been used.");
    case S::unauthorized:
        // Shares the answer given for a missing token, so the response does not tell a rejected
        // token from an absent one.
        return ZORVAPI::unauthorized();
    case S::memberNeedsReinvite:
        return failure(403, "member_needs_reinvite",
                       "Your access is from an older ZORV that did not name your GitHub login: ask for a new invite.");
    case S::repositoryNotAllowed:
        return failure(403, "repository_not_allowed", "This app is not set up to act on that repository.");
    case S::busy:
        return failure(503, "busy", "ZORV is busy talking to GitHub; try again in a few seconds.",
                       {{"Retry-After", "5"}});
    case S::storage:
        return failure(500, "storage", "ZORV could not read or save its own data.");
    }
    return HTTPResponse::internalError();
}

}  // namespace

// The audit log may be null, in which case record does nothing, and an empty clock is replaced by
// the system clock. The other three pointers are required.
ZORVAPI::ZORVAPI(std::shared_ptr<ZORVService> service, std::shared_ptr<InviteMailer> mailer,
                 std::shared_ptr<AdminCredential> admin, Scope scope, std::shared_ptr<AuditLog> audit, Clock now)
    : service_(std::move(service)),
      mailer_(std::move(mailer)),
      admin_(std::move(admin)),
      scope_(scope),
      audit_(std::move(audit)),
      now_(now ? std::move(now) : Clock([] { return std::chrono::system_clock::now(); })) {
    // Tests the members, not the parameters: the parameters have been moved from by now and would
    // be null.
    if (!service_ || !mailer_ || !admin_)
        throw std::invalid_argument("ZORVAPI needs a service, a mailer and a credential");
}

// Wraps a plain token in a credential of its own and delegates, so the null checks and the default
// clock are handled in one place.
ZORVAPI::ZORVAPI(std::shared_ptr<ZORVService> service, std::shared_ptr<InviteMailer> mailer, std::string adminToken,
                 Scope scope, std::shared_ptr<AuditLog> audit, Clock now)
    : ZORVAPI(std::move(service), std::move(mailer), std::make_shared<AdminCredential>(std::move(adminToken)), scope,
              std::move(audit), std::move(now)) {}

// Rounds down to the whole second, so 12:00:05.9 counts as 12:00:05.
std::chrono::sys_seconds ZORVAPI::currentTime() const { return std::chrono::floor<std::chrono::seconds>(now_()); }

void ZORVAPI::record(std::string event, std::string outcome, const HTTPRequest& request) const {
    if (!audit_) return;
    audit_->record(AuditEntry(currentTime(), std::move(event), std::move(outcome), request.client()));
}

// ---- the frame

QCoro::Task<HTTPResponse> ZORVAPI::handle(HTTPRequest request) const { return run(*this, std::move(request)); }

// Takes the API object and the request by value so that both are kept in the coroutine frame. The
// server starts handlers detached, and the work may outlive the object handle was called on; the
// copy's shared pointers keep the service, mailer and credential alive until the answer is ready.
QCoro::Task<HTTPResponse> ZORVAPI::run(ZORVAPI self, HTTPRequest request) {
    try {
        // The await has to happen inside the try: an exception from dispatch or a handler is
        // rethrown at this point, and handing the task on without awaiting it would let the
        // exception escape the catch.
        co_return co_await self.dispatch(request);
    } catch (...) {
        co_return self.respond(std::current_exception());
    }
}

// The origin of the request is judged before the token, so a relayed request gets the same 403
// whether or not its token is right. The route itself is passed as a callable and has not started
// when these checks run.
QCoro::Task<HTTPResponse> ZORVAPI::admin(const HTTPRequest& request, RouteBody body) const {
    // One such header is enough to refuse, whatever its value. The names are compared exactly with
    // the parser's lower-case ones, so an entry in proxyHeaders must be lower case to have any
    // effect.
    const bool relayed = std::any_of(proxyHeaders.begin(), proxyHeaders.end(), [&](std::string_view name) {
        return request.headers.contains(std::string(name));
    });
    if (relayed || !isLoopbackHost(header(request, "host")))
        co_return failure(403, "admin_local_only",
                          "The admin routes answer only on the computer itself, not through a proxy or tunnel.");
    const std::optional<std::string> token = bearer(request);
    if (!token || !admin_->matches(*token)) co_return unauthorized();
    co_return co_await body();
}

// Splits a Host value into name and optional port, then compares the name with a fixed list.
// "localhost:8080" gives "localhost" and "8080"; "[::1]:8080" gives "::1" and "8080". An IPv6
// address needs its brackets: a bare "::1" is split at its first colon into an empty name and the
// port ":1", which is refused. A missing or empty Host is refused too.
bool ZORVAPI::isLoopbackHost(const std::optional<std::string>& host) {
    if (!host || host->empty()) return false;
    const std::string value = UnicodeText::lowercasedASCII(*host);

    std::string_view name;
    std::optional<std::string_view> port;
    const std::string_view text(value);
    if (text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos) return false;
        name = text.substr(1, close - 1);
        const std::string_view rest = text.substr(close + 1);
        // After the closing bracket there may be nothing or a colon and a port, so "[::1]x" is
        // refused.
        if (!rest.empty()) {
            if (rest.front() != ':') return false;
            port = rest.substr(1);
        }
    } else if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
        name = text.substr(0, colon);
        port = text.substr(colon + 1);
    } else {
        name = text;
    }

    // Only the form is checked, one to five digits, because the name alone decides the result. A
    // colon with nothing after it, as in "localhost:", is refused.
    if (port) {
        if (port->empty() || port->size() > 5) return false;
        if (!std::all_of(port->begin(), port->end(), isASCIIDigit)) return false;
    }
    return name == "127.0.0.1" || name == "localhost" || name == "::1";
}

std::optional<std::string> ZORVAPI::bearer(const HTTPRequest& request) const {
    const std::optional<std::string> value = header(request, "authorization");
    // The trailing space belongs to the scheme, so "Bearerabc" does not match. From "BEARER abc"
    // the first seven bytes match regardless of case and "abc" is left as the token.
    constexpr std::string_view scheme = "bearer ";
    if (!value || value->size() < scheme.size() ||
        !UnicodeText::equalsIgnoringASCIICase(value->substr(0, scheme.size()), scheme))
        return std::nullopt;
    const std::string_view token =
        UnicodeText::trimWhitespaceAndNewlines(std::string_view(*value).substr(scheme.size()));
    if (token.empty()) return std::nullopt;
    // The view points into the local header copy, which ends with this function, so the token is
    // returned as its own string.
    return std::string(token);
}

HTTPResponse ZORVAPI::unauthorized() {
    return failure(401, "unauthorized", "Send a valid token as 'Authorization: Bearer <token>'.",
                   {{"WWW-Authenticate", "Bearer"}});
}

// Measures bracket depth on the raw bytes, so that readJSON can refuse deep input before the
// parser sees it. Brackets inside strings do not count: {"a":[1,"]["]} has depth 2. The text need
// not be valid JSON, since the parser judges that afterwards.
int ZORVAPI::nestingDepth(std::string_view bytes) noexcept {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char byte : bytes) {
        if (inString) {
            // The byte after a backslash is skipped whatever it is, so an escaped quote does not
            // end the string, while the quote after an escaped backslash does.
            if (escaped) {
                escaped = false;
            } else if (byte == '\\') {
                escaped = true;
            } else if (byte == '"') {
                inString = false;
            }
            continue;
        }
        switch (byte) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            ++depth;
            deepest = std::max(deepest, depth);
            // Stops at the first depth past the limit, so the result is then the limit plus one
            // rather than the true depth. For readJSON's comparison to hold, nestingScanLimit must
            // not be smaller than maxNestingDepth.
            if (deepest > nestingScanLimit) return deepest;
            break;
        case ']':
        case '}':
            // Held at zero so that stray closing brackets cannot hide later opening ones: "]]][["
            // measures 2, where a negative count would have reached only -1 and reported 0.
            depth = std::max(0, depth - 1);
            break;
        default:
            break;
        }
    }
    return deepest;
}

// Gives either the parsed object or a finished error answer, so callers look at error() before
// they use object(). The checks run from cheap to costly: media type, nesting depth, then the
// parse itself.
ZORVAPI::JSONBody ZORVAPI::readJSON(const HTTPRequest& request) const {
    std::string mediaType;
    if (const std::optional<std::string> contentType = header(request, "content-type")) {
        std::string_view rest(*contentType);
        // Takes the first non-empty piece between semicolons and ignores parameters:
        // "Application/JSON; charset=utf-8" gives "application/json". Without the header,
        // mediaType stays empty and the request is refused with 415.
        while (!rest.empty()) {
            const std::size_t semicolon = rest.find(';');
            const std::string_view piece = rest.substr(0, semicolon);
            if (!piece.empty()) {
                mediaType = UnicodeText::lowercasedASCII(UnicodeText::trimWhitespaceAndNewlines(piece));
                break;
            }
            if (semicolon == std::string_view::npos) break;
            rest.remove_prefix(semicolon + 1);
        }
    }
    if (mediaType != "application/json")
        return {failure(415, "unsupported_media_type", "Send Content-Type: application/json.")};

    if (nestingDepth(request.body) > maxNestingDepth) return {failure(400, "invalid_json", invalidJSONMessage)};
    std::optional<Json> parsed = JsonText::parse(request.body);
    // A valid array, string or number is refused as well, because the handlers look up fields by
    // name.
    if (!parsed || !parsed->is_object()) return {failure(400, "invalid_json", invalidJSONMessage)};
    return {std::move(*parsed)};
}

// Only a ServiceError gets an answer of its own. Anything else, a null pointer included, becomes
// the general internal error, so the exception's text does not reach the client.
HTTPResponse ZORVAPI::respond(std::exception_ptr error) const {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const ServiceError& serviceError) {
        return respond(serviceError);
    } catch (...) {
    }
    return HTTPResponse::internalError();
}

HTTPResponse ZORVAPI::respond(const ServiceError& error) const {
    return std::visit(
        [&](const auto& value) -> HTTPResponse {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, ServiceError::InvalidLink>) {
                return failure(422, "invalid_pr_link", value.error.message());
            } else if constexpr (std::is_same_v<T, ServiceError::RateLimited>) {
                return failure(429, "rate_limited", "Too many requests; try again later.",
                               {{"Retry-After", std::to_string(value.retryAfter)}});
            } else if constexpr (std::is_same_v<T, ServiceError::GitHub>) {
                return gitHubAnswer(value.error);
            } else {
                // Takes every alternative without a branch above. A new alternative that does not
                // convert to ServiceError::Simple fails to compile here, which shows that it needs
                // its own branch.
                return simpleAnswer(value);
            }
        },
        error.value);
}

// ---- dispatch

// One route: the listener that serves it, its method and its path, where "{id}" stands for any one
// segment. A malformed id is answered `unknownID`, before the admin check; it is looked at only once
// method and path match, so a method the route does not take is 405 whatever the id.
struct ZORVAPI::Route {
    Scope scope;
    std::string_view method;
    std::string_view path;
    // A plain function pointer, so the lambdas in the table may not capture anything; the API
    // object, the request and the id are passed in instead. The id is an empty string for routes
    // without "{id}".
    QCoro::Task<HTTPResponse> (*run)(const ZORVAPI& api, const HTTPRequest& request, const std::string& id);
    std::string_view unknownID = {};

    // Whether `parts` name this route; `id` is set to the segment that stands for "{id}".
    bool matches(const std::vector<std::string>& parts, std::optional<std::string>& id) const {
        // Both sides go through the same splitting, so extra slashes make no difference.
        // "/v1/members/ab12" matches "/v1/members/{id}" and sets id to "ab12". The id may already
        // be set when a later segment fails to match, so it means something only when the result
        // is true.
        const std::vector<std::string> pattern = segments(path);
        if (pattern.size() != parts.size()) return false;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (pattern[i] == "{id}") {
                id = parts[i];
            } else if (pattern[i] != parts[i]) {
                return false;
            }
        }
        return true;
    }
};

std::span<const ZORVAPI::Route> ZORVAPI::routes() {
    // The health check is on every listener: Scope{0} is contained in each.
    using R = const HTTPRequest&;
    using ID = const std::string&;
    // Static, so the returned span, and the references to its rows that dispatch holds across an
    // await, stay valid.
    static const Route table[] = {
        {Scope{0}, "GET", "/healthz", [](const ZORVAPI& api, R, ID) { return api.healthCheck(); }},
        {Scope::public_, "POST", "/v1/redeem", [](const ZORVAPI& api, R request, ID) { return api.redeem(request); }},
        {Scope::public_, "POST", "/v1/pull-requests",
         [](const ZORVAPI& api, R request, ID) { return api.submit(request); }},
        {Scope::admin, "POST", "/v1/invites",
         [](const ZORVAPI& api, R request, ID) { return api.createInvite(request); }},
        {Scope::admin, "GET", "/v1/invites", [](const ZORVAPI& api, R, ID) { return api.listInvites(); }},
        {Scope::admin, "DELETE", "/v1/invites/{id}", [](const ZORVAPI& api, R, ID id) { return api.revokeInvite(id); },
         noSuchInvite},
        {Scope::admin, "GET", "/v1/members", [](const ZORVAPI& api, R, ID) { return api.listMembers(); }},
        {Scope::admin, "DELETE", "/v1/members/{id}", [](const ZORVAPI& api, R, ID id) { return api.revokeMember(id); },
         noSuchMember},
        {Scope::admin, "PATCH", "/v1/members/{id}",
         [](const ZORVAPI& api, R request, ID id) { return api.updateMember(id, request); }, noSuchMember},
    };
    return table;
}

// Goes through the rows in order and runs the first that fits in scope, path and method. A row
// outside this listener's scope is skipped as if it did not exist, so an admin path is a 404 on a
// listener without the admin scope, not a 403 or 405.
QCoro::Task<HTTPResponse> ZORVAPI::dispatch(const HTTPRequest& request) const {
    const std::vector<std::string> parts = segments(request.path);
    bool pathServed = false;
    for (const Route& route : routes()) {
        // Fresh for each row, so an id picked up from one pattern cannot carry over to another.
        std::optional<std::string> id;
        if (!scope_.contains(route.scope) || !route.matches(parts, id)) continue;
        pathServed = true;
        // Goes on rather than refusing, because several rows share a path: GET /v1/invites first
        // meets the POST row. Only when no row takes the method does pathServed turn the final 404
        // into a 405.
        if (route.method != request.method) continue;
        if (id && !isWellFormedID(*id)) co_return notFound(route.unknownID);
        std::string routeID = id.value_or(std::string());
        if (route.scope == Scope::admin) {
            // Wrapped so that admin can start the route once its checks have passed. The row is in
            // the static table and the request in run's frame; both outlast the await below, so
            // references are enough.
            RouteBody body = [this, &route, &request, routeID] { return route.run(*this, request, routeID); };
            co_return co_await admin(request, std::move(body));
        }
        co_return co_await route.run(*this, request, routeID);
    }
    if (pathServed) co_return failure(405, "method_not_allowed", "That route does not take " + request.method + ".");
    co_return notFound(noSuchRoute);
}

// ---- public routes

QCoro::Task<HTTPResponse> ZORVAPI::healthCheck() const {
    const Json ok = {{"ok", true}};
    co_return HTTPResponse::json(200, ok);
}

QCoro::Task<HTTPResponse> ZORVAPI::redeem(const HTTPRequest& request) const {
    // Writes the audit entry and passes the answer through unchanged. It covers only requests
    // refused before the service is called.
    const auto malformed = [&](HTTPResponse answer) {
        record("redeem", "invalid_request", request);
        return answer;
    };
    const JSONBody body = readJSON(request);
    if (const HTTPResponse* error = body.error()) co_return malformed(*error);
    const std::string* secret = stringField(*body.object(), "invite_secret");
    if (!secret) co_return malformed(failure(422, "missing_field", "Send invite_secret."));

    // A refusal by the service arrives as an exception, which run turns into the answer, so the
    // code below sees only success.
    const Redeemed redeemed = service_->redeem(*secret, request.client());
    const Json answer = {
        {"api_token", redeemed.apiToken},
        {"github_login", redeemed.githubLogin},
        {"note",
         "Keep the api_token: it is shown once. Send it as 'Authorization: Bearer <api_token>'. "
         "Only pull requests opened by " +
             redeemed.githubLogin + " are approved."},
    };
    co_return HTTPResponse::json(201, answer);
}

// A token must be present before the body is read, so a caller without one gets 401 however broken
// the body is. Whether the token is valid is not decided here; it goes to the service along with
// the link.
QCoro::Task<HTTPResponse> ZORVAPI::submit(const HTTPRequest& request) const {
    std::optional<std::string> token = bearer(request);
    if (!token) {
        record("pull_request", "unauthorized", request);
        co_return unauthorized();
    }
    const JSONBody body = readJSON(request);
    if (const HTTPResponse* error = body.error()) {
        record("pull_request", "invalid_request", request);
        co_return *error;
    }
    const std::string* link = stringField(*body.object(), "url");
    if (!link) {
        record("pull_request", "invalid_request", request);
        co_return failure(422, "missing_field", "Send the pull request link as url.");
    }

    // The link points into body, which has to stay in this frame until the await is over.
    const PullRequestOutcome outcome = co_await service_->submit(std::move(*token), *link, request.client());
    co_return HTTPResponse::json(200, pullRequest(outcome));
}

// ---- admin routes

QCoro::Task<HTTPResponse> ZORVAPI::createInvite(const HTTPRequest& request) const {
    const JSONBody body = readJSON(request);
    if (const HTTPResponse* error = body.error()) co_return *error;
    const Json& object = *body.object();
    const std::string* email = stringField(object, "email");
    const std::string* login = stringField(object, "github_login");
    if (!email || !login) co_return failure(422, "missing_field", "Send the email to invite and their github_login.");
    // Leaving trusted out means false, while a value that is not a boolean is refused instead of
    // being taken for false.
    const std::optional<bool> trusted = optionalBool(field(object, "trusted"));
    if (!trusted) co_return failure(422, "invalid_field", invalidTrusted);
    // Asked before the invite is created, so that a missing public address leaves no invite behind
    // that could not be sent.
    if (!mailer_->canInvite())
        co_return failure(409, "public_url_missing",
                          "Set public_url in config.json to the https address people reach ZORV at, then relaunch.");

    const CreatedInvite created = service_->createInvite(*email, *login, *trusted);

    // The invite exists from here on; a mailer that fails anyway is a hand-off that did not happen, not a
    // failed request the owner would repeat and so invite twice.
    bool handedOn = false;
    try {
        handedOn = co_await mailer_->deliver(created.invite.email, created.invite.githubLogin.value_or(*login),
                                             created.secret, created.invite.expiresAt);
    } catch (...) {
        handedOn = false;
    }

    // The answer is 201 even when the hand-off failed, and mail_draft_opened tells the two apart.
    // The secret went only to the mailer and is not part of this answer.
    Json answer = invite(created.invite, currentTime());
    answer["mail_draft_opened"] = handedOn;
    co_return HTTPResponse::json(201, answer);
}

QCoro::Task<HTTPResponse> ZORVAPI::listInvites() const {
    // Read once for the whole list, so every status is judged at the same instant.
    const std::chrono::sys_seconds now = currentTime();
    Json list = Json::array();
    for (const Invite& entry : service_->invites()) list.push_back(invite(entry, now));
    const Json answer = {{"invites", std::move(list)}};
    co_return HTTPResponse::json(200, answer);
}

QCoro::Task<HTTPResponse> ZORVAPI::listMembers() const {
    Json list = Json::array();
    for (const Member& entry : service_->members()) list.push_back(member(entry));
    const Json answer = {{"members", std::move(list)}};
    co_return HTTPResponse::json(200, answer);
}

// The id is taken by value so that the coroutine has its own copy, independent of the caller's
// string.
QCoro::Task<HTTPResponse> ZORVAPI::revokeInvite(std::string id) const {
    if (!service_->revokeInvite(id)) co_return notFound(noSuchInvite);
    const Json answer = {{"revoked", id}};
    co_return HTTPResponse::json(200, answer);
}

QCoro::Task<HTTPResponse> ZORVAPI::revokeMember(std::string id) const {
    if (!service_->revokeMember(id)) co_return notFound(noSuchMember);
    const Json answer = {{"revoked", id}};
    co_return HTTPResponse::json(200, answer);
}

// Changes only the trusted flag; other fields in the body are ignored. The member is shown as it
// stands after the change.
QCoro::Task<HTTPResponse> ZORVAPI::updateMember(std::string id, const HTTPRequest& request) const {
    const JSONBody body = readJSON(request);
    if (const HTTPResponse* error = body.error()) co_return *error;
    const Json* value = field(*body.object(), "trusted");
    // This check must come before optionalBool, which reads an absent value as false: without it,
    // a PATCH with an empty object would silently withdraw a member's trust.
    if (!value) co_return failure(422, "missing_field", "Send trusted: true or false.");
    const std::optional<bool> trusted = optionalBool(value);
    if (!trusted) co_return failure(422, "invalid_field", invalidTrusted);

    const std::optional<Member> updated = service_->setTrusted(id, *trusted);
    if (!updated) co_return notFound(noSuchMember);
    co_return HTTPResponse::json(200, member(*updated));
}

// ---- bodies

std::optional<bool> ZORVAPI::optionalBool(const Json* value) {
    // Three results: absent gives false, a boolean gives its value, and anything else, JSON null
    // included, gives nullopt, which callers answer with 422.
    if (!value) return false;
    if (value->is_boolean()) return value->get<bool>();
    return std::nullopt;
}

Json ZORVAPI::invite(const Invite& invite, std::chrono::sys_seconds now) {
    // The status is worked out for the given moment, so the same invite can be shown differently
    // at a later time.
    return {
        {"id", invite.id},
        {"email", invite.email},
        {"github_login", optionalText(invite.githubLogin)},
        {"status", std::string(Invite::text(invite.status(now)))},
        {"created_at", ISO8601::format(invite.createdAt)},
        {"expires_at", ISO8601::format(invite.expiresAt)},
        {"trusted", invite.trusted},
    };
}

Json ZORVAPI::member(const Member& member) {
    // An empty login is shown as null, matching how an invite without a login is shown.
    return {
        {"id", member.id},
        {"email", member.email},
        {"github_login", member.githubLogin.empty() ? Json(nullptr) : Json(member.githubLogin)},
        {"needs_reinvite", member.needsReinvite()},
        {"active", member.isActive()},
        {"created_at", ISO8601::format(member.createdAt)},
        {"trusted", member.trusted},
    };
}

Json ZORVAPI::pullRequest(const PullRequestOutcome& outcome) {
    const PullRequestInfo& info = outcome.info;
    const Json checks = {
        {"passing", info.checks.passing},
        {"failing", info.checks.failing},
        {"pending", info.checks.pending},
    };
    // The counts may be unknown and are then null, which clients must not read as zero.
    const Json pull = {
        {"url", outcome.ref.canonicalURL()},
        {"repository", outcome.ref.owner + "/" + outcome.ref.repo},
        {"number", outcome.ref.number},
        {"title", info.title},
        {"state", UnicodeText::lowercasedASCII(info.state)},
        {"draft", info.isDraft},
        {"author", info.author},
        {"review_decision", UnicodeText::lowercasedASCII(info.reviewDecision)},
        {"checks", checks},
        {"changed_files", optionalNumber(info.changedFiles)},
        {"additions", optionalNumber(info.additions)},
        {"deletions", optionalNumber(info.deletions)},
    };

    Json refusals = Json::array();
    for (const Refusal& refusal : outcome.decision.refusals) refusals.push_back(std::string(refusal.kind()));

    // With no comment outcome these stay null, null and false, so the three keys are present in
    // every answer.
    Json comment = nullptr;
    Json commentURL = nullptr;
    bool commentPosted = false;
    if (outcome.comment) {
        comment = outcome.comment->code();
        commentPosted = outcome.comment->value == CommentOutcome::Case::posted;
        // For a failed comment the URL stays null even if the outcome holds one; in the other
        // cases it is passed on, or null if there is none.
        if (outcome.comment->value != CommentOutcome::Case::failed) commentURL = optionalText(outcome.comment->url);
    }

    Json answer = {
        {"pull_request", pull},
        {"action", std::string(outcome.decision.action.wireName())},
        {"reason", outcome.decision.reason},
        {"cheer", outcome.cheer},
        {"refusals", std::move(refusals)},
        {"comment", std::move(comment)},
        {"comment_posted", commentPosted},
        {"comment_url", std::move(commentURL)},
    };
    // These two keys exist only for a trusted outcome, so clients must take their absence as not
    // trusted. An empty bypassed list still appears when nothing was bypassed.
    if (outcome.trusted) {
        Json bypassed = Json::array();
        for (const Bypass& bypass : outcome.decision.bypassed) bypassed.push_back(std::string(bypass.wireName()));
        answer["trusted"] = true;
        answer["bypassed"] = std::move(bypassed);
    }
    return answer;
}

}  // namespace zorv
