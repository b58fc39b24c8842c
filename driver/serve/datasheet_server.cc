/*
 * Serves a folder of stream files over HTTP: a page for a person and a JSON API for that page and
 * for scripts. Each request first passes the checks in Handle() and is then dispatched through
 * router_, which is filled during construction and left alone afterwards. The handler runs on the
 * I/O thread, so plain reads go to the workers through Offload, while edits, conversions, pastes,
 * undos and file operations run as jobs in jobs_ whose events answer the requests watching them.
 * Polls for changes wait in feed_. Bind() has to succeed before Run() and before the address or
 * page URL is asked for, because the port and the accepted Host values are settled there.
 */
#include "serve/datasheet_server.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "edit/stream_file.h"
#include "edit/provenance.h"
#include "edit/stream_ops.h"
#include "host/afx.h"
#include "hostsdk/defprop.h"
#include "hostsdk/slot_kinds.h"
#include "hostsdk/text_quote.h"
#include "serve/datasheet_page.h"
#include "serve/secret.h"
#include "view/components_view.h"
#include "view/outcome_json.h"
#include "view/stream_ops_view.h"
#include "view/status_mapping.h"

namespace tolvik_host {
namespace {

using nlohmann::json;
using tolvik_http::HttpRequest;
using tolvik_http::HttpResponder;
using tolvik_http::HttpResponse;
using Groups = std::vector<std::string>;

// The limit on one text member of a request body, in bytes and inclusive: 16384 bytes pass and
// 16385 are refused. Pasted cells have a larger limit of their own in the paste route.
constexpr size_t kMaxValueBytes = 16 * 1024;
// How often the change feed looks at the watched files: a change on disk
// shows in the page well within a second.
constexpr std::chrono::milliseconds kFeedPeriod{250};

// Everything sent as JSON is built here. The no-store header keeps a browser from answering a
// later read with an earlier state of a stream, and nosniff holds it to the declared content type.
HttpResponse JsonResponse(int status, const json& body) {
  HttpResponse response;
  response.status = status;
  response.headers = {{"Content-Type", "application/json; charset=utf-8"},
                      {"Cache-Control", "no-store"},
                      {"X-Content-Type-Options", "nosniff"}};
  response.body = JsonBody(body);
  return response;
}

void Reply(const HttpResponder& responder, int status, const json& body) { responder.Send(JsonResponse(status, body)); }

// A request that HTTP itself refuses (its form, its key, its origin, its
// size): a 4xx status of the protocol's own, with the one failure body.
HttpResponse Refusal(int status, const std::string& message) {
  // The failure object is of the invalid-input kind whatever the status, so a client tells a 401
  // from a 403 or a 409 by the HTTP status and the message, not by the kind in the body.
  return JsonResponse(status, FailureJson(Status::InvalidInput(message)));
}

void Refuse(const HttpResponder& responder, int status, const std::string& message) {
  responder.Send(Refusal(status, message));
}

// A failure of what the request asked for, answered by its kind.
void Fail(const HttpResponder& responder, const Status& status) { Reply(responder, HttpStatus(status), FailureJson(status)); }

// The nonce must be the one already written into html by WithNonce: the policy lets only script
// and style elements carrying it take effect, so a mismatch leaves the page without either.
HttpResponse Page(int status, const std::string& html, const std::string& nonce) {
  HttpResponse response;
  response.status = status;
  // The page's own URL carries the key in its query, and no-referrer keeps that URL out of the
  // Referer header of later requests. In the policy everything starts forbidden, then connect-src
  // 'self' lets the script call this server's API.
  response.headers = {{"Content-Type", "text/html; charset=utf-8"},
                      {"Cache-Control", "no-store"},
                      {"X-Content-Type-Options", "nosniff"},
                      {"Referrer-Policy", "no-referrer"},
                      {"X-Frame-Options", "DENY"},
                      {"Content-Security-Policy",
                       "default-src 'none'; script-src 'nonce-" + nonce + "'; style-src 'nonce-" + nonce +
                           "'; connect-src 'self'; img-src 'self' data:; base-uri 'none'; form-action 'none'; "
                           "frame-ancestors 'none'"}};
  response.body = html;
  return response;
}

// The text is taken by value, so the caller's template keeps its marks and can be used again with
// another nonce.
std::string WithNonce(std::string html, const std::string& nonce) {
  static const std::string kMark = "{{NONCE}}";
  // The search goes on behind the inserted nonce, so inserted text is not scanned again: a mark at
  // 100 replaced by a 20-character nonce resumes at 120.
  for (size_t at = html.find(kMark); at != std::string::npos; at = html.find(kMark, at + nonce.size()))
    html.replace(at, kMark.size(), nonce);
  return html;
}

// What the slots hold, for the page's units pickers: {"slots": {slot:
// dimension}, "units": {dimension: [the units offered, in the picker's order]}}.
json SlotKindsJson() {
  json units = json::object();
  for (const hostsdk::DimensionUnits& d : hostsdk::Dimensions())
    units[std::string(d.name)] = std::vector<std::string>(d.offered.begin(), d.offered.end());
  json slots = json::object();
  // A slot without a dimension gets no entry in "slots", which is how the page can tell that there
  // are no units to pick for it.
  for (const hostsdk::SlotKind& kind : hostsdk::StreamSlotKinds())
    if (kind.dimension) slots[std::string(kind.slot)] = std::string(hostsdk::UnitsOf(*kind.dimension).name);
  return {{"slots", std::move(slots)}, {"units", std::move(units)}};
}

// The datasheet page with the host's table of the characters shown escaped,
// so that the page shows every text as the command line does.
std::string DatasheetPage() {
  json table = json::array();
  for (const hostsdk::CodeRange& range : hostsdk::EscapedCharacters()) table.push_back({range.first, range.last});
  // This copy gets the parts that are the same for every answer. The nonce marks stay in it, to be
  // filled in for each request by WithNonce.
  std::string html = kDatasheetPage;
  static const std::string kMark = "{{ESCAPED}}";
  // The page has to contain this mark, and the one below: find would otherwise give npos, at which
  // replace throws std::out_of_range, and since Routes() calls this the server could not be
  // constructed. One occurrence of each is replaced.
  html.replace(html.find(kMark), kMark.size(), table.dump());
  static const std::string kKinds = "{{SLOT_KINDS}}";
  html.replace(html.find(kKinds), kKinds.size(), SlotKindsJson().dump());
  return html;
}

// The JSON object of a request body, or a refusal already sent.
bool ParseBody(const HttpRequest& request, const HttpResponder& responder, json& body) {
  // With exceptions turned off, malformed text gives a discarded value instead of a throw. Valid
  // JSON that is no object, such as [1], is refused as well, so callers may look up members at
  // once. After false the request has been answered and the caller must just return.
  body = json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    Refuse(responder, 400, "the request body must be one JSON object");
    return false;
  }
  return true;
}

// A string member: absent leaves out unset; anything but a string is refused.
bool TextMember(const json& body, const char* key, std::optional<std::string>& out, const HttpResponder& responder) {
  auto it = body.find(key);
  // An explicit null counts as absent, so {"units": null} and {} mean the same.
  if (it == body.end() || it->is_null()) return true;
  if (!it->is_string()) {
    Refuse(responder, 400, std::string("\"") + key + "\" must be a string");
    return false;
  }
  const std::string& text = it->get_ref<const std::string&>();
  if (text.size() > kMaxValueBytes || text.find('\0') != std::string::npos) {
    Refuse(responder, 400, std::string("\"") + key + "\" must be at most 16 KiB, without NUL");
    return false;
  }
  out = text;
  return true;
}

// "value": a string, or a JSON number, taken as its shortest decimal text.
bool ValueMember(const json& body, std::optional<std::string>& out, const HttpResponder& responder) {
  auto it = body.find("value");
  if (it != body.end() && it->is_number()) {
    // The number is written again from its parsed value, so 25 becomes "25" and 1.50 becomes
    // "1.5"; the digits as sent are not kept.
    out = it->dump();
    return true;
  }
  // Caught here so that a value such as true or [] gets a message naming both accepted types;
  // TextMember would ask for a string alone. A null falls through and counts as absent.
  if (it != body.end() && !it->is_null() && !it->is_string()) {
    Refuse(responder, 400, "\"value\" must be a string or a number");
    return false;
  }
  return TextMember(body, "value", out, responder);
}

// Where a request comes from, as the history records it: the page says
// "client": "page"; anything else is a script's, the API's.
std::string OriginOf(const json& body) {
  auto it = body.find("client");
  // A "client" of another type or text is not refused, it is just recorded as the API's.
  return it != body.end() && it->is_string() && *it == "page" ? kOriginPage : kOriginApi;
}

bool IsIpv6(const std::string& address) {
  in6_addr a;
  // inet_pton gives 1 for a well-formed address and 0 for other text, so a host name yields false,
  // and so does an address already in brackets.
  return inet_pton(AF_INET6, address.c_str(), &a) == 1;
}

bool IsWildcard(const std::string& address) { return address == "0.0.0.0" || address == "::"; }

// A Host header that names the port by an address literal ("192.0.2.7:8517",
// "[2001:db8::7]:8517"): no name that a DNS answer could rebind.
bool IsAddressLiteralHost(const std::string& host, const std::string& port) {
  // The last colon is the one before the port, since an IPv6 address has colons of its own:
  // "[2001:db8::7]:8517" splits into "[2001:db8::7]" and "8517". A Host without a port does not
  // match.
  const size_t colon = host.rfind(':');
  if (colon == std::string::npos || host.compare(colon + 1, std::string::npos, port) != 0) return false;
  const std::string address = host.substr(0, colon);
  in_addr a4;
  if (inet_pton(AF_INET, address.c_str(), &a4) == 1) return true;
  in6_addr a6;
  // The size test comes first because front() and back() need a non-empty string. The brackets are
  // required, then cut off, since inet_pton takes the bare address.
  return address.size() > 2 && address.front() == '[' && address.back() == ']' &&
         inet_pton(AF_INET6, address.substr(1, address.size() - 2).c_str(), &a6) == 1;
}

bool IsLoopback(const std::string& address) {
  in_addr a4;
  // All of 127/8 is loopback, not one address alone. ntohl puts the first octet on top, so
  // 0x7F000001 >> 24 gives 0x7F, which is 127.
  if (inet_pton(AF_INET, address.c_str(), &a4) == 1) return (ntohl(a4.s_addr) >> 24) == 127;
  return address == "::1" || address == "localhost";
}

// ?seen=N: box N is already shown.
bool SeenBox(const HttpRequest& request, uint64_t& seen) {
  const std::string text(request.Param("seen"));
  seen = 0;
  // No parameter means that no box has been shown yet, which is 0, the same number that a new
  // edit's first watch uses.
  if (text.empty()) return true;
  char* end = nullptr;
  // strtoull sets errno on overflow but does not clear it on success, so a value left from an
  // earlier call would look like a failure.
  errno = 0;
  seen = std::strtoull(text.c_str(), &end, 10);
  // Refuses a number too large for the type, trailing characters as in "12x", and a leading minus,
  // which strtoull would accept by wrapping: "-1" would become 18446744073709551615.
  return !errno && !*end && text[0] != '-';
}

}  // namespace

