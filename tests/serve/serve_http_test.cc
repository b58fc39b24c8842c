// tolvik-host serve over HTTP, as a script or a hostile page would speak to
// it: every refusal of a bad request, the edit outcome against the command
// line's, message boxes answered (and not answered) through the API, and a
// server left running while the command line edits the same folder.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/host_process.h"
#include "support/serve_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tolvik_test::Answer;
using tolvik_test::RunHost;
using tolvik_test::ServeProcess;

const char kStream[] = "sample-stream.json";
// Spells out the name in kStream a second time, so a change to one must be made in the other.
const char kEdit[] = "/api/streams/sample-stream.json/edit";
// Compared whole, down to the double space before "Do", both with the box as the page receives it
// and with the message kept in the outcome.
const char kBaseStreamQuestion[] =
    "It is not recommended to change the base stream slot.  Do you wish to continue with this change?";

using tolvik_test::ReadFile;

// Gives a test its own temporary folder holding a fresh copy of the sample stream. The server is
// not started here: the test calls Serve() itself, so that it can first put more files in the
// folder and choose the server's options.
class ServeTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::copy_file(TOLVIK_SAMPLE_STREAM, P(kStream)); }
  // Checks the ending as well as the test: a server that still has a pid must stop with 0. A test
  // that started none is left alone.
  void TearDown() override {
    if (server_.pid() > 0) {
      EXPECT_EQ(server_.Stop(), 0);
    }
  }

  // Returns nothing because ASSERT_TRUE can only be used in a function returning void. What the
  // server printed goes into the failure message.
  void Serve(const std::vector<std::string>& extra = {}) {
    ASSERT_TRUE(server_.Start(TOLVIK_HOST_PATH, dir_, extra)) << server_.printed();
  }
  std::string P(const std::string& name) const { return dir_ + "/" + name; }

  // Asks the server afresh at every call, so comparing two results tells whether the stream
  // changed between them.
  std::string Version(const std::string& name = kStream) {
    Answer a = server_.Get("/api/streams/" + name, {{"X-Tolvik-Key", server_.key()}});
    EXPECT_EQ(a.status, 200) << a.body;
    return a.json.value("version", "");
  }
  // Sends the edit once and returns the first answer, which may be "done", "box", "running" or a
  // refusal. Without a "version" in the body the edit is not tied to what the caller last saw.
  Answer Edit(const json& body, const std::string& name = kStream) {
    return server_.Post("/api/streams/" + name + "/edit", body.dump(), server_.PageHeaders());
  }
  // Polls an edit that is still running until it is done or shows a box.
  Answer Follow(Answer a) {
    // The status is tested before the state, so a refusal is handed back untouched. After 1000
    // rounds the last answer is returned even if it still says "running"; callers therefore check
    // the state themselves.
    for (int i = 0; i < 1000 && a.status == 200 && a.json["state"] == "running"; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(a.json.value("retry_after_ms", 0)));
      a = server_.Get("/api/edits/" + a.json["edit"].get<std::string>(), {{"X-Tolvik-Key", server_.key()}});
    }
    return a;
  }
  // Takes the whole "box" answer because both ids are needed: the edit's goes into the path, the
  // box's into the body. The answer is written in lower case ("yes"), while the button and the
  // outcome say "Yes".
  Answer AnswerBox(const json& event, const std::string& answer) {
    return server_.Post("/api/edits/" + event["edit"].get<std::string>() + "/answer",
                        json{{"box", event["box"]["id"]}, {"answer", answer}}.dump(), server_.PageHeaders());
  }

  // Must stay above dir_, which is initialised from it, and above server_: members are destroyed
  // in reverse order, so the folder outlives the server object.
  tolvik_test::TempDir scratch_;
  const std::string& dir_ = scratch_.path();
  ServeProcess server_;
};

