#include "serve/datasheet_server.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include <httplib.h>

#include "edit/stream_file.h"
#include "host/afx.h"
#include "hostsdk/defprop.h"
#include "serve/datasheet_page.h"
#include "serve/secret.h"
#include "view/outcome_json.h"
#include "view/status_mapping.h"

namespace tolvik_host {
namespace {

using nlohmann::json;

constexpr size_t kMaxValueBytes = 16 * 1024;

void Reply(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content(JsonBody(body), "application/json; charset=utf-8");
}

// A request that HTTP itself refuses (its form, its key, its origin, its
// size): a 4xx status of the protocol's own, with the one failure body.
void Refuse(httplib::Response& res, int status, const std::string& message) {
  Reply(res, status, FailureJson(Status::InvalidInput(message)));
}

// A failure of what the request asked for, answered by its kind.
void Fail(httplib::Response& res, const Status& status) { Reply(res, HttpStatus(status), FailureJson(status)); }

void Page(httplib::Response& res, int status, const std::string& html, const std::string& nonce) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("X-Frame-Options", "DENY");
  res.set_header("Content-Security-Policy",
                 "default-src 'none'; script-src 'nonce-" + nonce + "'; style-src 'nonce-" + nonce +
                     "'; connect-src 'self'; img-src 'self' data:; base-uri 'none'; form-action 'none'; "
                     "frame-ancestors 'none'");
  res.set_content(html, "text/html; charset=utf-8");
}

std::string WithNonce(std::string html, const std::string& nonce) {
  static const std::string kMark = "{{NONCE}}";
  for (size_t at = html.find(kMark); at != std::string::npos; at = html.find(kMark, at + nonce.size()))
    html.replace(at, kMark.size(), nonce);
  return html;
}

// The JSON object of a request body, or a refusal already written.
bool ParseBody(const httplib::Request& req, httplib::Response& res, json& body) {
  body = json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    Refuse(res, 400, "the request body must be one JSON object");
    return false;
  }
  return true;
}

// A string member: absent gives fallback; anything but a string is refused.
bool TextMember(const json& body, const char* key, std::optional<std::string>& out, httplib::Response& res) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return true;
  if (!it->is_string()) {
    Refuse(res, 400, std::string("\"") + key + "\" must be a string");
    return false;
  }
  const std::string& text = it->get_ref<const std::string&>();
  if (text.size() > kMaxValueBytes || text.find('\0') != std::string::npos) {
    Refuse(res, 400, std::string("\"") + key + "\" must be at most 16 KiB, without NUL");
    return false;
  }
  out = text;
  return true;
}

bool IsIpv6(const std::string& address) {
  in6_addr a;
  return inet_pton(AF_INET6, address.c_str(), &a) == 1;
}

bool IsWildcard(const std::string& address) { return address == "0.0.0.0" || address == "::"; }

// A Host header that names the port by an address literal ("192.0.2.7:8517",
// "[2001:db8::7]:8517"): no name that a DNS answer could rebind.
bool IsAddressLiteralHost(const std::string& host, const std::string& port) {
  const size_t colon = host.rfind(':');
  if (colon == std::string::npos || host.compare(colon + 1, std::string::npos, port) != 0) return false;
  const std::string address = host.substr(0, colon);
  in_addr a4;
  if (inet_pton(AF_INET, address.c_str(), &a4) == 1) return true;
  in6_addr a6;
  return address.size() > 2 && address.front() == '[' && address.back() == ']' &&
         inet_pton(AF_INET6, address.substr(1, address.size() - 2).c_str(), &a6) == 1;
}

bool IsLoopback(const std::string& address) {
  in_addr a4;
  if (inet_pton(AF_INET, address.c_str(), &a4) == 1) return (ntohl(a4.s_addr) >> 24) == 127;
  return address == "::1" || address == "localhost";
}

}  // namespace