// jobs_ and feed_ are built from the members folder_ and config_, not from the parameters, which
// have been moved from by then; both members must therefore be declared ahead of them in the
// class. Their timer functions use http_, which does not exist until the body makes it, so neither
// may set a timer while being constructed.
DatasheetServer::DatasheetServer(ServedFolder folder, const HookModule& module, const HostSettings& settings,
                                 ServeConfig config)
    : folder_(std::move(folder)),
      module_(module),
      settings_(settings),
      config_(std::move(config)),
      jobs_(config_.jobs, [this](std::chrono::milliseconds delay, std::function<void()> work) {
        // The caller gets back a function that cancels the timer, so jobs_ needs to know nothing
        // of the HTTP layer whose clock it runs on.
        return [timer = http_->After(delay, std::move(work))] { timer.Cancel(); };
      }),
      feed_(folder_,
            [this](std::chrono::milliseconds delay, std::function<void()> work) {
              return [timer = http_->After(delay, std::move(work))] { timer.Cancel(); };
            },
            kFeedPeriod, config_.jobs.longestWait) {
  tolvik_http::HttpServerConfig http;
  http.bind = config_.bind;
  http.port = config_.port;
  http.handlerThreads = config_.workers;
  // The handler never blocks: what reads files goes to the workers (Offload).
  http.handlerOnIoThread = true;
  // An edit's answer comes from its thread a hundred microseconds or so
  // after its request; the page's next request soon after.
  http.spin = std::chrono::microseconds(300);
  http.limits = config_.limits;
  // Gives the HTTP layer the same failure body for the requests it turns away itself, so a client
  // has one form of error to read.
  http.refusal = Refusal;
  http_ = std::make_unique<tolvik_http::HttpServer>(
      http, [this](const HttpRequest& request, HttpResponder responder) { Handle(request, std::move(responder)); });
  // The routes are added before anyone can call Run(), so router_ needs no lock. They capture this
  // and reach http_ when a request comes.
  Routes();
  FeedRoutes();
}