// Runs a table of requests, each with the status it must get, against one running server, then
// compares the files with their bytes from before. Every refusal must be a JSON object with an
// "error".
TEST_F(ServeTest, RefusesEveryBadRequestWithAJsonErrorAndChangesNothing) {
  fs::create_directory(dir_ + "/elsewhere");
  { std::ofstream(dir_ + "/elsewhere/outside.json") << ReadFile(P(kStream)); }
  // The link has an acceptable name, and its target is a real stream in a subfolder of the served
  // folder. Even that counts as leading out: reading and editing through it both give 403.
  fs::create_symlink(dir_ + "/elsewhere/outside.json", P("link-out.json"));
  // A directory whose name ends in .json, so that the name alone cannot be the reason for the
  // refusal.
  fs::create_directory(P("folder.json"));
  { std::ofstream(P("notes.txt")) << "not a stream"; }
  Serve();
  // Serves for both files at the end, since outside.json was written from the same bytes.
  const std::string before = ReadFile(P(kStream));
  const std::string key = server_.key();
  const std::string origin = server_.origin();
  const json edit = {{"slot", "DESCRIPTION"}, {"value", "changed"}};

  // One request and its expected status. The path is sent as written, percent signs included, and
  // headers is the full set that the case adds, so a missing key or Origin is simply not listed.
  struct Case {
    const char* what;
    const char* method;
    std::string path;
    httplib::Headers headers;
    std::string body;
    int status;
  };
  // The rows differ from a good request in one respect, so the status points at one check. A
  // missing key gives 401 even with the right Origin; the right key without an Origin gives 403.
  // The wrong key is as long as the real one, so its length does not give it away. A value of
  // 17000 bytes is over 16384 and gives 400, while a body of 100000 bytes gives 413. The value
  // with a NUL needs its explicit length 3, or it would end after "a".
  const std::vector<Case> cases = {
      {"foreign Host (DNS rebinding)", "GET", "/api/streams", {{"X-Tolvik-Key", key}, {"Host", "attacker.example:80"}}, "", 403},
      {"foreign Host on an edit", "POST", kEdit, {{"X-Tolvik-Key", key}, {"Origin", origin}, {"Host", "attacker.example"}}, edit.dump(), 403},
      {"no secret", "GET", "/api/streams", {}, "", 401},
      {"wrong secret", "GET", "/api/streams", {{"X-Tolvik-Key", std::string(key.size(), '0')}}, "", 401},
      {"secret as a prefix", "GET", "/api/streams", {{"X-Tolvik-Key", key.substr(0, 10)}}, "", 401},
      {"edit without secret", "POST", kEdit, {{"Origin", origin}}, edit.dump(), 401},
      {"edit without Origin", "POST", kEdit, {{"X-Tolvik-Key", key}}, edit.dump(), 403},
      {"edit from another origin", "POST", kEdit, {{"X-Tolvik-Key", key}, {"Origin", "http://attacker.example"}}, edit.dump(), 403},
      {"dot-dot", "GET", "/api/streams/..%2F..%2Fetc%2Fpasswd", {{"X-Tolvik-Key", key}}, "", 404},
      {"dot-dot name", "GET", "/api/streams/..", {{"X-Tolvik-Key", key}}, "", 400},
      {"absolute path", "GET", "/api/streams/%2Fetc%2Fpasswd", {{"X-Tolvik-Key", key}}, "", 404},
      {"link leading out", "GET", "/api/streams/link-out.json", {{"X-Tolvik-Key", key}}, "", 403},
      {"edit through a link leading out", "POST", "/api/streams/link-out.json/edit", server_.PageHeaders(), edit.dump(), 403},
      {"hidden file", "GET", "/api/streams/.tolvik-serve.json", {{"X-Tolvik-Key", key}}, "", 400},
      {"not a .json name", "GET", "/api/streams/notes.txt", {{"X-Tolvik-Key", key}}, "", 400},
      {"a directory", "GET", "/api/streams/folder.json", {{"X-Tolvik-Key", key}}, "", 400},
      {"NUL in the name", "GET", "/api/streams/a%00.json", {{"X-Tolvik-Key", key}}, "", 400},
      {"no such stream", "GET", "/api/streams/missing.json", {{"X-Tolvik-Key", key}}, "", 404},
      {"no such endpoint", "GET", "/api/nothing", {{"X-Tolvik-Key", key}}, "", 404},
      {"body not JSON", "POST", kEdit, server_.PageHeaders(), "{not json", 400},
      {"body not an object", "POST", kEdit, server_.PageHeaders(), "[1,2]", 400},
      {"body not UTF-8", "POST", kEdit, server_.PageHeaders(), "{\"slot\":\"DESCRIPTION\",\"value\":\"\xff\"}", 400},
      {"no slot", "POST", kEdit, server_.PageHeaders(), json{{"value", "1"}}.dump(), 400},
      {"value neither a string nor a number", "POST", kEdit, server_.PageHeaders(), json{{"slot", "DESCRIPTION"}, {"value", true}}.dump(), 400},
      {"NUL in the value", "POST", kEdit, server_.PageHeaders(), json{{"slot", "DESCRIPTION"}, {"value", std::string("a\0b", 3)}}.dump(), 400},
      {"value over 16 KiB", "POST", kEdit, server_.PageHeaders(), json{{"slot", "DESCRIPTION"}, {"value", std::string(17000, 'x')}}.dump(), 400},
      {"body over the limit", "POST", kEdit, server_.PageHeaders(), std::string(100000, ' '), 413},
      {"unknown slot", "POST", kEdit, server_.PageHeaders(), json{{"slot", "TEMPERATUR"}, {"value", "1"}}.dump(), 422},
      {"stale version", "POST", kEdit, server_.PageHeaders(), json{{"slot", "DESCRIPTION"}, {"value", "x"}, {"version", "0000000000000000"}}.dump(), 409},
      {"unknown edit", "GET", "/api/edits/0123456789abcdef", {{"X-Tolvik-Key", key}}, "", 404},
      {"answer to an unknown edit", "POST", "/api/edits/0123456789abcdef/answer", server_.PageHeaders(), json{{"box", 1}, {"answer", "yes"}}.dump(), 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Whatever is not "GET" is sent as a POST, so a row with another method would need a branch
    // here.
    Answer a = std::string(c.method) == "GET" ? server_.Get(c.path, c.headers) : server_.Post(c.path, c.body, c.headers);
    EXPECT_EQ(a.status, c.status) << a.body;
    ASSERT_TRUE(a.json.is_object()) << a.body;
    EXPECT_TRUE(a.json.contains("error")) << a.body;
  }
  // Compared once after the loop: a single row that wrote to either file would show here, though
  // not which row it was.
  EXPECT_EQ(ReadFile(P(kStream)), before);
  EXPECT_EQ(ReadFile(dir_ + "/elsewhere/outside.json"), before);

  // The page itself without the secret: only a page saying so.
  Answer page = server_.Get("/");
  EXPECT_EQ(page.status, 401);
  EXPECT_NE(page.body.find("Open the address that tolvik-host printed"), std::string::npos);
  // The closing quote is part of the search: it is the tail of id="datasheet", which the page with
  // the key must contain below.
  EXPECT_EQ(page.body.find("datasheet\""), std::string::npos);
  // With it, the datasheet, which may run no script but its own.
  Answer sheet = server_.Get("/?key=" + key);
  EXPECT_EQ(sheet.status, 200);
  EXPECT_NE(sheet.body.find("id=\"datasheet\""), std::string::npos);

  // The server is still serving.
  EXPECT_EQ(server_.Get("/api/streams", {{"X-Tolvik-Key", key}}).status, 200);
}

// Raw bytes on a connection of their own; the server may answer or close.
std::string SendRaw(int port, const std::string& bytes) {
  // The result is empty when the connection fails or the server closes without a word, so a caller
  // cannot tell these two apart from the text alone.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  // Port and address go into the structure in network byte order, hence htons and htonl.
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    (void)!write(fd, bytes.data(), bytes.size());
    // Closes the sending half only. The server sees the end of the input, so a request that
    // promises more bytes than it sends does not keep it waiting for them, and its answer can
    // still be read.
    shutdown(fd, SHUT_WR);
    // Ten seconds for each read, not for the whole answer. When the limit passes, read returns -1
    // and the loop ends just as it does at the end of the stream.
    timeval limit = {10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char buffer[4096];
    // Signed, because read reports a failure as -1; as an unsigned number that would pass the test
    // for more than 0.
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) answer.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return answer;
}

// Sends broken requests byte by byte as written, which an HTTP client library would not do.
// Afterwards the stream must be unchanged and an ordinary request must still be answered.
TEST_F(ServeTest, MalformedRequestsNeverBringTheServerDown) {
  Serve();
  const int port = std::stoi(server_.origin().substr(server_.origin().rfind(':') + 1));
  const std::string host = "Host: " + server_.origin().substr(7) + "\r\n";
  // Holds the Origin line as well as the key, so the edits below are not turned away for lacking
  // either.
  const std::string key = "X-Tolvik-Key: " + server_.key() + "\r\nOrigin: " + server_.origin() + "\r\n";
  // The first entry starts with a NUL, so its length must be given: 3 odd bytes, 7 of "garbage"
  // and 4 of line ends make 14. Without the length the string would be empty. The entry with
  // Content-Length 1000 sends 7 bytes of body.
  const std::vector<std::string> requests = {
      std::string("\0\xff\x01garbage\r\n\r\n", 14),
      "GET / HTTP/9.9\r\n\r\n",
      "BREW /api/streams HTTP/1.1\r\n" + host + key + "\r\n",
      "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\n" + host + "\r\n",
      "GET /api/streams HTTP/1.1\r\n" + host + "X-Big: " + std::string(20000, 'b') + "\r\n\r\n",
      "POST /api/streams/sample-stream.json/edit HTTP/1.1\r\n" + host + key + "Content-Length: 1000\r\n\r\n{\"slot\"",
      "POST /api/streams/sample-stream.json/edit HTTP/1.1\r\n" + host + key + "Content-Length: -5\r\n\r\n",
      "POST /api/streams/sample-stream.json/edit HTTP/1.1\r\n" + host + key + "Transfer-Encoding: chunked\r\n\r\nzz\r\n",
  };
  const std::string before = ReadFile(P(kStream));
  for (const std::string& request : requests) {
    std::string answer = SendRaw(port, request);
    if (!answer.empty()) {
      // rfind with position 0 looks at the start of the answer only. Closing without an answer is
      // accepted, but any answer must be a 4xx: neither a success nor a server error passes.
      EXPECT_EQ(answer.rfind("HTTP/1.1 4", 0), 0u) << answer.substr(0, 200);
    }
  }
  EXPECT_EQ(ReadFile(P(kStream)), before);
  EXPECT_EQ(server_.Get("/api/streams", {{"X-Tolvik-Key", server_.key()}}).status, 200);
}

// Makes the same edit on two equal files, one through the server and one through the command line,
// and compares both the outcomes and the saved bytes.
TEST_F(ServeTest, AnswersAnEditWithTheSameOutcomeAsTheCommandLine) {
  // Copied before either edit, since the files are compared byte for byte at the end.
  fs::copy_file(P(kStream), P("copy.json"));
  Serve();
  Answer a = Edit({{"slot", "PRIMARY FLUID COMPONENT"}, {"value", "WATER"}, {"version", Version()}, {"trace", true}});
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.json["state"], "done");
  tolvik_test::HostRun cli = RunHost({"--json", "--trace", "set", P("copy.json"), "PRIMARY FLUID COMPONENT", "WATER"});
  ASSERT_EQ(cli.status, 0) << cli.err;
  json expected = json::parse(cli.out);
  json outcome = a.json["outcome"];
  // The two edits work on different files, so this field is checked by itself and then removed
  // from both sides before the comparison.
  EXPECT_EQ(outcome["file"], P(kStream));
  outcome.erase("file");
  expected.erase("file");
  // Each edit's own entry in the history.
  EXPECT_EQ(outcome["history_entry"].get<std::string>().size(), 16u);
  outcome.erase("history_entry");
  expected.erase("history_entry");
  EXPECT_EQ(outcome, expected);
  EXPECT_FALSE(outcome["trace"].empty());
  // Saved as the command line saves it, and the new version is the file's.
  EXPECT_EQ(ReadFile(P(kStream)), ReadFile(P("copy.json")));
  // The version in the edit's answer must equal the one a new read gives, so a page can send its
  // next edit without loading the stream again.
  EXPECT_EQ(a.json["version"], Version());
}