DatasheetServer::DatasheetServer(ServedFolder folder, const HookModule& module, const HostSettings& settings,
                                 ServeConfig config)
    : folder_(std::move(folder)),
      module_(module),
      settings_(settings),
      config_(std::move(config)),
      jobs_(config_.jobs),
      http_(std::make_unique<httplib::Server>()) {}

DatasheetServer::~DatasheetServer() = default;

Status DatasheetServer::Bind() {
  const int workers = config_.workers;
  http_->new_task_queue = [workers] { return new httplib::ThreadPool(static_cast<size_t>(workers)); };
  http_->set_payload_max_length(config_.maxBodyBytes);
  http_->set_read_timeout(5, 0);
  http_->set_write_timeout(5, 0);
  http_->set_keep_alive_timeout(2);
  http_->set_keep_alive_max_count(1000);
  http_->set_tcp_nodelay(true);  // an answer goes out at once, not after the peer's delayed ack
  if (IsIpv6(config_.bind)) http_->set_address_family(AF_INET6);
  Routes();

  if (config_.port == 0) {
    port_ = http_->bind_to_any_port(config_.bind);
    if (port_ <= 0) return Status::Io("cannot listen on " + config_.bind);
  } else {
    if (!http_->bind_to_port(config_.bind, config_.port))
      return Status::Io("cannot listen on " + config_.bind + " port " + std::to_string(config_.port) +
                        " (in use? --port 0 picks a free one)");
    port_ = config_.port;
  }
  const std::string p = std::to_string(port_);
  portText_ = p;
  // A wildcard address is no address to open: the printed one is this
  // machine's loopback, and other machines name it by any of its addresses.
  wildcard_ = IsWildcard(config_.bind);
  const std::string shown = wildcard_ ? (IsIpv6(config_.bind) ? "::1" : "127.0.0.1") : config_.bind;
  hostPort_ = (IsIpv6(shown) ? "[" + shown + "]" : shown) + ":" + p;
  hosts_ = {hostPort_};
  if (wildcard_ || IsLoopback(config_.bind)) hosts_.insert("localhost:" + p);
  return Status::Ok();
}

std::string DatasheetServer::Origin() const { return "http://" + hostPort_; }

std::string DatasheetServer::PageUrl() const { return Origin() + "/?key=" + config_.secret; }

void DatasheetServer::Run() {
  if (!stopping_) http_->listen_after_bind();
  listened_ = true;
  jobs_.Shutdown();
}