// Work on the edit threads reaches folder_, config_ and abandoned_ through this, so the jobs are
// shut down before the members are destroyed. After a normal Run() this repeats calls already
// made, which Stop() and Shutdown() must bear.
DatasheetServer::~DatasheetServer() {
  Stop();
  jobs_.Shutdown();
}

Status DatasheetServer::Bind() {
  std::string error;
  // The hint about another port is added only when a certain port was asked for; with port 0 a
  // free one was already being sought.
  if (!http_->Listen(error)) return Status::Io(error + (config_.port != 0 ? "; --port 0 picks a free one" : ""));
  // The port really in use, which differs from config_.port when that is 0. The texts and the
  // accepted Host values below are all built from it.
  port_ = http_->port();
  const std::string p = std::to_string(port_);
  portText_ = p;
  // A wildcard address is no address to open: the printed one is this
  // machine's loopback, and other machines name it by any of its addresses.
  wildcard_ = IsWildcard(config_.bind);
  const std::string shown = wildcard_ ? (IsIpv6(config_.bind) ? "::1" : "127.0.0.1") : config_.bind;
  // An IPv6 address is bracketed so that its colons do not run into the port's: "::" is shown as
  // "::1" and gives "[::1]:8517".
  hostPort_ = (IsIpv6(shown) ? "[" + shown + "]" : shown) + ":" + p;
  hosts_ = {hostPort_};
  // Handle() compares whole texts, so the name localhost needs an entry of its own beside the
  // numeric address. It is added just where a request to localhost can reach the bound address.
  if (wildcard_ || IsLoopback(config_.bind)) hosts_.insert("localhost:" + p);
  return Status::Ok();
}

std::string DatasheetServer::Origin() const { return "http://" + hostPort_; }

// The key goes in the query because a browser opening a page sends no header of ours; Handle()
// looks for it there for paths outside /api/. Usable after Bind(), which sets the host and port.
std::string DatasheetServer::PageUrl() const { return Origin() + "/?key=" + config_.secret; }

void DatasheetServer::Run() {
  http_->Run();
  // The jobs are shut down after the HTTP loop has returned, since until then their events are
  // still being sent as answers through it.
  jobs_.Shutdown();
}

void DatasheetServer::Stop() {
  // The edits first: their boxes are answered and their lock waits given up,
  // so that the long-polls get the outcomes within the layer's grace.
  jobs_.StopAll();
  // The feed stops before the HTTP server because its timers come from http_ and its waiting
  // requests are answered through it.
  feed_.Stop();
  http_->Stop();
}