TEST_F(ServeTest, AnEditsNotesAndTheStreamsStatusAreThoseOfTheCommandLine) {
  Serve();
  // A component that the store lacks: the outcome's notes say so, and the
  // stream's answer carries the status that show gives.
  Answer a = Edit({{"slot", "PRIMARY FLUID COMPONENT"}, {"value", "WATERR"}});
  // An unknown component is not refused: the edit succeeds with 200, and the doubt is told in the
  // notes and in the status.
  ASSERT_EQ(a.status, 200) << a.body;
  const json notes = a.json["outcome"]["notes"];
  ASSERT_FALSE(notes.empty()) << a.body;
  EXPECT_EQ(notes[0]["kind"], "no-set");
  EXPECT_NE(notes[0]["text"].get<std::string>().find("has no set \"WATERR - Default\"; the closest components: WATER"),
            std::string::npos)
      << notes[0];
  Answer stream = server_.Get("/api/streams/" + std::string(kStream), {{"X-Tolvik-Key", server_.key()}});
  ASSERT_EQ(stream.status, 200) << stream.body;
  tolvik_test::HostRun show = RunHost({"--json", "show", P(kStream)});
  ASSERT_EQ(show.status, 0) << show.err;
  // The whole status object is compared, so a field that only one of the two ways reports fails
  // the test.
  EXPECT_EQ(stream.json["status"], json::parse(show.out)["status"]);
  EXPECT_EQ(stream.json["status"]["component"]["in_store"], false);
}