void DatasheetServer::Stop() {
  // The HTTP server ignores a stop that comes before it listens: repeat it
  // until Run has come out of listening.
  stopping_ = true;
  while (!listened_) {
    http_->stop();
    if (!listened_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void DatasheetServer::Routes() {
  httplib::Server& http = *http_;

  http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    const std::string host = req.get_header_value("Host");
    if (!hosts_.count(host) && !(wildcard_ && IsAddressLiteralHost(host, portText_))) {
      Refuse(res, 403, "the Host header does not name the served address " + hostPort_);
      return httplib::Server::HandlerResponse::Handled;
    }
    const bool api = req.path.rfind("/api/", 0) == 0;
    const std::string key = api ? req.get_header_value("X-Tolvik-Key") : req.get_param_value("key");
    if (!SameSecret(key, config_.secret)) {
      if (api) {
        Refuse(res, 401, "the request lacks this run's secret (header X-Tolvik-Key)");
      } else {
        const std::string nonce = RandomToken(16);
        Page(res, 401, WithNonce(kKeyNeededPage, nonce), nonce);
      }
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.method != "GET" && req.method != "HEAD") {
      // The page's own origin: the address by which this request reached the
      // server, which the Host check above has accepted.
      const std::string origin = req.get_header_value("Origin");
      if (origin != "http://" + host) {
        Refuse(res, 403, "a request that changes something must come from " + Origin() + " (Origin header)");
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  http.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    Refuse(res, res.status, res.status == 413 ? "the request is too large"
                                              : "the request was refused (HTTP " + std::to_string(res.status) + ")");
    return httplib::Server::HandlerResponse::Handled;
  }));

  http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    Refuse(res, 500, "the server could not answer this request");
  });

  http.Get("/", [](const httplib::Request&, httplib::Response& res) {
    const std::string nonce = RandomToken(16);
    Page(res, 200, WithNonce(kDatasheetPage, nonce), nonce);
  });

  http.Get("/api/streams", [this](const httplib::Request&, httplib::Response& res) {
    json list = json::array();
    for (const std::string& name : folder_.List()) {
      std::string path;
      StreamRecord record;
      json entry = {{"file", name}};
      if (folder_.Resolve(name, path).ok() && LoadStreamFile(path, record).ok())
        entry["stream"] = record.stream, entry["slots"] = record.slots.size();
      else
        entry["error"] = "not a stream file that can be read";
      list.push_back(std::move(entry));
    }
    Reply(res, 200, {{"folder", folder_.dir()}, {"streams", std::move(list)}});
  });

  // The stream file that a request's path names. The name is part of the
  // request: one that names no stream file of the folder is a bad request
  // (400); missing and denied are answered by their kind.
  auto resolve = [this](const std::string& name, httplib::Response& res, std::string& path) {
    const Status s = folder_.Resolve(name, path);
    if (s.ok()) return true;
    if (s.code() == StatusCode::kInvalidInput)
      Refuse(res, 400, s.message());
    else
      Fail(res, s);
    return false;
  };

  http.Get(R"(/api/streams/([^/]+))", [resolve](const httplib::Request& req, httplib::Response& res) {
    std::string path;
    const std::string name = req.matches[1];
    if (!resolve(name, res, path)) return;
    StreamRecord record;
    Status s = LoadStreamFile(path, record);
    if (!s.ok()) return Fail(res, s);
    Reply(res, 200, StreamView(name, record));
  });

  http.Get("/api/components", [](const httplib::Request&, httplib::Response& res) {
    std::string store;
    std::vector<hostsdk::DefPropEntry> entries;
    Status s = StorePath(store);
    if (s.ok()) s = hostsdk::ListDefPropObjects(store, &entries);
    if (!s.ok()) return Fail(res, s);
    json list = json::array();
    for (const auto& e : entries)
      if (!e.component.empty()) list.push_back({{"component", e.component}, {"phase", hostsdk::PhaseCaseName(e.phase)}});
    Reply(res, 200, {{"store", store}, {"components", std::move(list)}});
  });

  // An edit, or a conversion, on an edit thread of its own; the answer is its
  // first event.
  auto start = [this](const ServedEditRequest& edit, httplib::Response& res) {
    ServedEditContext context{&module_, &settings_, config_.lockWait};
    std::shared_ptr<EditJob> job = jobs_.Start(RandomToken(16), [context, edit](EditJob& self) {
      JobEvent done = RunServedEdit(context, edit, [&self](const std::string& text, unsigned type) {
        return self.Ask(text, type);
      });
      self.Finish(done.status, std::move(done.body));
    });
    if (!job) return Reply(res, 503, FailureJson(Status::Busy("the server is stopping, or runs as many edits as it may")));
    JobEvent event = jobs_.Wait(*job);
    Reply(res, event.status, event.body);
  };

  http.Post(R"(/api/streams/([^/]+)/edit)", [resolve, start](const httplib::Request& req, httplib::Response& res) {
    ServedEditRequest edit;
    edit.name = req.matches[1];
    if (!resolve(edit.name, res, edit.path)) return;
    json body;
    if (!ParseBody(req, res, body)) return;
    std::optional<std::string> slot, value, version;
    if (!TextMember(body, "slot", slot, res) || !TextMember(body, "value", value, res) ||
        !TextMember(body, "units", edit.units, res) || !TextMember(body, "version", version, res))
      return;
    if (!slot || !value) return Refuse(res, 400, "an edit needs \"slot\" and \"value\"");
    edit.slot = *slot;
    edit.value = *value;
    edit.version = version.value_or("");
    auto trace = body.find("trace");
    edit.trace = trace != body.end() && trace->is_boolean() && trace->get<bool>();
    auto raw = body.find("raw");
    if (raw != body.end() && !raw->is_boolean()) return Refuse(res, 400, "\"raw\" must be true or false");
    edit.raw = raw != body.end() && raw->get<bool>();
    start(edit, res);
  });

  http.Post(R"(/api/streams/([^/]+)/convert)", [resolve, start](const httplib::Request& req, httplib::Response& res) {
    ServedEditRequest convert;
    convert.convert = true;
    convert.name = req.matches[1];
    if (!resolve(convert.name, res, convert.path)) return;
    json body;
    if (!ParseBody(req, res, body)) return;
    std::optional<std::string> slot, version;
    if (!TextMember(body, "slot", slot, res) || !TextMember(body, "units", convert.units, res) ||
        !TextMember(body, "version", version, res))
      return;
    if (!slot || !convert.units) return Refuse(res, 400, "a conversion needs \"slot\" and \"units\"");
    convert.slot = *slot;
    convert.version = version.value_or("");
    start(convert, res);
  });

  auto findJob = [this](const httplib::Request& req, httplib::Response& res) {
    std::shared_ptr<EditJob> job = jobs_.Find(req.matches[1]);
    if (!job) Fail(res, Status::NotFound("no such edit (it ended, and its outcome was fetched or has expired)"));
    return job;
  };

  // ?seen=N: box N is already shown, wait for what comes after it.
  http.Get(R"(/api/edits/([0-9a-f]+))", [this, findJob](const httplib::Request& req, httplib::Response& res) {
    std::shared_ptr<EditJob> job = findJob(req, res);
    if (!job) return;
    uint64_t seen = 0;
    const std::string seenText = req.get_param_value("seen");
    if (!seenText.empty()) {
      char* end = nullptr;
      errno = 0;
      seen = std::strtoull(seenText.c_str(), &end, 10);
      if (errno || *end || seenText[0] == '-') return Refuse(res, 400, "\"seen\" must be a box id");
    }
    JobEvent event = jobs_.Wait(*job, seen);
    Reply(res, event.status, event.body);
  });

  http.Post(R"(/api/edits/([0-9a-f]+)/answer)", [this, findJob](const httplib::Request& req, httplib::Response& res) {
    std::shared_ptr<EditJob> job = findJob(req, res);
    if (!job) return;
    json body;
    if (!ParseBody(req, res, body)) return;
    auto box = body.find("box");
    auto answer = body.find("answer");
    if (box == body.end() || !box->is_number_unsigned() || answer == body.end() || !answer->is_string())
      return Refuse(res, 400, "an answer needs \"box\" (its id) and \"answer\" (\"yes\", \"no\" or \"ok\")");
    const std::string a = answer->get<std::string>();
    const int code = a == "yes" ? IDYES : a == "no" ? IDNO : a == "ok" ? IDOK : 0;
    if (!code) return Refuse(res, 400, "\"answer\" must be \"yes\", \"no\" or \"ok\"");
    if (!job->Answer(box->get<uint64_t>(), code))
      return Refuse(res, 409, "that box is not waiting, or not for that answer");
    JobEvent event = jobs_.Wait(*job);
    Reply(res, event.status, event.body);
  });

  http.Post(R"(/api/edits/([0-9a-f]+)/leave)", [findJob](const httplib::Request& req, httplib::Response& res) {
    std::shared_ptr<EditJob> job = findJob(req, res);
    if (!job) return;
    job->Abandon();
    Reply(res, 200, {{"edit", job->id()}, {"left", true}});
  });

  // Anything else: a JSON 404 (the secret has been checked).
  for (const char* pattern : {".*"}) {
    http.Get(pattern, [](const httplib::Request&, httplib::Response& res) { Refuse(res, 404, "no such page or endpoint"); });
    http.Post(pattern, [](const httplib::Request&, httplib::Response& res) { Refuse(res, 404, "no such endpoint"); });
  }
}

}  // namespace tolvik_host