// Gives a copy made under the lock, since edit threads may still be adding to the list.
std::vector<std::string> DatasheetServer::Abandoned() {
  std::lock_guard<std::mutex> lock(abandonedMutex_);
  return abandoned_;
}

void DatasheetServer::Handle(const HttpRequest& request, HttpResponder responder) {
  // Exactly one Host header is required, as two would leave open which one counts. It must equal
  // an entry of hosts_ with its port. On a wildcard bind the machine's own addresses are not
  // listed, so any address literal with the right port passes too. This check comes first because
  // the Origin check below relies on the Host value.
  const std::string host(request.Header("Host"));
  if (request.HeaderCount("Host") != 1 || (!hosts_.count(host) && !(wildcard_ && IsAddressLiteralHost(host, portText_))))
    return Refuse(responder, 403, "the Host header does not name the served address " + hostPort_);
  const bool api = request.path.rfind("/api/", 0) == 0;
  // The API takes the key from a custom header alone. A browser lets a page of another origin add
  // such a header only if the server consents to it, and no consent is sent here.
  const std::string_view key = api ? request.Header("X-Tolvik-Key") : request.Param("key");
  if (!SameSecret(std::string(key), config_.secret)) {
    if (api) return Refuse(responder, 401, "the request lacks this run's secret (header X-Tolvik-Key)");
    // A person opening the address without the key gets a page to read instead of JSON, with a
    // nonce of its own as the datasheet has.
    const std::string nonce = RandomToken(16);
    return responder.Send(Page(401, WithNonce(kKeyNeededPage, nonce), nonce));
  }
  const bool reads = request.method == "GET" || request.method == "HEAD";
  // The page's own origin: the address by which this request reached the
  // server, which the Host check above has accepted.
  if (!reads && request.Header("Origin") != "http://" + host)
    return Refuse(responder, 403, "a request that changes something must come from " + Origin() + " (Origin header)");
  // No route is added for HEAD, so a copy of the request with the method changed is what finds the
  // GET route.
  if (request.method == "HEAD") {
    // Answered as a GET; the layer sends the head alone.
    HttpRequest asGet = request;
    asGet.method = "GET";
    if (router_.Dispatch(asGet, responder)) return;
  } else if (router_.Dispatch(request, responder)) {
    return;
  }
  // Reached when no route took the request. A known path with the wrong one of GET and POST gets
  // 404 as an unknown path does; 405 is for methods that no route uses, such as PUT.
  if (reads || request.method == "POST") return Refuse(responder, 404, "no such page or endpoint");
  Refuse(responder, 405, "the method " + request.method + " is not served");
}