TEST_F(ServeTest, MessageBoxesAreAnsweredThroughTheApiOrAsTheHostWouldWithoutAnAnswer) {
  // Keeps the row that waits for the timeout short. The other rows must be done before it runs
  // out, or they would report "timeout" instead of "page" or "page-gone".
  Serve({"--box-timeout", "1"});
  // One way for a box to end. leave is looked at only when answer is empty; stored is the slot's
  // value afterwards and answeredBy the source named in the outcome.
  struct Case {
    const char* what;
    std::string answer;  // "" for none
    bool leave;
    std::string stored;
    std::string answeredBy;
  };
  // The edit is saved in every row; the answer decides its form. Yes stores "$S-7", while No,
  // silence and a page that left all store "S-7". The rows share one file, so each starts from
  // what the one before stored.
  const std::vector<Case> cases = {
      {"Yes", "yes", false, "$S-7", "page"},
      {"No", "no", false, "S-7", "page"},
      {"no answer in time", "", false, "S-7", "timeout"},
      {"the page left", "", true, "S-7", "page-gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Answer a = Edit({{"slot", "BASE STREAM"}, {"value", "S-7"}});
    ASSERT_EQ(a.status, 200) << a.body;
    ASSERT_EQ(a.json["state"], "box") << a.body;
    EXPECT_EQ(a.json["box"]["text"], kBaseStreamQuestion);
    EXPECT_EQ(a.json["box"]["buttons"], json({"Yes", "No"}));
    // A wrong kind of answer is refused and the box keeps waiting.
    if (!c.answer.empty()) {
      // "ok" is not one of this box's two buttons. The real answer sent next must still be taken,
      // which shows that the refusal did not use up the box.
      EXPECT_EQ(AnswerBox(a.json, "ok").status, 409);
    }
    Answer done;
    if (!c.answer.empty()) {
      done = AnswerBox(a.json, c.answer);
    } else if (c.leave) {
      EXPECT_EQ(server_.Post("/api/edits/" + a.json["edit"].get<std::string>() + "/leave", "", server_.PageHeaders()).status, 200);
      // The edit ends once the worker has seen the page go: wait past the box.
      done = server_.Get("/api/edits/" + a.json["edit"].get<std::string>() + "?seen=" + a.json["box"]["id"].dump(),
                         {{"X-Tolvik-Key", server_.key()}});
    } else {
      // Says that box 1 has been seen, so the request is answered with what follows it: here the
      // end of the edit, once the box has timed out.
      done = server_.Get("/api/edits/" + a.json["edit"].get<std::string>() + "?seen=1", {{"X-Tolvik-Key", server_.key()}});
    }
    ASSERT_EQ(done.status, 200) << done.body;
    ASSERT_EQ(done.json["state"], "done") << done.body;
    const json& message = done.json["outcome"]["messages"][0];
    EXPECT_EQ(message["text"], kBaseStreamQuestion);
    EXPECT_EQ(message["answered_by"], c.answeredBy);
    // Silence and leaving count as "No", so only the first row expects "Yes".
    EXPECT_EQ(message["answer"], c.answer == "yes" ? "Yes" : "No");
    EXPECT_EQ(json::parse(ReadFile(P(kStream)))["slots"][0]["value"], c.stored);
  }
}

TEST_F(ServeTest, MoreWaitingBoxesThanWorkersStillGetTheirAnswers) {
  // Four workers, ten streams each with a question waiting, and the pages
  // keeping requests open on them: every answer still gets through.
  const int kStreams = 10;
  // Each question gets a stream of its own, because a second edit of a stream whose question is
  // waiting would be refused.
  for (int i = 0; i < kStreams; ++i) fs::copy_file(P(kStream), P("s" + std::to_string(i) + ".json"));
  Serve({"--workers", "4"});
  std::vector<json> boxes;
  for (int i = 0; i < kStreams; ++i) {
    Answer a = Edit({{"slot", "BASE STREAM"}, {"value", "S-" + std::to_string(i)}}, "s" + std::to_string(i) + ".json");
    // A failed ASSERT returns from the test at once. That is fine here, before the threads start;
    // between their start and their join it would destroy joinable threads, which ends the whole
    // program.
    ASSERT_EQ(a.json["state"], "box") << a.body;
    boxes.push_back(a.json);
  }
  std::vector<std::thread> pollers;
  for (const json& box : boxes)
    pollers.emplace_back([this, box] {
      // A client for each thread, so that the ten requests can be open side by side. Their results
      // are not looked at: they are there to keep the server busy.
      httplib::Client client(server_.origin());
      client.set_read_timeout(60, 0);
      client.Get(("/api/edits/" + box["edit"].get<std::string>() + "?seen=1").c_str(), {{"X-Tolvik-Key", server_.key()}});
    });
  std::vector<Answer> answered;
  // The answers are sent one after another from this thread while the pollers hold their requests.
  // An answer may come back as "running", so each is followed to its end.
  for (int i = 0; i < kStreams; ++i) answered.push_back(Follow(AnswerBox(boxes[i], "yes")));
  // Joined before the checks, when every box has had its answer and the pollers' requests have
  // something to return.
  for (std::thread& t : pollers) t.join();
  for (const Answer& done : answered) {
    EXPECT_EQ(done.status, 200) << done.body;
    EXPECT_EQ(done.json["state"], "done") << done.body;
  }
  // Stream i was given its own number, so answers that reached the wrong edit would show: s3.json
  // must hold "$S-3".
  for (int i = 0; i < kStreams; ++i)
    EXPECT_EQ(json::parse(ReadFile(P("s" + std::to_string(i) + ".json")))["slots"][0]["value"],
              "$S-" + std::to_string(i));
}

TEST_F(ServeTest, AnotherEditOfAStreamWhoseQuestionWaitsIsRefusedAfterTheWait) {
  // Shortens how long the second edit waits for the stream before it is refused.
  Serve({"--lock-wait", "0.5"});
  Answer first = Edit({{"slot", "BASE STREAM"}, {"value", "S-7"}});
  ASSERT_EQ(first.json["state"], "box");
  Answer second = Edit({{"slot", "DESCRIPTION"}, {"value", "from another tab"}});
  EXPECT_EQ(second.status, 409) << second.body;
  EXPECT_NE(second.json.value("error", "").find("a question is waiting in the page"), std::string::npos) << second.body;
  // The refused edit must not have disturbed the question: it can still be answered, and the same
  // second edit then succeeds.
  EXPECT_EQ(AnswerBox(first.json, "yes").json["state"], "done");
  EXPECT_EQ(Edit({{"slot", "DESCRIPTION"}, {"value", "from another tab"}}).status, 200);
}

// The same clash as between two tabs, but with another process: the command line must notice the
// question that the server holds open and name it in its error.
TEST_F(ServeTest, ACommandLineSetWhileAQuestionWaitsInThePageIsRefusedAfterItsWait) {
  Serve();
  Answer box = Edit({{"slot", "BASE STREAM"}, {"value", "S-7"}});
  ASSERT_EQ(box.json["state"], "box") << box.body;
  const std::string before = ReadFile(P(kStream));
  tolvik_test::HostRunOptions wait;
  // The wait is set through the environment of the command, not of the server, as it is the
  // command that waits here.
  wait.env = {"TOLVIK_LOCK_WAIT=0.3"};
  tolvik_test::HostRun cli = RunHost({"set", P(kStream), "DESCRIPTION", "from the command line"}, wait);
  EXPECT_EQ(cli.status, 2);
  EXPECT_NE(cli.err.find("another program is editing it (a question is waiting in the page"), std::string::npos)
      << cli.err;
  EXPECT_EQ(ReadFile(P(kStream)), before);
  // Once the page has answered, the command line gets through.
  EXPECT_EQ(AnswerBox(box.json, "yes").json["state"], "done");
  cli = RunHost({"set", P(kStream), "DESCRIPTION", "from the command line"}, wait);
  EXPECT_EQ(cli.status, 0) << cli.err;
  // The page's answer must have survived the command line's later save of the same file.
  EXPECT_EQ(json::parse(ReadFile(P(kStream)))["slots"][0]["value"], "$S-7");
}

TEST_F(ServeTest, ServerAndCommandLineShareTheFolderAndStaleEditsAreRefused) {
  Serve();
  // Taken before the command line's edit, so it is out of date by the time the page uses it.
  const std::string loaded = Version();
  // The command line edits while the server runs.
  tolvik_test::HostRun cli = RunHost({"set", P(kStream), "LIQUID MASS FLOW", "120"});
  ASSERT_EQ(cli.status, 0) << cli.err;
  // The page's edit on what it loaded is refused, with the current stream.
  Answer stale = Edit({{"slot", "VAPOR MASS FLOW"}, {"value", "30"}, {"version", loaded}});
  EXPECT_EQ(stale.status, 409) << stale.body;
  EXPECT_EQ(stale.json["conflict"], true);
  // A slot's value is its number, a line break and its units: "120\nlb/h". The refusal carries the
  // stream with the new number, so the page can show it without another request.
  EXPECT_EQ(stale.json["stream"]["slots"][6]["value"], "120\nlb/h");
  // Only units and no number: the refused 30 did not reach the file.
  EXPECT_EQ(json::parse(ReadFile(P(kStream)))["slots"][7]["value"], "\nlb/h");
  // On the current version it goes through, and the command line sees it.
  Answer fresh = Edit({{"slot", "VAPOR MASS FLOW"}, {"value", "30"}, {"version", stale.json["stream"]["version"]}});
  ASSERT_EQ(fresh.status, 200) << fresh.body;
  tolvik_test::HostRun show = RunHost({"--json", "show", P(kStream)});
  json shown = json::parse(show.out);
  // Slot 5 is the total, which follows its parts: 120 liquid and 30 vapor make 150. The 5 of solid
  // added below makes it 155, and the server must give that although another process wrote it.
  EXPECT_EQ(shown["slots"][5]["value"], "150.000000\nlb/h");
  // A second command-line edit right after the server's save.
  ASSERT_EQ(RunHost({"set", P(kStream), "SOLID MASS FLOW", "5"}).status, 0);
  EXPECT_EQ(json::parse(server_.Get("/api/streams/sample-stream.json", {{"X-Tolvik-Key", server_.key()}}).body)
                ["slots"][5]["value"],
            "155.000000\nlb/h");
}

// The value of slot in the stream file at path.
std::string ValueIn(const std::string& path, const std::string& slot) {
  // Reads the file itself rather than asking the server, so it shows what was really saved. The
  // text for a missing slot matches no value that the tests expect.
  const json doc = json::parse(ReadFile(path));
  for (const json& s : doc["slots"])
    if (s["name"] == slot) return s["value"];
  return "<no slot>";
}

// Each row is tried twice. First it must be refused with 422 and the command line's message,
// leaving the file as it was; then the same edit with "raw" set to true must store the text as
// typed.
TEST_F(ServeTest, RefusesTypedTextsAsTheCommandLineDoesAndStoresThemRaw) {
  Serve();
  struct Case {
    json edit;
    std::string raw;  // what "raw": true stores
  };
  // The raw text is the value, a line break and the units. Units in the edit replace the slot's
  // own; without them the slot's stay, so "1500 kg/h" becomes "1500 kg/h\nlb/h". Empty units are
  // still units given, so "25" is stored as "25\n".
  const std::vector<Case> cases = {
      {{{"slot", "PRESSURE"}, {"value", "5"}, {"units", "psigg"}}, "5\npsigg"},
      {{{"slot", "PRESSURE"}, {"value", "5"}, {"units", "furlongs"}}, "5\nfurlongs"},
      {{{"slot", "TEMPERATURE"}, {"value", "abc"}}, "abc\nF"},
      {{{"slot", "TEMPERATURE"}, {"value", "1,5"}}, "1,5\nF"},
      {{{"slot", "VAPOR MASS FLOW"}, {"value", "1,500"}}, "1,500\nlb/h"},
      {{{"slot", "VAPOR MASS FLOW"}, {"value", "1500 kg/h"}}, "1500 kg/h\nlb/h"},
      {{{"slot", "TEMPERATURE"}, {"value", "25"}, {"units", ""}}, "25\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edit.dump());
    // The row before ended by storing its raw text, so the sample is put back first.
    fs::remove(P(kStream));
    fs::copy_file(TOLVIK_SAMPLE_STREAM, P(kStream));
    const std::string before = ReadFile(P(kStream));
    Answer a = Edit(c.edit);
    EXPECT_EQ(a.status, 422) << a.body;
    EXPECT_EQ(ReadFile(P(kStream)), before);
    EXPECT_FALSE(a.json.contains("outcome")) << a.body;  // no hook ran
    // The command line's message, but for the form of the entry that was meant.
    std::vector<std::string> args = {"set", P(kStream), c.edit["slot"], c.edit["value"]};
    // Tests whether units were given, not whether they are empty, so the row with "" hands the
    // command line an empty argument too.
    if (c.edit.contains("units")) args.push_back(c.edit["units"]);
    const tolvik_test::HostRun cli = RunHost(args);
    EXPECT_EQ(cli.status, 2);
    const std::string error = a.json.value("error", "");
    // Present when the typed text held both number and units: "1500 kg/h" was meant as value
    // "1500" and units "kg/h".
    if (a.json.contains("meant")) {
      EXPECT_EQ(a.json["meant"], json({{"slot", "VAPOR MASS FLOW"}, {"value", "1500"}, {"units", "kg/h"}}));
      const std::string apart = "give the number and the units apart: ";
      ASSERT_NE(error.find(apart), std::string::npos) << error;
      // What follows the marker in the message is itself JSON and must be the same entry as
      // "meant", so the text and the field cannot drift apart.
      EXPECT_EQ(json::parse(error.substr(error.find(apart) + apart.size())), a.json["meant"]);
      // Compared up to and including the marker, since after it the command line writes the entry
      // in its own form.
      EXPECT_EQ(cli.err.rfind("tolvik-host: " + error.substr(0, error.find(apart) + apart.size()), 0), 0u) << cli.err;
    } else {
      EXPECT_EQ(cli.err, "tolvik-host: " + error + "\n");
    }
    EXPECT_EQ(ReadFile(P(kStream)), before);

    json raw = c.edit;
    raw["raw"] = true;
    Answer stored = Follow(Edit(raw));
    ASSERT_EQ(stored.status, 200) << stored.body;
    EXPECT_EQ(stored.json["state"], "done");
    EXPECT_EQ(stored.json["outcome"]["edit"]["after"]["value"], c.raw);
    EXPECT_EQ(ValueIn(P(kStream), c.edit["slot"]), c.raw);
  }
  // "raw" must be a real boolean. A string is a malformed request, hence 400 and not the 422 that
  // the text "abc" would get.
  Answer odd = Edit({{"slot", "TEMPERATURE"}, {"value", "abc"}, {"raw", "yes"}});
  EXPECT_EQ(odd.status, 400) << odd.body;
}

TEST_F(ServeTest, ConvertsUnitsAsTheCommandLineDoes) {
  // The order matters: copy.json is copied from the stream after its edits and then gets the same
  // two again, so both files hold equal values before the conversions are compared.
  for (const std::string name : {kStream, "copy.json"}) {
    if (name != kStream) fs::copy_file(P(kStream), P(name));
    ASSERT_EQ(RunHost({"set", P(name), "TEMPERATURE", "77"}).status, 0);
    ASSERT_EQ(RunHost({"set", P(name), "LIQUID MASS FLOW", "500"}).status, 0);  // the total follows
  }
  Serve();
  // Does not follow a running conversion; the checks below expect the first answer to be final.
  const auto convert = [this](const json& body) {
    return server_.Post("/api/streams/sample-stream.json/convert", body.dump(), server_.PageHeaders());
  };
  Answer a = convert({{"slot", "LIQUID MASS FLOW"}, {"units", "kg/h"}, {"version", Version()}});
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.json["state"], "done");
  const tolvik_test::HostRun cli = RunHost({"--json", "convert", P("copy.json"), "LIQUID MASS FLOW", "kg/h"});
  ASSERT_EQ(cli.status, 0) << cli.err;
  json outcome = a.json["outcome"];
  json expected = json::parse(cli.out);
  outcome.erase("file");
  expected.erase("file");
  // Each edit's own entry in the history.
  EXPECT_EQ(outcome["history_entry"].get<std::string>().size(), 16u);
  outcome.erase("history_entry");
  expected.erase("history_entry");
  EXPECT_EQ(outcome, expected);
  // Asking for one flow converts four slots together, the total among them, so that the flows do
  // not end up in mixed units.
  EXPECT_EQ(outcome["conversion"]["slots"].size(), 4u);
  EXPECT_TRUE(outcome["hook"].is_null());
  EXPECT_EQ(ReadFile(P(kStream)), ReadFile(P("copy.json")));
  // 500 lb/h times 0.45359237 kg per lb is 226.796185 kg/h.
  EXPECT_EQ(ValueIn(P(kStream), "TOTAL MASS FLOW"), "226.796185\nkg/h");
  EXPECT_EQ(a.json["version"], Version());

  // Refused as an edit is: its kind's status, the file left as it is.
  const std::string before = ReadFile(P(kStream));
  struct Refusal {
    json body;
    int status;
    std::string says;
  };
  // A request that lacks a field or has one of the wrong type gives 400, a well-formed one that
  // cannot be carried out gives 422, and an old version gives 409.
  const std::vector<Refusal> refusals = {
      {{{"slot", "TEMPERATURE"}, {"units", "bar"}}, 422, "\"bar\" are not units of temperature"},
      {{{"slot", "DESCRIPTION"}, {"units", "C"}}, 422, "holds text, not a quantity"},
      {{{"slot", "TEMPERATUR"}, {"units", "C"}}, 422, "no slot \"TEMPERATUR\""},
      {{{"slot", "TEMPERATURE"}}, 400, "a conversion needs \"slot\" and \"units\""},
      {{{"slot", "TEMPERATURE"}, {"units", 5}}, 400, "\"units\" must be a string"},
      {{{"slot", "TEMPERATURE"}, {"units", "C"}, {"version", "0000000000000000"}}, 409, "the file changed"},
  };
  for (const Refusal& r : refusals) {
    Answer refused = convert(r.body);
    EXPECT_EQ(refused.status, r.status) << r.body.dump() << " " << refused.body;
    EXPECT_NE(refused.json.value("error", "").find(r.says), std::string::npos) << refused.body;
    EXPECT_EQ(ReadFile(P(kStream)), before);
  }
  a = convert({{"slot", "TEMPERATURE"}, {"units", "C"}});
  ASSERT_EQ(a.status, 200) << a.body;
  // 77 F is (77 - 32) * 5 / 9 = 25 C.
  EXPECT_EQ(ValueIn(P(kStream), "TEMPERATURE"), "25\nC");
}

TEST_F(ServeTest, BoundToEveryAddressItAnswersAddressLiteralsAndTheirOriginsOnly) {
  Serve({"--bind", "0.0.0.0"});
  EXPECT_EQ(server_.origin().rfind("http://127.0.0.1:", 0), 0u) << server_.origin();
  const std::string port = server_.origin().substr(server_.origin().rfind(':') + 1);
  const json edit = {{"slot", "DESCRIPTION"}, {"value", "from another address"}};
  struct Case {
    std::string host, origin;
    int status;
  };
  // The Host must be an address or localhost with the server's own port, and the Origin must match
  // that Host. The fourth row has two acceptable addresses that differ from each other; the last
  // has an acceptable address with the wrong port.
  const std::vector<Case> cases = {
      {"127.0.0.1:" + port, "http://127.0.0.1:" + port, 200},
      {"127.0.0.2:" + port, "http://127.0.0.2:" + port, 200},  // as another machine names it
      {"localhost:" + port, "http://localhost:" + port, 200},
      {"127.0.0.2:" + port, "http://127.0.0.1:" + port, 403},  // an origin other than the Host's
      {"attacker.example:" + port, "http://attacker.example:" + port, 403},
      {"127.0.0.2:1", "http://127.0.0.2:1", 403},
  };
  for (const Case& c : cases) {
    Answer a = server_.Post("/api/streams/" + std::string(kStream) + "/edit", edit.dump(),
                            {{"X-Tolvik-Key", server_.key()}, {"Origin", c.origin}, {"Host", c.host}});
    // A refusal passes through unchanged, as Follow polls only on a 200.
    a = Follow(a);
    EXPECT_EQ(a.status, c.status) << c.host << " " << c.origin << ": " << a.body;
  }
}

TEST_F(ServeTest, TellsScriptsTheAddressInAFileOnlyTheUserReadsAndEndsCleanly) {
  Serve();
  const std::string info = P(".tolvik-serve.json");
  struct stat st;
  ASSERT_EQ(stat(info.c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions: read and write for the owner,
  // nothing for anyone else. The file holds the key.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  json j = json::parse(ReadFile(info));
  EXPECT_EQ(j["key"], server_.key());
  EXPECT_EQ(j["url"], server_.url());
  EXPECT_EQ(j["origin"], server_.origin());
  EXPECT_EQ(j["pid"], server_.pid());
  // Stopped here rather than in TearDown, because the file's removal and the last printed line can
  // be checked only afterwards.
  EXPECT_EQ(server_.Stop(), 0);
  EXPECT_FALSE(fs::exists(info));
  EXPECT_NE(server_.printed().find("stopped"), std::string::npos);
}

TEST(ServeOddFolder, AFolderNameThatIsNotUtf8IsEscapedInTheAddressFileAndTheOutput) {
  tolvik_test::TempDir scratch;
  const std::string pattern = scratch.path();
  // The byte E9 followed by an escape byte is not valid UTF-8, and the escape byte with "[1m" is a
  // terminal's code for bold text.
  const std::string folder = pattern + "/caf\xe9\x1b[1m";
  ASSERT_TRUE(fs::create_directory(folder));
  fs::copy_file(TOLVIK_SAMPLE_STREAM, folder + "/sample-stream.json");
  ServeProcess server;
  ASSERT_TRUE(server.Start(TOLVIK_HOST_PATH, folder)) << server.printed();
  json info;
  ASSERT_NO_THROW(info = json::parse(ReadFile(folder + "/.tolvik-serve.json")));
  // JSON can carry the escape byte but not the stray E9, so only the latter is turned into the
  // four characters \xE9. The flag tells a script that the name is not the literal one.
  EXPECT_EQ(info["folder"], pattern + "/caf\\xE9\x1b[1m");
  EXPECT_EQ(info["folder_escaped"], true);
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_NE(server.printed().find("caf\\xE9\\x1B[1m"), std::string::npos) << server.printed();
  // In the printed text both bytes are escaped, so the folder's name cannot change how the
  // terminal shows what follows.
  EXPECT_EQ(server.printed().find('\x1b'), std::string::npos) << server.printed();
}

TEST(ServeFreshFolder, WithoutAFolderServesAKeptCopyOfTheSampleStreams) {
  // Ports end at 65535, so this is refused before the rest of the test starts a server.
  EXPECT_EQ(RunHost({"serve", "--port", "70000"}).status, 2);
  tolvik_test::TempDir scratch;
  const std::string pattern = scratch.path();
  // Set in the test's own environment so that the server started next inherits it and makes its
  // folder inside scratch, where it is cleaned up.
  setenv("TMPDIR", pattern.c_str(), 1);
  ServeProcess server;
  ASSERT_TRUE(server.Start(TOLVIK_HOST_PATH, "")) << server.printed();
  unsetenv("TMPDIR");
  EXPECT_EQ(server.Stop(), 0);
  const std::string printed = server.printed();
  size_t at = printed.find("working folder ");
  ASSERT_NE(at, std::string::npos) << printed;
  // "working folder " is 15 characters long; the path runs from there to the next space, so this
  // works only for a path without spaces.
  const std::string folder = printed.substr(at + 15, printed.find(' ', at + 15) - at - 15);
  EXPECT_EQ(folder.rfind(pattern, 0), 0u) << folder;
  // Read after the server has stopped: the folder must outlast it, with the sample copied byte for
  // byte.
  EXPECT_EQ(ReadFile(folder + "/sample-stream.json"), ReadFile(TOLVIK_SAMPLE_STREAM));
}

}  // namespace