void DatasheetServer::Routes() {
  tolvik_http::HttpRouter& routes = router_;

  // The page is put together once, during construction, and kept in the closure; each request gets
  // a copy with a fresh nonce, since a nonce used twice would no longer tell one answer's scripts
  // from another's.
  routes.Add("GET", "/", [page = DatasheetPage()](const HttpRequest&, const Groups&, HttpResponder responder) {
    const std::string nonce = RandomToken(16);
    responder.Send(Page(200, WithNonce(page, nonce), nonce));
  });

  routes.Add("GET", "/api/streams", [this](const HttpRequest&, const Groups&, HttpResponder responder) {
    // The responder is copied into the work so that the answer can be sent from the worker after
    // this handler has returned.
    http_->Offload([this, responder] { Reply(responder, 200, listing_.List()); });
  });

  routes.Add("GET", "/api/streams/([^/]+)", [this](const HttpRequest&, const Groups& groups, HttpResponder responder) {
    // The name is copied out because groups is passed by reference and belongs to the dispatch,
    // which may be over when the worker runs.
    http_->Offload([this, name = groups[0], responder] {
      const JobEvent view = ReadStreamView(folder_, name);
      Reply(responder, view.status, view.body);
    });
  });

  routes.Add("GET", "/api/components", [this](const HttpRequest&, const Groups&, HttpResponder responder) {
    http_->Offload([responder] {
      std::string store;
      std::vector<hostsdk::DefPropEntry> entries;
      Status s = StorePath(store);
      if (s.ok()) s = hostsdk::ListDefPropObjects(store, &entries);
      if (!s.ok()) return Fail(responder, s);
      // This list leaves out sets that name no component, whereas the listing further down is
      // given every entry.
      json list = json::array();
      for (const auto& e : entries)
        if (!e.component.empty())
          list.push_back({{"component", e.component}, {"phase", hostsdk::PhaseCaseName(e.phase)}});
      // Beside the page's list, each set's state and source as `components --json` gives them.
      ComponentsListing listing(ComponentsListing::Form::kJson);
      // One set that cannot be added fails the whole request; no partial listing is sent.
      for (const auto& e : entries)
        if (!(s = listing.Add(e)).ok()) return Fail(responder, s);
      // The listing is printed as text and parsed back, so that this answer is made by the same
      // code as the command line's JSON. If the text is no object, an empty one takes its place
      // and the reply still has its two members.
      std::ostringstream text;
      if (!(s = listing.Print(text, store)).ok()) return Fail(responder, s);
      json body = json::parse(text.str(), nullptr, false);
      if (!body.is_object()) body = json::object();
      // Set after the parse, so these two replace members of the same name in the listing.
      body["store"] = store;
      body["components"] = std::move(list);
      Reply(responder, 200, body);
    });
  });

  // Each watch answers its request with the edit's next event.
  const auto replyTo = [](HttpResponder responder) {
    return [responder](const JobEvent& event) { Reply(responder, event.status, event.body); };
  };

  // An edit, or a conversion, on an edit thread of its own; the request gets
  // its first event.
  const auto start = [this, replyTo](ServedEditRequest edit, const HttpResponder& responder) {
    // The context holds pointers to this server's module_ and settings_, which must outlive the
    // job; the destructor shuts jobs_ down before they go.
    const ServedEditContext context{&module_, &settings_, config_.lockWait};
    // The work runs on the job's thread, so it takes the request by value. The name is resolved in
    // there too, which keeps the folder's file access off the I/O thread and turns a refused name
    // into the job's event.
    std::shared_ptr<EditJob> job = jobs_.Start(RandomToken(16), [this, context, edit](EditJob& self) {
      // The edit is of the file checked in the folder itself, by its name in
      // the folder held (never through a link, edit_path.h).
      ServedFile file;
      const Status s = folder_.Resolve(edit.name, file);
      if (!s.ok()) return NameRefusal(s);
      // The captured request is const inside this lambda, so the resolved file is filled into a
      // copy.
      ServedEditRequest resolved = edit;
      resolved.path = file.filePath;
      resolved.fileName = file.fileName;
      resolved.folder = &folder_.folder();
      bool abandoned = false;
      // Through these two functions the edit reaches its job: a message box goes out as an event
      // by way of Ask, to be answered by the answer route, and Stopping tells a wait for the lock
      // when to give up.
      JobEvent done = RunServedEdit(
          context, resolved, [&self](const std::string& text, unsigned type) { return self.Ask(text, type); },
          [&self] { return self.Stopping(); }, abandoned);
      if (abandoned) {
        // Several edit threads may add here at once, while Abandoned() reads.
        std::lock_guard<std::mutex> lock(abandonedMutex_);
        abandoned_.push_back("the edit of " + edit.name + " (slot " + edit.slot +
                             ") was still waiting for the stream's lock and was given up; nothing was stored");
      }
      return done;
    });
    // A null job means that nothing was started, so the request is answered at once and there is
    // no event to wait for.
    if (!job)
      return Reply(responder, 503, FailureJson(Status::Busy("the server is stopping, or runs as many edits as it may")));
    // Watching from 0 says that no box has been seen, so the first event is either the edit's
    // first box or, if it shows none, its outcome.
    job->Watch(0, replyTo(responder));
  };

  routes.Add("POST", "/api/streams/([^/]+)/edit",
             [start](const HttpRequest& request, const Groups& groups, HttpResponder responder) {
               ServedEditRequest edit;
               edit.name = groups[0];
               json body;
               if (!ParseBody(request, responder, body)) return;
               std::optional<std::string> slot, value, version;
               // Each helper has sent its refusal when it returns false, and the || stops at the
               // first one, so a request gets one answer and the return must add none.
               if (!TextMember(body, "slot", slot, responder) || !ValueMember(body, value, responder) ||
                   !TextMember(body, "units", edit.units, responder) ||
                   !TextMember(body, "version", version, responder))
                 return;
               // Presence is what is tested: an empty string is a value and goes on to the edit.
               if (!slot || !value) return Refuse(responder, 400, "an edit needs \"slot\" and \"value\"");
               edit.slot = *slot;
               edit.value = *value;
               edit.version = version.value_or("");
               auto trace = body.find("trace");
               // A "trace" that is not a boolean counts as false, whereas a "raw" that is not one,
               // null included, is refused below.
               edit.trace = trace != body.end() && trace->is_boolean() && trace->get<bool>();
               auto raw = body.find("raw");
               if (raw != body.end() && !raw->is_boolean()) return Refuse(responder, 400, "\"raw\" must be true or false");
               edit.raw = raw != body.end() && raw->get<bool>();
               edit.origin = OriginOf(body);
               start(std::move(edit), responder);
             });

  routes.Add("POST", "/api/streams/([^/]+)/convert",
             [start](const HttpRequest& request, const Groups& groups, HttpResponder responder) {
               ServedEditRequest convert;
               // This flag tells a conversion from an edit on the shared path through start. It
               // needs units, which an edit may leave out, and it takes no value.
               convert.convert = true;
               convert.name = groups[0];
               json body;
               if (!ParseBody(request, responder, body)) return;
               std::optional<std::string> slot, version;
               if (!TextMember(body, "slot", slot, responder) || !TextMember(body, "units", convert.units, responder) ||
                   !TextMember(body, "version", version, responder))
                 return;
               if (!slot || !convert.units) return Refuse(responder, 400, "a conversion needs \"slot\" and \"units\"");
               convert.slot = *slot;
               convert.version = version.value_or("");
               convert.origin = OriginOf(body);
               start(std::move(convert), responder);
             });

  // A null result means that the failure has been sent already, so callers just return. The shared
  // pointer keeps the job alive for the rest of the handler even if jobs_ drops it meanwhile.
  const auto findJob = [this](const std::string& id, const HttpResponder& responder) {
    std::shared_ptr<EditJob> job = jobs_.Find(id);
    if (!job) Fail(responder, Status::NotFound("no such edit (it ended, and its outcome was fetched or has expired)"));
    return job;
  };

  // The id in the path is the token that the job was started with, so RandomToken must keep giving
  // lowercase hexadecimal digits for this pattern and the two below to match.
  routes.Add("GET", "/api/edits/([0-9a-f]+)",
             [findJob, replyTo](const HttpRequest& request, const Groups& groups, HttpResponder responder) {
               std::shared_ptr<EditJob> job = findJob(groups[0], responder);
               if (!job) return;
               uint64_t seen = 0;
               if (!SeenBox(request, seen)) return Refuse(responder, 400, "\"seen\" must be a box id");
               // The number of the last box shown keeps a repeated poll from getting the same box
               // again; the request waits for what comes after it.
               job->Watch(seen, replyTo(responder));
             });

  routes.Add("POST", "/api/edits/([0-9a-f]+)/answer",
             [findJob, replyTo](const HttpRequest& request, const Groups& groups, HttpResponder responder) {
               std::shared_ptr<EditJob> job = findJob(groups[0], responder);
               if (!job) return;
               json body;
               if (!ParseBody(request, responder, body)) return;
               auto box = body.find("box");
               auto answer = body.find("answer");
               // is_number_unsigned refuses -1 and 1.0 as box ids, so the conversion to uint64_t
               // below loses nothing.
               if (box == body.end() || !box->is_number_unsigned() || answer == body.end() || !answer->is_string())
                 return Refuse(responder, 400,
                               "an answer needs \"box\" (its id) and \"answer\" (\"yes\", \"no\" or \"ok\")");
               const std::string a = answer->get<std::string>();
               // The words are compared exactly, so "Yes" is refused. 0 can mark an unknown word
               // because none of the three button codes is 0.
               const int code = a == "yes" ? IDYES : a == "no" ? IDNO : a == "ok" ? IDOK : 0;
               if (!code) return Refuse(responder, 400, "\"answer\" must be \"yes\", \"no\" or \"ok\"");
               const uint64_t id = box->get<uint64_t>();
               // An answer sent twice, or for a box already dealt with, ends here with a 409 and
               // does not touch a later box.
               if (!job->Answer(id, code)) return Refuse(responder, 409, "that box is not waiting, or not for that answer");
               // The next event after the box answered.
               job->Watch(id, replyTo(responder));
             });

  routes.Add("POST", "/api/edits/([0-9a-f]+)/leave",
             [findJob](const HttpRequest&, const Groups& groups, HttpResponder responder) {
               std::shared_ptr<EditJob> job = findJob(groups[0], responder);
               if (!job) return;
               // The answer goes out at once, without a watch for the edit's outcome.
               job->Abandon();
               Reply(responder, 200, {{"edit", job->id()}, {"left", true}});
             });

  StreamRoutes();
}

}  // namespace tolvik_host

namespace tolvik_host {
namespace {

// A name of the served folder as the stream operations take it: the file
// itself (its links followed), shown by the folder's path and the name.
StreamPlace PlaceOf(const ServedFolder& folder, const ServedFile& file) {
  StreamPlace place;
  // The bare file name, to be taken within the folder pointed to below, while shownAs is the path
  // for messages. The pointer leads into the ServedFolder, which must outlive the place.
  place.path = file.fileName;
  place.folder = &folder.folder();
  place.shownAs = file.path;
  return place;
}

// A file name for a download's header: the stream file's name with every
// byte but letters, digits, '.', '-' and '_' made '_'.
std::string DownloadName(const std::string& name) {
  // The result stands between quotes in a header, where a quote or a line break in a file name
  // would end the value early. "feed #1.str" becomes "feed__1.str". The cast to unsigned char is
  // needed because isalnum is undefined for negative values, which bytes above 127 can be.
  std::string safe = name;
  for (char& c : safe)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') c = '_';
  return safe;
}

}  // namespace

void DatasheetServer::StreamRoutes() {
  tolvik_http::HttpRouter& routes = router_;

  routes.Add("GET", "/api/streams/([^/]+)/history",
             [this](const HttpRequest&, const Groups& groups, HttpResponder responder) {
               http_->Offload([this, name = groups[0], responder] {
                 ServedFile file;
                 Status s = folder_.Resolve(name, file);
                 if (!s.ok()) {
                   // A name that the folder turns away gets the status and body that NameRefusal
                   // chooses; failures after that are answered by their kind through Fail.
                   const JobEvent refused = NameRefusal(s);
                   return Reply(responder, refused.status, refused.body);
                 }
                 std::vector<HistoryEntry> entries;
                 if (!(s = ReadHistory(folder_.folder(), file.fileName, file.path, entries)).ok())
                   return Fail(responder, s);
                 json body = HistoryJson(file.path, entries);
                 body["name"] = name;
                 Reply(responder, 200, body);
               });
             });

  // Where each value came from: the stream, its history and the store as
  // they are now.
  routes.Add("GET", "/api/streams/([^/]+)/provenance",
             [this](const HttpRequest&, const Groups& groups, HttpResponder responder) {
               http_->Offload([this, name = groups[0], responder] {
                 ServedFile file;
                 // OpenFile also hands back the open input and its info, so the record is read
                 // from the very file that was checked, without opening the name a second time.
                 Status s = folder_.OpenFile(name, file);
                 if (!s.ok()) {
                   const JobEvent refused = NameRefusal(s);
                   return Reply(responder, refused.status, refused.body);
                 }
                 StreamRecord record;
                 std::vector<HistoryEntry> entries;
                 if (!(s = ReadStreamFile(file.input, file.info, file.path, record)).ok()) return Fail(responder, s);
                 if (!(s = ReadHistory(folder_.folder(), file.fileName, file.path, entries)).ok())
                   return Fail(responder, s);
                 std::string store;
                 // Finding no store is not a failure here: the path is emptied, the values are
                 // traced all the same, and the reply's "store" is then an empty text.
                 if (!StorePath(store).ok()) store.clear();
                 std::vector<SlotProvenance> slots;
                 if (!(s = ProvenanceOf(record, entries, store, slots)).ok()) return Fail(responder, s);
                 json body = ProvenanceJson(file.path, slots);
                 body["name"] = name;
                 body["store"] = store;
                 Reply(responder, 200, body);
               });
             });

  // The streams named, as CSV, side by side.
  const auto exportCsv = [this](std::vector<std::string> names, HttpResponder responder) {
    http_->Offload([this, names = std::move(names), responder] {
      // All streams are read before anything is sent, so the first one that fails turns the whole
      // export into an error and no partial CSV goes out.
      std::vector<ExportedStream> streams;
      for (const std::string& name : names) {
        ServedFile file;
        Status s = folder_.OpenFile(name, file);
        if (!s.ok()) {
          const JobEvent refused = NameRefusal(s);
          return Reply(responder, refused.status, refused.body);
        }
        ExportedStream exported;
        if (!(s = ReadStreamFile(file.input, file.info, file.path, exported.record)).ok()) return Fail(responder, s);
        // A record that names no stream is labelled by its file name, so that its column can still
        // be told apart.
        exported.label = exported.record.stream.empty() ? name : exported.record.stream;
        streams.push_back(std::move(exported));
      }
      HttpResponse response;
      // One stream "feed.str" is offered as "feed.str.csv", several together as "streams.csv".
      response.headers = {{"Content-Type", "text/csv; charset=utf-8"},
                          {"Cache-Control", "no-store"},
                          {"X-Content-Type-Options", "nosniff"},
                          {"Content-Disposition",
                           "attachment; filename=\"" + DownloadName(names.size() == 1 ? names[0] : "streams") + ".csv\""}};
      response.body = StreamsCsv(streams);
      responder.Send(std::move(response));
    });
  };
  routes.Add("GET", "/api/streams/([^/]+)/export",
             [exportCsv](const HttpRequest&, const Groups& groups, HttpResponder responder) {
               exportCsv({groups[0]}, responder);
             });
  routes.Add("GET", "/api/export/(.+)", [exportCsv](const HttpRequest&, const Groups& groups, HttpResponder responder) {
    std::vector<std::string> names;
    // Splits at each slash: "a/b" gives "a" from 0 to 1, then "b" from 2 to the end at 3, and
    // start becomes 4, which ends the loop. The <= keeps an empty name after a trailing slash, so
    // it is looked up like the others instead of being dropped.
    for (size_t start = 0; start <= groups[0].size();) {
      const size_t slash = std::min(groups[0].find('/', start), groups[0].size());
      names.push_back(groups[0].substr(start, slash - start));
      start = slash + 1;
    }
    if (names.size() > 64) return Refuse(responder, 400, "at most 64 streams are exported side by side");
    exportCsv(std::move(names), responder);
  });

  // An operation on a thread of the edits, as an edit is: it may wait for a
  // stream's lock. The request gets its outcome.
  const auto run = [this](EditJobs::Work work, const HttpResponder& responder) {
    // These operations count against the same limit of running jobs as the edits do, and get the
    // same 503 when there is no room.
    std::shared_ptr<EditJob> job = jobs_.Start(RandomToken(16), std::move(work));
    if (!job)
      return Reply(responder, 503, FailureJson(Status::Busy("the server is stopping, or runs as many edits as it may")));
    job->Watch(0, [responder](const JobEvent& event) { Reply(responder, event.status, event.body); });
  };
  // Called from inside the work, since stopping asks the running job. Of the body only the origin
  // is read. The lock settings bound the wait for a stream's lock and let it be given up when the
  // job is stopping.
  const auto opContext = [this](const json& body, const std::function<bool()>& stopping) {
    StreamOpContext context;
    context.lock.wait = config_.lockWait;
    context.lock.abandon = stopping;
    context.doing = "tolvik-host serve, process " + std::to_string(::getpid());
    context.origin = OriginOf(body);
    return context;
  };

  routes.Add("POST", "/api/streams/([^/]+)/undo",
             [this, run, opContext](const HttpRequest& request, const Groups& groups, HttpResponder responder) {
               json body;
               if (!ParseBody(request, responder, body)) return;
               std::optional<std::string> entry;
               if (!TextMember(body, "entry", entry, responder)) return;
               run(
                   [this, opContext, body, name = groups[0], entry = entry.value_or("")](EditJob& self) -> JobEvent {
                     ServedFile file;
                     Status s = folder_.Resolve(name, file);
                     if (!s.ok()) return NameRefusal(s);
                     UndoOutcome outcome;
                     s = UndoEdit(opContext(body, [&self] { return self.Stopping(); }), PlaceOf(folder_, file), entry,
                                  outcome);
                     if (s.ok()) return {200, {{"outcome", UndoJson(outcome)}, {"version", outcome.version}}};
                     JobEvent refused{HttpStatus(s), FailureJson(s)};
                     // Conflicts are sent along with the failure, so that the client can show what
                     // stood in the way of the undo; the member is left out when there are none.
                     if (!outcome.conflicts.empty()) refused.body["conflicts"] = ConflictsJson(outcome.conflicts);
                     return refused;
                   },
                   responder);
             });

  routes.Add("POST", "/api/streams/([^/]+)/(new|copy|rename)",
             [this, run, opContext](const HttpRequest& request, const Groups& groups, HttpResponder responder) {
               json body;
               if (!ParseBody(request, responder, body)) return;
               std::optional<std::string> to;
               if (!TextMember(body, "to", to, responder)) return;
               if (!to) return Refuse(responder, 400, "\"to\" must name the new stream file");
               // Only the text of the name is judged here, before a job is spent on it. The check
               // is static and knows no folder, so whether the name is already taken is left to
               // the operation.
               if (Status s = ServedFolder::CheckNewName(*to); !s.ok()) return Refuse(responder, 400, s.message());
               run(
                   [this, opContext, body, name = groups[0], command = groups[1], to = *to](EditJob& self) -> JobEvent {
                     ServedFile file;
                     Status s = folder_.Resolve(name, file);
                     if (!s.ok()) return NameRefusal(s);
                     // Resolve follows links, so a file name other than the one asked for means
                     // that a link was named. Renaming would then move the file behind the link
                     // and leave the link pointing at the old name. New and copy may start from a
                     // link, since they leave the source where it is.
                     if (command == "rename" && file.fileName != name)
                       return {400, FailureJson(Status::InvalidInput(
                                        file.path + ": a symbolic link; rename the file that it names"))};
                     // The target is not resolved as the source is, because it need not exist yet;
                     // its shown path is put together from the folder and the name.
                     StreamPlace target;
                     target.path = to;
                     target.folder = &folder_.folder();
                     target.shownAs = folder_.dir() + "/" + to;
                     const StreamOpContext context = opContext(body, [&self] { return self.Stopping(); });
                     CreatedStream outcome;
                     const StreamPlace from = PlaceOf(folder_, file);
                     // The route's pattern admits just these three commands, so the last branch is
                     // rename.
                     s = command == "new"    ? NewStream(context, from, target, outcome)
                         : command == "copy" ? CopyStream(context, from, target, outcome)
                                             : RenameStream(context, from, target, outcome);
                     if (!s.ok()) return {HttpStatus(s), FailureJson(s)};
                     json done = CreatedJson(command, outcome);
                     done["name"] = to;
                     return {200, {{"outcome", std::move(done)}, {"version", outcome.version}}};
                   },
                   responder);
             });

  routes.Add("POST", "/api/streams/([^/]+)/paste",
             [this, run](const HttpRequest& request, const Groups& groups, HttpResponder responder) {
               json body;
               if (!ParseBody(request, responder, body)) return;
               std::optional<std::string> slot, cells, version;
               if (!TextMember(body, "slot", slot, responder) || !TextMember(body, "version", version, responder))
                 return;
               auto it = body.find("cells");
               // The cells do not go through TextMember, whose 16 KiB would be too little for a
               // block of cells; their limit is 1 << 20, or 1048576 bytes, inclusive.
               if (it == body.end() || !it->is_string() || it->get_ref<const std::string&>().size() > (1u << 20))
                 return Refuse(responder, 400, "a paste needs \"slot\" and \"cells\" (the copied cells, at most 1 MiB)");
               if (!slot) return Refuse(responder, 400, "a paste needs \"slot\" and \"cells\"");
               ServedEditRequest paste;
               paste.name = groups[0];
               paste.slot = *slot;
               // The whole block of cells travels in the request's value member, so a paste can
               // use the same request type as an edit.
               paste.value = it->get<std::string>();
               paste.version = version.value_or("");
               paste.origin = OriginOf(body);
               const ServedEditContext context{&module_, &settings_, config_.lockWait};
               run(
                   [this, context, paste](EditJob& self) -> JobEvent {
                     ServedFile file;
                     const Status s = folder_.Resolve(paste.name, file);
                     if (!s.ok()) return NameRefusal(s);
                     ServedEditRequest resolved = paste;
                     resolved.path = file.filePath;
                     resolved.fileName = file.fileName;
                     resolved.folder = &folder_.folder();
                     return RunServedPaste(
                         context, resolved,
                         [&self](const std::string& text, unsigned type) { return self.Ask(text, type); },
                         [&self] { return self.Stopping(); });
                   },
                   responder);
             });
}

// The change feed: one waiting request per page, for the stream it shows.
void DatasheetServer::FeedRoutes() {
  router_.Add("GET", "/api/streams/([^/]+)/changes",
              [this](const HttpRequest& request, const Groups& groups, HttpResponder responder) {
                // This runs on the I/O thread, so Watch must keep the callback and return without
                // waiting. The version is the one the client already has, copied to a string
                // because the wait outlasts the request.
                feed_.Watch(groups[0], std::string(request.Param("version")),
                            [responder](const JobEvent& event) { Reply(responder, event.status, event.body); });
              });
}

}  // namespace tolvik_host
